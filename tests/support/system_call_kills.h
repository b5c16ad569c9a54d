#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A program run killed (SIGKILL) at any of its system calls that change files, under strace: the calls
// it makes when nothing stops it, and the same run killed just before one of them. A kill lands where
// the named kill points (kill_points.h) do not reach: inside a rewrite, between two writes of a file,
// between a rename and the next.
namespace testsite {

// A program as a test starts it: its argument vector (argv[0] a path) and its working folder.
struct ProgramLaunch {
  std::vector<std::string> argv;
  std::string folder;
};

// One call of a set the program made, counted as strace counts them for an injection: the
// `ordinal`-th call of that name by the program's own process (from 1).
struct CallPoint {
  std::string call;
  std::size_t ordinal = 0;
  // The call as strace showed it, its descriptors with their paths ("renameat2(AT_FDCWD, \"...\", ...)").
  std::string shown;
  // The functions on the way to it, innermost first, without their argument lists (only when asked).
  std::vector<std::string> stack;

  std::string name() const { return call + "#" + std::to_string(ordinal); }
};

// The calls of a run, and its time alone and under strace.
struct CallCount {
  std::vector<CallPoint> points;  // the calls that change a file, in the order made
  std::size_t callsSeen = 0;      // every call of the set that the program made
  bool otherProcesses = false;    // it started another program (whose calls are not points)
  bool ended = false;             // it ended by itself within the time limit
};

// The longest a run under strace may take before it is stopped.
inline constexpr std::chrono::seconds kTracedRunLimit{60};

// Runs the program to its end under strace and notes its calls. With `stacks`, each point gets the
// functions that made it (strace -k: slower, so only for reports).
CallCount countChangingCalls(const ProgramLaunch& launch, bool stacks = false);

// What a run killed at a point did.
struct KilledRun {
  bool killedThere = false;          // it died at that call (and not before, nor did it end)
  std::optional<std::string> shown;  // the call strace saw last, as countChangingCalls shows it
};

// Runs the program under strace, killed with SIGKILL on entering the point's call: that call is not
// made, every call before it is.
KilledRun runKilledAt(const ProgramLaunch& launch, const CallPoint& point);

// A call as strace showed it with what changes from run to run set aside (the site's folder, hex
// digits of temporary names and addresses, the process id in a ".new<id>" name, descriptor numbers): two runs of one life show the same text.
std::string comparableCall(const std::string& shown, const std::string& siteRoot);

}  // namespace testsite
