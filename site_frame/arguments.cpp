/*
 * Turns the server's quoted argument line into the run context. The line is split into seven
 * fields and refused whole when it is ambiguous or its event id is not plain; only then are the
 * fields copied and normalised.
 */
#include "site_frame/arguments.h"

#include "platform/argument_line.h"
#include "platform/text_helpers.h"

namespace tolmar {

namespace {

// user, group, level, tagline, event id, current folder, command text.
constexpr std::size_t kFields = 7;

}  // namespace

std::vector<std::string> commandWords(const std::string& commandText) { return platform::splitText(commandText, " "); }

std::optional<std::string> parseArguments(RunContext& context, std::string_view text) {
  platform::ArgumentFields line = platform::splitArgumentLine(text, kFields);
  if (line.ambiguous) return "the argument line could not be read unambiguously";
  auto field = [&](std::size_t index) { return index < line.fields.size() ? line.fields[index] : std::string(); };
  // This is checked before any field is written, so a refused line leaves the context as it was.
  if (!platform::isPlainEventId(field(4))) return "the event id is not a plain token";

  context.userName = field(0);
  context.groupName = field(1);
  context.userLevel = field(2);
  context.tagline = platform::replaceAll(field(3), "%20", " ");
  context.eventId = field(4);
  context.currentDir = platform::toForwardSlashes(field(5));
  context.commandText = platform::trimBlanks(field(6));
  context.commandWords = commandWords(context.commandText);
  context.commandWord = platform::upperCase(context.commandWords.front());
  return std::nullopt;
}

}  // namespace tolmar
