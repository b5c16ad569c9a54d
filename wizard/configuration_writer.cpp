#include "wizard/configuration_writer.h"

#include "platform/ini_store.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "wizard/bot_script.h"
#include "wizard/brenvik_ini.h"
#include "wizard/server_registration.h"
#include "wizard/tolmar_ini.h"
#include "wizard/value_forms.h"

#include <optional>
#include <vector>

namespace wizard {
namespace {

// Tolmar.ini holds the bot's partyline password.
constexpr unsigned kOwnerOnly = 0600;

// One INI file Finish writes: where, what, and the mode it gets.
struct IniWrite {
  std::string path;
  std::optional<IniEntries> entries;  // nothing when the script folder cannot be named in them
  std::optional<unsigned> mode;
};

// What refuses the write before anything is written: entries that cannot be made, no path.
bool checkIniWrite(const IniWrite& write, std::string& failure) {
  if (!write.entries) {
    failure = "the script folder cannot be named on the server's command line (it holds a double quote, a percent sign or a control character)";
    return false;
  }
  if (write.path.empty()) {
    failure = "cannot write the server file: no path was given";
    return false;
  }
  return true;
}

// Adds the file's new text to `files`, written beside it; nothing of it is in place yet.
bool addIni(const IniWrite& write, platform::RewriteTogether& files, std::string& failure) {
  const auto withEntries = [&](const std::string& old) -> std::optional<std::string> {
    return platform::IniStore::withEntries(old, *write.entries);
  };
  if (files.add(write.path, withEntries, write.mode)) return true;
  failure = "cannot write " + write.path;
  return false;
}

// The files named one after another, joined by ", ".
std::string fileList(const platform::RewriteTogether& files, std::size_t from, std::size_t to) {
  std::string list;
  for (std::size_t index = from; index < to; ++index) list += (list.empty() ? "" : ", ") + files.path(index);
  return list;
}

// What a rename that failed after others left: which files have their new text and which their old.
std::string partlyInPlace(const platform::RewriteTogether& files, const platform::RewriteTogether::InPlace& done) {
  std::string failure = "cannot write " + files.path(*done.failed);
  if (done.placed == 0) return failure;
  return failure + " (already written: " + fileList(files, 0, done.placed) +
         "; left as they were: " + fileList(files, done.placed, files.size()) + ")";
}

bool apply(const ScriptSettings& settings, std::string& failure) {
  if (settings.text("ScriptPath").empty()) {
    failure = "no script folder was set";
    return false;
  }
  // The programs' files go into place before the server's registrations, which start the programs:
  // were a rename to fail part-way, the server would name no program that lacks its configuration.
  std::vector<IniWrite> programFiles, serverFiles;
  if (settings.number("SelectedFTPD") == kRaidenFtpd) {
    programFiles.push_back({scriptFile(settings, "/Tolmar.ini"), tolmarIniEntries(settings), kOwnerOnly});
    serverFiles.push_back({settings.text("RaidenFTPDFilePath"), raidenServerFileEntries(settings), std::nullopt});
    serverFiles.push_back({platform::toForwardSlashes(settings.text("PathINI")), raidenDefaultsEntries(), std::nullopt});
  } else {
    serverFiles.push_back({platform::toForwardSlashes(settings.text("PathINI")), g6ServerEntries(settings), std::nullopt});
  }
  programFiles.push_back({scriptFile(settings, "/Brenvik.ini"), brenvikIniEntries(settings), std::nullopt});
  const bool sitebot = settings.isOn("EnableSitebot");
  // Every check that can refuse Finish runs before the first file is touched, and every file is written
  // in full beside its place before the first goes into place: a Finish that fails leaves every file
  // as it was.
  for (const auto* writes : {&programFiles, &serverFiles})
    for (const auto& write : *writes)
      if (!checkIniWrite(write, failure)) return false;
  if (sitebot && !checkBotScript(settings, failure)) return false;
  platform::RewriteTogether files;
  for (const auto& write : programFiles)
    if (!addIni(write, files, failure)) return false;
  if (sitebot && !addBotScriptRewrite(settings, files, failure)) return false;
  for (const auto& write : serverFiles)
    if (!addIni(write, files, failure)) return false;
  if (const auto done = files.putInPlace(); done.failed) {
    failure = partlyInPlace(files, done);
    return false;
  }
  if (sitebot) removeBotScriptTemporary(settings);
  return true;
}

}  // namespace

bool applyConfiguration(const ScriptSettings& settings, std::string* failure) {
  std::string reason;
  const bool ok = apply(settings, reason);
  if (!ok && failure != nullptr) *failure = reason;
  return ok;
}

}  // namespace wizard
