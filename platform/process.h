#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOutcome {
  bool started = false;
  bool timedOut = false;         // the wait limit was reached and the program was stopped
  std::optional<int> exitCode;  // when it ended by itself
};

// Starts argv[0] (a path, or a name looked up in PATH) with the argument vector as given, never
// through a shell, with its output and input on /dev/null, and waits for it: its end is polled every
// `pollInterval`, and after `limit` it is killed and reaped. Its standard error is /dev/null too,
// unless `keepError` makes it this program's (a program whose messages the operator must see).
ProcessOutcome runAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds pollInterval,
                          std::chrono::milliseconds limit, bool keepError = false);

// What a program wrote on its standard output, read while it ran.
struct CapturedRun {
  ProcessOutcome outcome;
  std::string output;
  bool outputCut = false;  // it wrote more than the limit allowed and was stopped
};

// Starts the program as runAndWait does, but with its standard output read into `output` (its
// standard error stays this program's) until it ends. Writing more than `outputLimit` bytes or
// running past `limit` stops it.
CapturedRun runAndCapture(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t outputLimit);

// Starts the program and does not wait for it.
bool startDetached(const std::vector<std::string>& argv);

// The full path of a program name found in PATH, nothing when it is not there.
std::optional<std::string> findInPath(const std::string& name);
// A regular file this program may execute.
bool isProgramFile(const std::string& path);

}  // namespace platform
