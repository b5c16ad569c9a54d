#pragma once

#include "upload_check/run_context.h"

#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// Why an argument line was refused, and the event id to answer under when it could be read.
struct ArgumentProblem {
  std::string message;
  std::optional<std::string> eventId;
};

// Fills filePath .. serverCrc and hasServerCrc from the argument line. Fields the server quotes are
// split on the quote-bar-quote boundary, so a "|" or a quote inside a file name stays in its field;
// a line whose fields still do not fit together is refused and nothing is filled.
std::optional<ArgumentProblem> parseArguments(RunContext& context, std::string_view text);

// Ask mode (the server waits for "1"/"0") or recheck mode (event id with "+"), and the first reply text.
void chooseMode(RunContext& context);

}  // namespace brenvik
