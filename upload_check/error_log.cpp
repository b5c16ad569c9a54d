#include "upload_check/error_log.h"

#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/message_sink.h"
#include "platform/text_helpers.h"
#include "platform/tick_clock.h"
#include "upload_check/text_helpers.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

Failure failureOf(const std::exception& error) {
  if (const auto* step = dynamic_cast<const StepError*>(&error)) return {step->number(), step->what()};
  return {1, error.what()};
}

Failure fileAccessFailure(const std::string& reason) {
  return {kFileAccessErrorNumber, kFileAccessError.description + (reason.empty() ? "" : " (" + reason + ")")};
}

void logError(const RunContext& context, const std::string& errorId, const Failure& failure) {
  std::string record = "ID: " + errorId + "\r\n" +
                       "Date: " + platform::format::generalDate(platform::format::localNow()) + "\r\n" +
                       "Release: " + platform::withoutLineBreaks(context.flatReleaseName) + "\r\n" +
                       "File: " + platform::withoutLineBreaks(context.filePath) + "\r\n" +
                       "Error nummber : " + std::to_string(failure.number) + "\r\n" +
                       "Error description : " + stripNewlines(failure.description) + "\r\n" +
                       "-----\r\n\r\n";
  if (platform::appendLocked("error.log", record)) return;
  // The log is lost with the disk it lives on (a full one): the operator reads the record on stderr.
  tellUnwritten(context, "error.log", std::strerror(errno),
                "ID " + errorId + ", file " + context.filePath + ": " + stripNewlines(failure.description));
}

void tellUnwritten(const RunContext& context, const std::string& what, const std::string& reason,
                   const std::string& consequence) {
  if (!context.services.messages) return;
  context.services.messages->show("Brenvik: " + what + " cannot be written (" + reason + ")" +
                                  (consequence.empty() ? "" : "; " + consequence));
}

bool appendLineRetry(const RunContext& context, const std::string& path, const std::string& text,
                     const std::string& logId, std::chrono::milliseconds pause, std::size_t limit) {
  std::string line = stripNewlines(text) + "\r\n";
  int failure = 0;
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    // One quick try each time: the pause between tries is the wait for a file another run holds.
    auto appended =
        platform::appendRecordWithin(path, line, true, limit, std::chrono::milliseconds{0}, platform::LeftCopies::kMarked);
    if (appended == platform::RecordAppend::kAppended) return true;
    failure = appended == platform::RecordAppend::kFull ? EFBIG : errno;
    logError(context, logId, {failure, std::strerror(failure)});
    // A full disk or a read-only one does not pass in a few tenths of a second: the write failed,
    // the file holds what it held, and the caller learns it now.
    if (platform::lastingWriteFailure(failure)) break;
    if (attempt + 1 < kAppendAttempts) platform::sleepFor(pause);
  }
  errno = failure;
  return false;
}

bool runStep(const RunContext& context, const std::string& errorId, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    if (!errorId.empty()) logError(context, errorId, failureOf(error));
    return false;
  }
}

}  // namespace brenvik
