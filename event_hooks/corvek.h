#pragma once

// Corvek, the new-directory hook: refuses invalid names, banned groups, banned languages and dupes,
// records a new release in the dupe tables, raises the release alerts and announces the directory
// (or starts its pre info file in a pre section).

#include "event_hooks/hook_frame.h"

#include <optional>
#include <string>

namespace hooks {

// The refusal of the name tests (validity, banned group, banned language) for a release's directory
// name; nothing when the name passes. A banned list that does not compile refuses (and is logged).
std::optional<std::string> nameRefusal(HookRun& run, const std::string& directoryName);

// Corvek's work after the section lookup.
void runCorvek(HookRun& run);

}  // namespace hooks
