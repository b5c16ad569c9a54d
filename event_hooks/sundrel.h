#pragma once

// Sundrel, the directory-deleted hook: takes a deleted release out of the dupe tables, announces the
// deletion and removes the release's incomplete marker and the upload checker's race record of the
// deleted folder. It answers nothing.

#include "event_hooks/hook_frame.h"
#include "records/checker_files.h"

#include <optional>
#include <string>

namespace hooks {

// The name of a release's incomplete marker as the upload checker's settings give it (prefix, suffix,
// file or folder form); with none, the release name and "--INCOMPLETE".
std::string incompleteMarkerName(const std::optional<records::CheckerFiles>& checker, const std::string& releaseName);

// Sundrel's work after the section lookup.
void runSundrel(HookRun& run);

}  // namespace hooks
