#include "wizard/configuration_writer.h"

#include "platform/folder_tree.h"
#include "platform/ini_store.h"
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

// Sets the entries in the file in one replacement: a failure leaves the old file whole.
bool writeIni(const IniWrite& write, std::string& failure) {
  // A file that is a link is rewritten where the link leads: the link stays the administrator's.
  const std::optional<std::string> file = platform::fs::fileBehindLink(write.path);
  platform::IniStore store;
  if (file) store.load(*file);
  if (!file || !store.write(*write.entries, write.mode)) {
    failure = "cannot write " + write.path;
    return false;
  }
  return true;
}

bool apply(const ScriptSettings& settings, std::string& failure) {
  if (settings.text("ScriptPath").empty()) {
    failure = "no script folder was set";
    return false;
  }
  std::vector<IniWrite> writes;
  if (settings.number("SelectedFTPD") == kRaidenFtpd) {
    writes.push_back({platform::toForwardSlashes(settings.text("PathINI")), raidenDefaultsEntries(), std::nullopt});
    writes.push_back({settings.text("RaidenFTPDFilePath"), raidenServerFileEntries(settings), std::nullopt});
    writes.push_back({scriptFile(settings, "/Tolmar.ini"), tolmarIniEntries(settings), kOwnerOnly});
  } else {
    writes.push_back({platform::toForwardSlashes(settings.text("PathINI")), g6ServerEntries(settings), std::nullopt});
  }
  writes.push_back({scriptFile(settings, "/Brenvik.ini"), brenvikIniEntries(settings), std::nullopt});
  const bool sitebot = settings.isOn("EnableSitebot");
  // Every check that can refuse Finish runs before the first file is touched: a refused Finish leaves
  // the server's files as they were.
  for (const auto& write : writes)
    if (!checkIniWrite(write, failure)) return false;
  if (sitebot && !checkBotScript(settings, failure)) return false;
  for (const auto& write : writes)
    if (!writeIni(write, failure)) return false;
  return !sitebot || rewriteBotScript(settings, failure);
}

}  // namespace

bool applyConfiguration(const ScriptSettings& settings, std::string* failure) {
  std::string reason;
  const bool ok = apply(settings, reason);
  if (!ok && failure != nullptr) *failure = reason;
  return ok;
}

}  // namespace wizard
