#include "upload_check/error_log.h"

#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/tick_clock.h"
#include "upload_check/text_helpers.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

Failure failureOf(const std::exception& error) {
  if (const auto* step = dynamic_cast<const StepError*>(&error)) return {step->number(), step->what()};
  return {1, error.what()};
}

void logError(const RunContext& context, const std::string& errorId, const Failure& failure) {
  std::string record = "ID: " + errorId + "\r\n" +
                       "Date: " + platform::format::generalDate(platform::format::localNow()) + "\r\n" +
                       "Release: " + context.flatReleaseName + "\r\n" +
                       "File: " + context.filePath + "\r\n" +
                       "Error nummber : " + std::to_string(failure.number) + "\r\n" +
                       "Error description : " + stripNewlines(failure.description) + "\r\n" +
                       "-----\r\n\r\n";
  platform::appendLocked("error.log", record);
}

bool appendLineRetry(const RunContext& context, const std::string& path, const std::string& text,
                     const std::string& logId, std::chrono::milliseconds pause) {
  std::string line = stripNewlines(text) + "\r\n";
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    // One quick try each time: the pause between tries is the wait for a file another run holds.
    if (platform::appendLocked(path, line, true, std::chrono::milliseconds{0})) return true;
    logError(context, logId, {errno, std::strerror(errno)});
    if (attempt + 1 < kAppendAttempts) platform::sleepFor(pause);
  }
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
