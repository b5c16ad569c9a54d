// Brenvik's argument line, as the server (or a user's file name inside it) writes it.
#include "fuzz/fuzz_support.h"

#include "platform/argument_line.h"
#include "upload_check/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzzing::textOf(data, size);
  for (bool raidenFTPd : {true, false}) {
    brenvik::RunContext context;
    context.config.raidenFTPd = raidenFTPd;
    auto problem = brenvik::parseArguments(context, text);
    // The event id names the reply file: whatever is taken must be a plain token.
    if (problem) {
      if (problem->eventId) fuzzing::expect(platform::isPlainEventId(*problem->eventId), "a refusal's event id is plain");
      fuzzing::expect(context.filePath.empty() && context.requestId.empty(), "a refused line fills nothing");
    } else {
      fuzzing::expect(platform::isEventIdToken(context.requestId), "the event id is a token");
      fuzzing::expect(!context.groupName.empty(), "a group is always set");
    }
  }
  return 0;
}
