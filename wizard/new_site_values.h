#pragma once

#include "wizard/value_forms.h"

#include <string>
#include <string_view>

// The Brenvik.ini and Tolmar.ini a new site starts with. The programs read every key on every run,
// while the wizard sets only the keys its pages fill (some only while a switch is on): the delivered
// files hold every key, so that no run of a configured site names one missing.
namespace wizard {

// The entries of `file` ("Brenvik.ini" or "Tolmar.ini", any case) in wizard/new_site.ini, in their
// order there, with "@SCRIPT@" replaced by `scriptFolder` (no "/" at its end).
IniEntries newSiteEntries(std::string_view file, std::string_view scriptFolder);

// A delivered file: what the writer sets from a new settings object (every default: RaidenFTPD,
// the sitebot and every command on) whose script folder is `scriptFolder`, with the new-site value of
// each key the writer leaves out or empty.
IniEntries deliveredBrenvikIni(std::string_view scriptFolder);
IniEntries deliveredTolmarIni(std::string_view scriptFolder);

// Sets, in the INI file at `path` (Brenvik.ini or Tolmar.ini, told by its name), the new-site value of
// every key the file lacks or holds empty; the other keys stay as they are. `scriptFolder` replaces
// "@SCRIPT@". False when the file is neither or cannot be written.
bool fillNewSiteValues(const std::string& path, std::string_view scriptFolder);

}  // namespace wizard
