#pragma once

#include "site_frame/site_run.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmar {

// The server's argument line: "user"|"group"|"level"|"tagline"|"event id"|"current folder"|"command".
// Fills fields 0 to 6 of the run context (every double quote removed, "%20" read as a blank in the
// tagline only, the command text trimmed, commandWords and commandWord). The quoted fields are split
// on the quote-bar-quote boundary, so a "|" or quote in the tagline, the folder or the command stays
// in its field. Missing fields are empty. Returns why the line was refused, filling nothing, when its
// fields cannot be told apart or the event id, which names the reply file, is not a plain token.
std::optional<std::string> parseArguments(RunContext& context, std::string_view text);

// The command text split at every single blank: two blanks in a row give an empty word between them.
std::vector<std::string> commandWords(const std::string& commandText);

}  // namespace tolmar
