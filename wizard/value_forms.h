#pragma once

#include "platform/ini_store.h"
#include "wizard/settings_model.h"

#include <string>
#include <string_view>
#include <vector>

// How setting values become the texts of the configuration files.
namespace wizard {

using IniEntries = std::vector<platform::IniStore::Entry>;

// Every "\" turned into "/".
std::string forwardSlashes(std::string_view path);

// The folder form: forward slashes and one "/" always appended (the readers' folders end in one).
std::string folderForm(std::string_view path);

// The script folder (`ScriptPath`) with forward slashes, nothing appended; the pages store it without
// a trailing "/", as the folder of the program file.
std::string scriptFolder(const ScriptSettings& settings);

// The script folder followed by a fixed tail ("/announce.txt", "/check/", "/Tolmar.ini" ...).
std::string scriptFile(const ScriptSettings& settings, std::string_view tail);

// The RaidenFTPD folder from the path of its raidenftpd.ini: the part before the file name (found
// without regard to case, the letters kept as typed, since Linux paths are case-sensitive), with
// forward slashes; it ends in "/". A path not naming raidenftpd.ini gives its folder.
std::string raidenFolder(std::string_view pathIni);

}  // namespace wizard
