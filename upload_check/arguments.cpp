#include "upload_check/arguments.h"

#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <initializer_list>
#include <vector>

namespace brenvik {

namespace {

constexpr std::size_t kMostFields = 10;

// The file fields (full path, folder, file name) may hold a quote that belongs to the name.
constexpr std::initializer_list<std::size_t> kFieldsKeepingQuotes = {0, 1, 3};

// The server's line ends in speed, event id, ratio and, optionally, its CRC. A "|" in a name shifts
// the fields before them but not these, so a refused line whose last fields still read so names the
// reply file the server waits on.
bool looksLikeRatio(const std::string& field) {
  if (equalsNoCase(field, "unlimited")) return true;
  std::size_t colon = field.find(':');
  return colon != std::string::npos && colon > 0 && colon + 1 < field.size() &&
         field.find_first_not_of("0123456789:") == std::string::npos && field.find(':', colon + 1) == std::string::npos;
}

std::optional<std::string> eventIdFromTheEnd(const std::vector<std::string>& fields) {
  std::size_t count = fields.size();
  std::size_t ratio = count >= 3 && looksLikeRatio(fields[count - 1])   ? count - 1
                      : count >= 4 && looksLikeRatio(fields[count - 2]) ? count - 2
                                                                        : 0;
  if (ratio < 2 || fields[ratio - 1].empty() || !platform::isPlainEventId(fields[ratio - 1])) return std::nullopt;
  return fields[ratio - 1];
}

}  // namespace

std::optional<ArgumentProblem> parseArguments(RunContext& context, std::string_view text) {
  platform::ArgumentFields line = platform::splitArgumentLine(text, kMostFields, kFieldsKeepingQuotes);
  const auto& f = line.fields;
  bool serverLine = f.size() >= 9 && context.config.raidenFTPd;
  std::optional<std::string> eventId;
  // With more fields than the layout has, field 7 is no longer the event id.
  if (serverLine && f.size() <= kMostFields && !f[7].empty() && platform::isPlainEventId(f[7])) eventId = f[7];

  std::string fullPath = toForwardSlashes(replaceAll(f[0], "%20", " "));
  // A name that held a "|" shifts every later field: the name field must then no longer be the
  // last part of the full path.
  if (serverLine && platform::fs::nameOf(fullPath) != replaceAll(f[3], "%20", " ")) line.ambiguous = true;
  if (line.ambiguous) {
    if (!eventId && context.config.raidenFTPd) eventId = eventIdFromTheEnd(f);
    return ArgumentProblem{"the argument line could not be read unambiguously", eventId};
  }
  // An empty id, "+" or "-" still names a reply file the server waits on: the upload is checked and
  // answered there. Only an id that would lead out of the reply folder is refused.
  if (serverLine && !platform::isEventIdToken(f[7])) {
    return ArgumentProblem{"the event id is not a plain token", std::nullopt};
  }

  auto field = [&](std::size_t index) { return index < f.size() ? f[index] : std::string(); };
  context.filePath = fullPath;
  context.dirPath = toForwardSlashes(field(1));
  context.fileExt = field(2);
  context.uploadName = field(3);
  context.userName = field(4);
  if (serverLine) {
    context.dirPath = platform::fs::folderOf(context.filePath);
    context.uploadName = platform::fs::nameOf(context.filePath);
    context.uploadSpeed = f[6];
    context.requestId = f[7];
    context.ratioText = f[8];
    if (f.size() >= 10) {
      context.serverCrc = f[9];
      context.hasServerCrc = context.serverCrc.size() == 8;
    }
  }
  if (f.size() >= 6) context.groupName = f[5];
  if (context.groupName.empty()) context.groupName = "NoGroup";
  return std::nullopt;
}

void chooseMode(RunContext& context) {
  const std::string& raidenPath = context.config.raidenPath;
  if (auto plus = context.requestId.find('+'); plus != std::string::npos) {
    context.requestId.erase(plus);
    context.replyBase = raidenPath + "Output/site-RECHECK.";
    context.askMode = false;
    if (context.config.raidenFTPd) writeReply(context, " > re-processing file...");
  } else {
    context.replyBase = raidenPath + "Output/ask-onFileUploaded.";
    context.askMode = true;
    context.replyText = "1\r\n";
    if (context.config.raidenFTPd) writeReply(context, context.replyText);
  }
}

}  // namespace brenvik
