// Tolmar's argument line and the numbers and dates its commands read from what a user typed.
#include "fuzz/fuzz_support.h"

#include "platform/argument_line.h"
#include "platform/formatting.h"
#include "release_commands/nuke.h"
#include "site_frame/arguments.h"
#include "site_frame/error_box.h"
#include "site_frame/site_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzzing::textOf(data, size);
  tolmar::RunContext context;
  if (auto problem = tolmar::parseArguments(context, text)) {
    fuzzing::expect(context.eventId.empty() && context.commandWords.empty(), "a refused line fills nothing");
    return 0;
  }
  fuzzing::expect(platform::isPlainEventId(context.eventId) && !context.eventId.empty(), "the event id is plain");
  fuzzing::expect(!context.commandWords.empty(), "a command text has a first word");
  const auto& words = context.commandWords;
  for (const std::string& word : words) {
    if (auto number = platform::format::parseNumber(word)) tolmar::roundedFactor(*number);
    tolmar::roundedFactor(platform::format::leadingNumber(word));
  }
  if (words.size() >= 3) {
    for (int style = -1; style <= 6; ++style) {
      try {
        tolmar::formatElapsed(words[1], words[2], style);
      } catch (const tolmar::StepFailure&) {
        // A text that is no date: the command's step reports it.
      }
    }
  }
  return 0;
}
