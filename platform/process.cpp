/*
 * Starts outside programs with posix_spawn and waits for them within time limits. startProgram
 * sets up the child's streams, folder, process group and signal state, then returns its pid.
 * runAndWait hands that pid to waitUntil, which polls for the exit and calls stopGroup at the
 * deadline. runAndCapture reads the child's standard output through a pipe until the output ends,
 * passes its byte limit or meets the deadline; it then stops the child or waits for it the same
 * way. startDetached starts a program without waiting for it.
 */
#include "platform/process.h"

#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Each started program receives this environment unchanged.
extern char** environ;

namespace platform {

std::optional<int> startProgram(const std::vector<std::string>& argv, const StartSetup& setup) {
  // With no program name, nothing is started.
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  std::vector<char*> arguments;
  // posix_spawnp takes char* const[]. The pointers refer into argv, which outlives the call, and
  // the list ends with nullptr.
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is always /dev/null, so a child never reads this program's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.output >= 0) {
    // The dup2 copy on 1 has no close-on-exec flag, so a pipe end opened with O_CLOEXEC reaches
    // the child only as its standard output.
    posix_spawn_file_actions_adddup2(&actions, setup.output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (setup.error >= 0) {
    posix_spawn_file_actions_adddup2(&actions, setup.error, 2);
  } else if (!setup.keepError) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // A folder that cannot be entered makes the spawn fail, which ends in nullopt.
  if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
  // Its own process group, so that stopping it at the wait limit also stops what it started; default
  // signal handling and an empty mask, whatever this program set up for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Group id 0 makes the child's group id equal to its pid, which kill(-child) in stopGroup relies
  // on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int failed = posix_spawnp(&child, argv[0].c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number rather than setting errno; any error, such as a name not
  // found in PATH, gives nullopt.
  if (failed != 0) return std::nullopt;
  return child;
}

namespace {

void stopGroup(pid_t child) {
  ::kill(-child, SIGKILL);  // the whole group: a program may have started helpers of its own
  ::kill(child, SIGKILL);
  int status = 0;
  // The blocking wait reaps the killed child, retrying when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for a started program until `deadline`, then stops it.
void waitUntil(pid_t child, std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds pollInterval,
               ProcessOutcome& outcome) {
  while (true) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      // Only a normal exit sets exitCode; a child ended by a signal leaves it empty.
      if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
      return;
    }
    // Any other waitpid error ends the wait with neither exitCode nor timedOut set.
    if (done < 0 && errno != EINTR) return;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stopGroup(child);
      outcome.timedOut = true;
      return;
    }
    // The last pause ends at the limit, however long the poll interval.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pollInterval, deadline - now));
  }
}

// After its output has ended a program is about to end: its exit is looked for this often.
constexpr std::chrono::milliseconds kEndPollInterval{1};

}  // namespace

ProcessOutcome runAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds pollInterval,
                          std::chrono::milliseconds limit, bool keepError) {
  ProcessOutcome outcome;
  auto child = startProgram(argv, {.keepError = keepError});
  // If the program did not start, started stays false and the other fields stay empty.
  if (!child) return outcome;
  outcome.started = true;
  waitUntil(*child, std::chrono::steady_clock::now() + limit, pollInterval, outcome);
  return outcome;
}

CapturedRun runAndCapture(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t outputLimit) {
  CapturedRun run;
  int ends[2];
  // O_CLOEXEC keeps both pipe ends out of the child, apart from the write end it receives as
  // descriptor 1.
  if (::pipe2(ends, O_CLOEXEC) != 0) return run;
  auto child = startProgram(argv, {.output = ends[1], .keepError = true});
  ::close(ends[1]);
  if (!child) {
    ::close(ends[0]);
    return run;
  }
  run.outcome.started = true;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char block[64 * 1024];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline the loop ends; waitUntil below, finding the deadline already past, stops the
    // child and sets timedOut.
    if (left.count() <= 0) break;
    pollfd ready{.fd = ends[0], .events = POLLIN, .revents = 0};
    // poll takes an int of milliseconds, so each wait is capped at 60 s and the time left is
    // recomputed.
    int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    ssize_t got = ::read(ends[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of its output
    // For example, with a limit of 1000, 900 bytes kept and 200 more read, the total of 1100
    // exceeds the limit: the block is not appended and the child is stopped.
    if (run.output.size() + static_cast<std::size_t>(got) > outputLimit) {
      run.outputCut = true;
      break;
    }
    run.output.append(block, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  if (run.outputCut) {
    // When the child is stopped for its output, timedOut stays false and exitCode stays empty.
    stopGroup(*child);
  } else {
    // Once the output has ended, the exit is polled every millisecond up to the same deadline. A
    // child that closed its output but keeps running is stopped there.
    waitUntil(*child, deadline, kEndPollInterval, run.outcome);
  }
  return run;
}

// Only whether the program started; no pid is kept to wait for.
bool startDetached(const std::vector<std::string>& argv) { return startProgram(argv, {}).has_value(); }

bool isProgramFile(const std::string& path) { return ::access(path.c_str(), X_OK) == 0 && fs::fileExists(path); }

std::optional<std::string> findInPath(const std::string& name) {
  // A name holding a slash is not searched in PATH; it is returned when fs::fileExists accepts it.
  if (name.find('/') != std::string::npos) return fs::fileExists(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  // When PATH is unset, the search falls back to /usr/bin, then /bin.
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // "<=" lets an empty last entry after a trailing colon be reached. For example, "/usr/bin::/bin"
  // yields "/usr/bin", "" (skipped) and "/bin".
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      std::string candidate = folder + "/" + name;
      if (isProgramFile(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace platform
