#pragma once

// Pelvane, the pre-upload hook: refuses uploads into a section's own folder, archive names already
// uploaded (dupes) and re-uploads over a file the server holds as marked good, and records every new
// archive or music upload in dupelistfile.

#include "event_hooks/hook_frame.h"

#include <optional>
#include <string>

namespace hooks {

// The archive-name pattern, anchored at the end of the name: .rar, .r00-.r99, .000-.999, .zip, .mp3,
// optionally marked .ok/.good (forced uploads). A "." and three digits inside a release name
// (Some.Release.2004.nfo) is no archive extension.
extern const char* const kArchiveNamePattern;

// What the pattern makes of a file name: nothing (no archive), or whether the match marks a forced
// upload (it holds ".OK" or ".GOOD" in any case) and the suffix it matched at the end of the name.
struct ArchiveName {
  bool forced = false;
  std::string suffix;
};
std::optional<ArchiveName> archiveName(const std::string& fileName);

// The path a forced upload replaces: the file's own name with its forced suffix as the upload checker
// reads it (platform/forced_names.h), or, for another file, without a ".ok" or ".good" that ends it.
// The folders above the file never change. The event path itself when the name is no forced one.
std::string overwriteTarget(const std::string& eventPath, const std::string& fileName);

// Pelvane's work after the section lookup.
void runPelvane(HookRun& run);

}  // namespace hooks
