#pragma once

#include "upload_check/run_context.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace brenvik {

// A failure being handled: its number and description go into the error log.
struct Failure {
  int number = 0;
  std::string description;
};

// A step failure with the number the error log shows.
class StepError : public std::runtime_error {
 public:
  StepError(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

Failure failureOf(const std::exception& error);

// The failure of a file or folder that cannot be opened, read or made: the number and text the error
// log has always shown for it.
inline constexpr int kFileAccessErrorNumber = 75;
inline const Failure kFileAccessError{kFileAccessErrorNumber, "Path/File access error"};
// The same with the reason the system gave ("No space left on device").
Failure fileAccessFailure(const std::string& reason);

// Says on stderr (the run's message sink) that something the run meant to write could not be: "Brenvik:
// " & what & " cannot be written (" & reason & ")", then "; " & consequence when one is given. What
// a full disk keeps out of the site's files, error.log included, the operator reads there.
void tellUnwritten(const RunContext& context, const std::string& what, const std::string& reason,
                   const std::string& consequence = "");

// How often appendLineRetry tries to open a file that another run holds, and the pause between tries.
inline constexpr int kAppendAttempts = 50;
inline constexpr std::chrono::milliseconds kAppendRetryPause{100};

// Appends one record (ID, date, release, file, number, description) to "error.log" in the current folder.
void logError(const RunContext& context, const std::string& errorId, const Failure& failure);

// Appends text and CR LF to the file (created when missing; a link by its name is not followed); CR
// and LF inside text are dropped, so one call is one line. Each failed try is recorded under logId;
// gives up after kAppendAttempts tries, or at once when the disk is full or read-only or the line
// would take the file past `limit` (errno EFBIG), and returns false with errno telling why (the file
// then holds no part of the line). Tests pass a short pause. The files so appended to are the check
// folder's (the upload record): one a killed rewrite left marked has its copies swept first
// (platform::LeftCopies::kMarked).
bool appendLineRetry(const RunContext& context, const std::string& path, const std::string& text,
                     const std::string& logId, std::chrono::milliseconds pause = kAppendRetryPause,
                     std::size_t limit = std::string().max_size());

// Runs one step of a run. A failing step is skipped and the run goes on: the exception is caught and,
// when an ID is given, recorded in the error log under it. RunEnded passes through. False on failure.
bool runStep(const RunContext& context, const std::string& errorId, const std::function<void()>& step);

}  // namespace brenvik
