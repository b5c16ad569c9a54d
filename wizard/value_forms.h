#pragma once

#include "platform/ini_store.h"
#include "wizard/settings_model.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How setting values become the texts of the configuration files.
namespace wizard {

using IniEntries = std::vector<platform::IniStore::Entry>;

// Collects the keys of one file in the order written.
class IniEntryList {
 public:
  explicit IniEntryList(const ScriptSettings& settings) : settings_(settings) {}
  void put(std::string section, std::string key, std::string value) {
    entries_.push_back({std::move(section), std::move(key), std::move(value)});
  }
  // The setting's value as it is stored: a number as its decimal text, a text unchanged.
  void from(std::string section, std::string key, std::string_view setting) {
    put(std::move(section), std::move(key), settings_.text(setting));
  }
  IniEntries take() { return std::move(entries_); }

 private:
  const ScriptSettings& settings_;
  IniEntries entries_;
};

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
