#include "site_frame/reply_writer.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "platform/tick_clock.h"
#include "site_frame/error_box.h"

namespace tolmar {

std::string replyPath(const ReplyFolder& folder, const std::string& replyName) {
  return folder.outputDir + replyName + "." + folder.eventId;
}

bool appendReply(const ReplyFolder& folder, const std::string& text, const std::string& replyName,
                 platform::MessageSink* messages, std::chrono::milliseconds pause) {
  std::string path = replyPath(folder, replyName);
  std::size_t written = 0;
  for (int attempt = 0; attempt < kReplyAttempts; ++attempt) {
    if (platform::fs::appendFrom(path, text, written)) return true;
    if (attempt + 1 < kReplyAttempts) platform::sleepFor(pause);
  }
  showError(messages, 75, fileAccessDescription(path));
  return false;
}

std::string brToCrLf(const std::string& text) { return platform::replaceAll(text, "<br>", "\r\n"); }

}  // namespace tolmar
