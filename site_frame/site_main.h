#pragma once

#include "site_frame/site_run.h"

#include <cstdio>
#include <span>
#include <string>

namespace tolmar {

// The text shown when the program is started without arguments: the RaidenFTPD registrations of the
// login, logout, SITE command and pre-change-directory events, naming the program at `programPath`.
// Lines joined by CR LF, none after the last.
std::string usageText(const std::string& programPath);

// One run of Tolmar for the argument text (everything after the program name): reads Tolmar.ini from
// services.programFolder, parses the line, runs the handler that `commands` gives for the command word
// (none for an unknown word: no reply) and returns the process's exit code. An empty text prints the
// caption and the usage text on `usage` and returns 0; a refused line shows one message, touches
// nothing and returns 2.
int Main(const std::string& argumentText, const Services& services, std::FILE* usage,
         std::span<const CommandEntry> commands);

}  // namespace tolmar
