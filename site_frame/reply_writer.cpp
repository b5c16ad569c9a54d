#include "site_frame/reply_writer.h"

#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "site_frame/error_box.h"

namespace tolmar {

std::string replyPath(const ReplyFolder& folder, const std::string& replyName) {
  return folder.outputDir + replyName + "." + folder.eventId;
}

bool appendReply(const ReplyFolder& folder, const std::string& text, const std::string& replyName,
                 platform::MessageSink* messages, std::chrono::milliseconds pause) {
  // One process answers one event: what it answered so far, per reply file, so that a reply is found
  // whole or not at all.
  static platform::AnswerFile answers;
  std::string path = replyPath(folder, replyName);
  if (answers.append(path, text, kReplyAttempts, pause)) return true;
  showError(messages, 75, fileAccessDescription(path) + " (" + answers.failure() + ")");
  return false;
}

std::string brToCrLf(const std::string& text) { return platform::replaceAll(text, "<br>", "\r\n"); }

}  // namespace tolmar
