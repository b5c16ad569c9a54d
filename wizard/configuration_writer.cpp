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

namespace wizard {
namespace {

// Tolmar.ini holds the bot's partyline password.
constexpr unsigned kOwnerOnly = 0600;

// Sets the entries in the file in one replacement: a failure leaves the old file whole.
bool writeIni(const std::string& path, const std::optional<IniEntries>& entries, std::string& failure,
              std::optional<unsigned> mode = std::nullopt) {
  if (!entries) {
    failure = "the script folder cannot be named on the server's command line (it holds a double quote, a percent sign or a control character)";
    return false;
  }
  // A file that is a link is rewritten where the link leads: the link stays the administrator's.
  const std::optional<std::string> file = platform::fs::fileBehindLink(path);
  platform::IniStore store;
  if (file) store.load(*file);
  if (path.empty() || !file || !store.write(*entries, mode)) {
    failure = "cannot write " + (path.empty() ? std::string("the server file: no path was given") : path);
    return false;
  }
  return true;
}

bool apply(const ScriptSettings& settings, std::string& failure) {
  if (settings.text("ScriptPath").empty()) {
    failure = "no script folder was set";
    return false;
  }
  if (settings.number("SelectedFTPD") == kRaidenFtpd) {
    if (!writeIni(platform::toForwardSlashes(settings.text("PathINI")), raidenDefaultsEntries(), failure)) return false;
    if (!writeIni(settings.text("RaidenFTPDFilePath"), raidenServerFileEntries(settings), failure)) return false;
    if (!writeIni(scriptFile(settings, "/Tolmar.ini"), tolmarIniEntries(settings), failure, kOwnerOnly)) return false;
  } else {
    if (!writeIni(platform::toForwardSlashes(settings.text("PathINI")), g6ServerEntries(settings), failure)) return false;
  }
  if (!writeIni(scriptFile(settings, "/Brenvik.ini"), brenvikIniEntries(settings), failure)) return false;
  if (settings.isOn("EnableSitebot") && !rewriteBotScript(settings, failure)) return false;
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
