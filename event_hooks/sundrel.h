#pragma once

// Sundrel, the directory-deleted hook: takes a deleted release out of the dupe tables, announces the
// deletion and removes the release's incomplete marker. It answers nothing.

#include "event_hooks/hook_frame.h"

#include <string>

namespace hooks {

// Removes the incomplete marker at `path` only when it is what the upload checker makes: an empty
// folder or an empty file (never a link, never anything holding data). True when it was removed.
bool removeEmptyMarker(const std::string& path);

// Sundrel's work after the section lookup.
void runSundrel(HookRun& run);

}  // namespace hooks
