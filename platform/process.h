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

// Where a started program's standard streams go and the folder it starts in.
struct StartSetup {
  int output = -1;          // a descriptor for its standard output; -1: /dev/null
  int error = -1;           // a descriptor for its standard error; -1: /dev/null, unless keepError
  bool keepError = false;   // its standard error is this program's
  std::string folder = {};  // its current folder; empty: this program's
};

// Starts argv[0] (a path, or a name looked up in PATH) with its input on /dev/null, in a process group
// of its own, with default signal handling and an empty signal mask; its process id, which the caller
// waits for, or nothing when it could not be started (no such program, no such folder). The child
// runs no code of this program (posix_spawn), so a program with threads may start others at any time.
std::optional<int> startProgram(const std::vector<std::string>& argv, const StartSetup& setup);

// The full path of a program name found in PATH, nothing when it is not there.
std::optional<std::string> findInPath(const std::string& name);
// A regular file this program may execute.
bool isProgramFile(const std::string& path);

}  // namespace platform
