#pragma once

#include "wizard/settings_model.h"
#include "wizard/value_forms.h"

#include <string>

namespace testsite {

// The names a filled-in site gives its user file and its four sections (RIP, ISO, ISO, MP3).
struct FilledNames {
  std::string userFile = "users.txt";
  std::string rip = "APPS", iso = "ISO", games = "GAMES", mp3 = "MP3";
};

// A site as an administrator fills it in: RaidenFTPD under `root`/raiden, the programs in
// `root`/bin, the sitebot on with two channels, the request and nuke commands off, HALFWAY lines off,
// the incomplete marker a file, and sections of all three kinds (one RIP, two ISO, one MP3) below
// `root`/ftp. `root` has no trailing "/".
wizard::ScriptSettings filledSettings(const std::string& root, const FilledNames& names = {});

// The bytes of wizard/testdata/<name>.
std::string wizardGolden(const std::string& name);

// The file the entries make when set in a new file.
std::string newIniText(const wizard::IniEntries& entries);

}  // namespace testsite
