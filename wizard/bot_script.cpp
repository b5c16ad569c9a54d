#include "wizard/bot_script.h"

#include "platform/file_system.h"
#include "wizard/value_forms.h"

namespace wizard {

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
  if (!platform::fs::writeText(temporary, header)) {
    failure = "cannot write " + temporary;
    return false;
  }
  const auto old = platform::fs::readText(script);
  if (!old) {
    failure = "the bot script " + script + " is missing or cannot be read";
    return false;
  }
  // Everything after the second line end stays as it was.
  std::size_t rest = 0;
  for (int line = 0; line < 2 && rest != std::string::npos; ++line) {
    const auto end = old->find('\n', rest);
    rest = end == std::string::npos ? std::string::npos : end + 1;
  }
  const std::string kept = rest == std::string::npos ? std::string() : old->substr(rest);
  if (!platform::fs::writeText(temporary, header + kept) || !platform::fs::moveFile(temporary, script)) {
    failure = "cannot replace the bot script " + script;
    return false;
  }
  return true;
}

}  // namespace wizard
