#pragma once

#include "platform/locked_file.h"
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

// Adds to `files` the rewrite of qBot.tcl in the script folder (through a link, the file it leads to):
// the header in place of its first two lines, the rest kept byte for byte, its permission bits kept
// (a script its owner made read-only is replaced all the same, as a rename beside it allows).
// False, naming the script in `failure`, when no new one can be written in its place (checkBotScript
// tells a missing or unreadable one first).
bool addBotScriptRewrite(const ScriptSettings& settings, platform::RewriteTogether& files, std::string& failure);

// What a writer that put the header in temp.tcl first (in the script folder) left there goes once the
// script is rewritten; a link by that name goes as a link.
void removeBotScriptTemporary(const ScriptSettings& settings);

// The rewrite of qBot.tcl alone, checked and added as above, then put in place and temp.tcl removed.
bool rewriteBotScript(const ScriptSettings& settings, std::string& failure);

}  // namespace wizard
