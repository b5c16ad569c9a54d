#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Programs a test starts and leaves running beside it (a server, a bot, a window on a VNC screen):
// their output goes to a log file, and the test stops and reaps them. Every wait is bounded.
namespace testsite {

// How long a stopped program has to end after SIGTERM before it is killed.
inline constexpr std::chrono::seconds kStopTimeLimit{5};

// Starts argv (a path, or a name looked up in PATH; never through a shell) in `folder`, its input on
// /dev/null and both output streams in `logFile`. The process id, or -1.
int startLogged(const std::vector<std::string>& argv, const std::string& folder, const std::string& logFile);

// Whether the process still runs; one that has ended is reaped here.
bool running(int process);

// Waits up to `timeLimit` for the process to end by itself and reaps it: its wait status, or nullopt
// while it still runs (stop it then).
std::optional<int> waitForEnd(int process, std::chrono::milliseconds timeLimit);

// Sends SIGTERM, waits up to kStopTimeLimit for the end, then kills; the process is reaped either way.
// Its wait status, or -1 when it had been reaped already.
int stop(int process);

}  // namespace testsite
