#include "wizard/bot_script.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "wizard/value_forms.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace wizard {

namespace {

// temp.tcl holds the bot script's head, with the bot's channels beside its password further down.
constexpr unsigned kOwnerOnly = 0600;

std::string missingScript(const std::string& script) {
  return "the bot script " + script + " is missing or cannot be read (with the sitebot on, put the bot's qBot.tcl there)";
}

}  // namespace

bool checkBotScript(const ScriptSettings& settings, std::string& failure) {
  const std::string script = scriptFile(settings, "/qBot.tcl");
  const std::optional<std::string> file = platform::fs::fileBehindLink(script);
  if (file && platform::fs::readPrefix(*file, 0)) return true;
  failure = missingScript(script);
  return false;
}

std::string tclQuoted(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '[' || c == ']' || c == '$' || c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string botScriptHeader(const ScriptSettings& settings) {
  std::string header = "set monitor_file \"" + tclQuoted(scriptFile(settings, "/announce.txt")) + "\"\r\n";
  header += "set approved_chans \"";
  const std::string channels = settings.text("AnnounceChannel");
  if (!channels.empty()) {
    std::size_t start = 0;
    while (true) {
      const auto comma = channels.find(',', start);
      header += "#" + tclQuoted(channels.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      header += ",";
      start = comma + 1;
    }
  }
  return header + "\"\r\n";
}

bool rewriteBotScript(const ScriptSettings& settings, std::string& failure) {
  const std::string temporary = scriptFile(settings, "/temp.tcl");
  const std::string script = scriptFile(settings, "/qBot.tcl");
  const std::string header = botScriptHeader(settings);
  // The script holds the bot's password: temp.tcl is made anew, never through a link someone left
  // under its name, and readable by the owner only.
  std::error_code error;
  std::filesystem::remove(temporary, error);  // a link goes as a link
  if (!platform::fs::createExclusive(temporary, header, kOwnerOnly)) {
    failure = "cannot write " + temporary;
    return false;
  }
  // A bot script that is a link is rewritten where the link leads.
  const std::optional<std::string> file = platform::fs::fileBehindLink(script);
  const auto old = file ? platform::fs::readText(*file) : std::nullopt;
  const auto status = file ? std::filesystem::status(*file, error) : std::filesystem::file_status();
  if (!old || error) {
    // Nothing is left behind: a temp.tcl of a failed Finish would only puzzle the administrator.
    std::filesystem::remove(temporary, error);
    failure = missingScript(script);
    return false;
  }
  // Everything after the second line end stays as it was.
  std::size_t rest = 0;
  for (int line = 0; line < 2 && rest != std::string::npos; ++line) {
    const auto end = old->find('\n', rest);
    rest = end == std::string::npos ? std::string::npos : end + 1;
  }
  const std::string kept = rest == std::string::npos ? std::string() : old->substr(rest);
  // Replaced in one rename beside it, keeping its permission bits.
  if (!platform::fs::replaceByRename(*file, header + kept, static_cast<unsigned>(status.permissions()) & 07777)) {
    std::filesystem::remove(temporary, error);
    failure = "cannot replace the bot script " + script;
    return false;
  }
  std::filesystem::remove(temporary, error);
  return true;
}

}  // namespace wizard
