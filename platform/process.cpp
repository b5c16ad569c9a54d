#include "platform/process.h"

#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::optional<pid_t> spawnQuiet(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  std::vector<char*> arguments;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group, so that stopping it at the wait limit also stops what it started; default
  // signal handling and an empty mask, whatever this program set up for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int failed = posix_spawnp(&child, argv[0].c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return child;
}

}  // namespace

ProcessOutcome runAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds pollInterval,
                          std::chrono::milliseconds limit) {
  ProcessOutcome outcome;
  auto child = spawnQuiet(argv);
  if (!child) return outcome;
  outcome.started = true;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(*child, &status, WNOHANG);
    if (done == *child) {
      if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
      return outcome;
    }
    if (done < 0 && errno != EINTR) return outcome;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::kill(-*child, SIGKILL);  // the whole group: a program may have started helpers of its own
      ::kill(*child, SIGKILL);
      while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.timedOut = true;
      return outcome;
    }
    // The last pause ends at the limit, however long the poll interval.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pollInterval, deadline - now));
  }
}

bool startDetached(const std::vector<std::string>& argv) { return spawnQuiet(argv).has_value(); }

std::optional<std::string> findInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return fs::fileExists(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0 && fs::fileExists(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace platform
