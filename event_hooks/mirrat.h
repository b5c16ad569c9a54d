#pragma once

// Mirrat, the file-deleted hook: takes a deleted archive or music file out of dupelistfile (the name
// without the upload checker's "-bad" or "-not_tested" suffix) and tells the user the credits the
// deletion removes. It never refuses.

#include "event_hooks/hook_frame.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hooks {

// The dupelistfile name of a deleted file, from its name and the server's "." & extension field;
// nothing when the extension is no archive or music extension (optionally with a marker suffix).
std::optional<std::string> dupeRowName(const std::string& fileName, const std::string& extension);

// The credits text of a size in kilobytes and the server's ratio field ("Unlimited" or "a:b"):
// "900KB", "1.50MB", "3.0GB" ("." decimal mark, "," grouping), "0" for Unlimited.
std::string creditsText(const std::string& sizeField, const std::string& ratioField);

// Mirrat's work after the section lookup.
void runMirrat(HookRun& run);

}  // namespace hooks
