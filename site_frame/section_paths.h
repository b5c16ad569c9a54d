#pragma once

#include "site_frame/configuration.h"

#include <optional>
#include <string>

namespace tolmar {

// Folders that users name in SITE commands (NUKE, UNNUKE, WIPE ...). The name is the user's: it may
// try to climb out of the site, start at the root or lead through a link, so a command acts only on
// a folder that passes both calls below.

// The path of `name` below the caller's folder, "." and ".." parts resolved without touching the disk,
// no trailing "/", each typed name spelled as the disk spells the entry it means (in any letter case,
// platform::fs::entryPath). Nothing for an empty name, an absolute one, or one holding a ".." part;
// with `oneName` also for "." and a name holding "/" (the command names a folder inside the caller's
// folder, never that folder itself).
std::optional<std::string> userFolderPath(const std::string& currentDir, const std::string& name, bool oneName);
// The same path with each name spelled as typed, the disk not looked at: for a command that needs the
// disk's spelling of a name only in a rarer case (looking for it in any letter case lists its folder,
// a section of thousands of releases). Nothing for exactly the names userFolderPath refuses.
std::optional<std::string> typedFolderPath(const std::string& currentDir, const std::string& name, bool oneName);

// True when the path is a real folder (not a link) that, with every link on its way resolved, lies
// strictly inside a section folder of the path table, resolved the same way: a prefix test on whole
// folder names, so a link out of the site is out. A section folder itself is not inside one.
bool insideSection(const SiteConfig& config, const std::string& path);

// True when the path is a section folder of the path table or a folder above one, by its text
// without regard to case or, with every link resolved, on disk: a command that renames or deletes a
// release never takes a whole section along.
bool isOrHoldsSectionFolder(const SiteConfig& config, const std::string& path);

// The section name of the caller's folder: the name of the last path-table entry whose folder occurs,
// upper-cased, anywhere in the caller's folder upper-cased with a trailing "/"; empty when none does.
// It only labels announce lines.
std::string sectionNameOf(const SiteConfig& config, const std::string& currentDir);

}  // namespace tolmar
