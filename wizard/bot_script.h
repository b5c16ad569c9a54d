#pragma once

#include "wizard/settings_model.h"

#include <string>
#include <string_view>

// The head of the IRC bot's script qBot.tcl: the announce file it watches and the channels it serves.
namespace wizard {

// The text for the inside of a Tcl double-quoted word: "[", "]", "$", "\" and '"' get a backslash, so
// an entered channel or path cannot run a command in the bot; CR and LF are dropped.
std::string tclQuoted(std::string_view text);

// The two header lines, each ending in CR LF: set monitor_file "<announce file>" and
// set approved_chans "#<channel>,#<channel>...".
std::string botScriptHeader(const ScriptSettings& settings);

// Whether qBot.tcl in the script folder can be read, as its rewrite needs; false, naming the file in
// `failure`, when it is missing or unreadable.
bool checkBotScript(const ScriptSettings& settings, std::string& failure);

// Replaces the first two lines of qBot.tcl in the script folder with the header and keeps the rest
// byte for byte: the header goes to temp.tcl, the rest of qBot.tcl after it, and temp.tcl then takes
// qBot.tcl's place in one rename. A missing or unreadable qBot.tcl fails, naming it in `failure`; no
// temp.tcl is left behind.
bool rewriteBotScript(const ScriptSettings& settings, std::string& failure);

}  // namespace wizard
