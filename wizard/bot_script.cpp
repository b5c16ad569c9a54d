/*
 * Checks and rewrites the IRC bot's qBot.tcl in the script folder, replacing only its first two
 * lines with a header that names the announce file and the approved channels, with entered text
 * escaped for Tcl. rewriteBotScript runs the steps in order: checkBotScript must find a readable
 * file behind any link, addBotScriptRewrite queues the new text in a RewriteTogether, putInPlace
 * writes it, and temp.tcl is removed only after that succeeds. Each failure leaves its text in the
 * caller's `failure` string.
 */
#include "wizard/bot_script.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/locked_file.h"
#include "wizard/value_forms.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace wizard {

namespace {

std::string missingScript(const std::string& script) {
  return "the bot script " + script + " is missing or cannot be read (with the sitebot on, put the bot's qBot.tcl there)";
}

}  // namespace

bool checkBotScript(const ScriptSettings& settings, std::string& failure) {
  const std::string script = scriptFile(settings, "/qBot.tcl");
  const std::optional<std::string> file = platform::fs::fileBehindLink(script);
  // A link that leads nowhere and a file whose read fails both end in the same
  // missing-or-unreadable text.
  if (file && platform::fs::readPrefix(*file, 0)) return true;
  failure = missingScript(script);
  return false;
}

std::string tclQuoted(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    // Line ends are dropped rather than escaped because the rewrite counts line ends to find the
    // header. A value holding one would push part of the header past the second line, where the
    // next rewrite would keep it.
    if (c == '\r' || c == '\n') continue;
    // For example, "a$x" becomes "a\$x" and "[id]" becomes "\[id\]".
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
    // For "siteA,siteB" the first comma is at 5, which appends "#siteA" and ","; the search then
    // restarts at 6, finds none and appends "#siteB". An empty item, as in "a,,b", still gets its
    // "#".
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

bool addBotScriptRewrite(const ScriptSettings& settings, platform::RewriteTogether& files, std::string& failure) {
  const std::string script = scriptFile(settings, "/qBot.tcl");
  const std::string header = botScriptHeader(settings);
  const auto rewritten = [&](const std::string& old) -> std::optional<std::string> {
    // Everything after the second line end stays as it was.
    std::size_t rest = 0;
    // The loop searches for '\n' only, so CR LF and bare LF endings both count. A script with
    // fewer than two line ends leaves rest at npos and becomes the header alone.
    for (int line = 0; line < 2 && rest != std::string::npos; ++line) {
      const auto end = old.find('\n', rest);
      rest = end == std::string::npos ? std::string::npos : end + 1;
    }
    return header + (rest == std::string::npos ? std::string() : old.substr(rest));
  };
  // A missing script is not made; one its owner made read-only is replaced, keeping its mode.
  constexpr bool kCreateWhenMissing = false, kReadOnlyReplaced = true;
  if (files.add(script, rewritten, std::nullopt, kCreateWhenMissing, kReadOnlyReplaced)) return true;
  failure = "cannot replace the bot script " + script;
  return false;
}

void removeBotScriptTemporary(const ScriptSettings& settings) {
  std::error_code error;
  // With the error_code overload, a missing temp.tcl is not an error and nothing throws.
  std::filesystem::remove(scriptFile(settings, "/temp.tcl"), error);  // a link goes as a link
}

bool rewriteBotScript(const ScriptSettings& settings, std::string& failure) {
  platform::RewriteTogether files;
  // The check runs first, so a missing script is reported as missing rather than as "cannot
  // replace".
  if (!checkBotScript(settings, failure) || !addBotScriptRewrite(settings, files, failure)) return false;
  // On failure temp.tcl is left where it is.
  if (files.putInPlace().failed) {
    failure = "cannot replace the bot script " + scriptFile(settings, "/qBot.tcl");
    return false;
  }
  removeBotScriptTemporary(settings);
  return true;
}

}  // namespace wizard
