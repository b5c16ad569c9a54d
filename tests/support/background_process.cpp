/*
 * Starts programs with posix_spawnp and ends them by polling waitpid with WNOHANG every 100 ms.
 * The process id from startLogged is the handle for running, waitForEnd and stop. Each of these
 * reaps a process that has ended, so after one has reaped it, waitpid fails for the others:
 * running gives false, waitForEnd gives nullopt and stop gives -1.
 */
#include "tests/support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace testsite {

namespace {

constexpr std::chrono::milliseconds kStopPollInterval{100};

}  // namespace

int startLogged(const std::vector<std::string>& argv, const std::string& folder, const std::string& logFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions apply in order, so this dup2 runs after the log is opened as descriptor 1, and
  // stderr shares that descriptor and its offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> arguments;
  // posix_spawnp wants a nullptr-terminated char* array; the strings stay owned by argv, which
  // outlives the call.
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t process = -1;
  const int failed = posix_spawnp(&process, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno; any nonzero value becomes -1.
  return failed ? -1 : process;
}

// waitpid gives 0 while the child runs; a positive result reaps it, and -1 (unknown or already
// reaped) also counts as not running.
bool running(int process) { return process > 0 && ::waitpid(process, nullptr, WNOHANG) == 0; }

std::optional<int> waitForEnd(int process, std::chrono::milliseconds timeLimit) {
  if (process <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(process, &status, WNOHANG);
    if (ended == process) return status;
    // A failing waitpid, as for a process already reaped, gives nullopt just as a timeout does.
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kStopPollInterval);
  }
}

int stop(int process) {
  if (process <= 0) return -1;
  ::kill(process, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = ::waitpid(process, &status, WNOHANG);
    if (ended == process) return status;
    if (ended < 0) return -1;
    std::this_thread::sleep_for(kStopPollInterval);
  }
  ::kill(process, SIGKILL);
  return ::waitpid(process, &status, 0) == process ? status : -1;
}

}  // namespace testsite
