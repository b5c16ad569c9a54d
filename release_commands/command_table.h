#pragma once

#include "site_frame/site_run.h"

#include <span>
#include <string>

namespace tolmar {

// Every command word and its handler, in the order Main compares the words. The login, logout and
// pre-change-directory events arrive as the words "LASTON LOGIN", "LASTON LOGOUT" and "MSG INCOMING"
// and pass through the same table.
std::span<const CommandEntry> commandTable();

// Tolmar as the server starts it: the argument line answered with the real server record, archive
// tester and messages on stderr, the program found at `programPath` in `programFolder`. Main's result.
int runTolmar(const std::string& argumentLine, const std::string& programFolder, const std::string& programPath);

}  // namespace tolmar
