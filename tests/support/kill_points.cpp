/*
 * Runs a function with the platform's kill-point hook set: in this process to record each point
 * passed, or in a forked child that exits with status 9 at a chosen point.
 */
#include "tests/support/kill_points.h"

#include "platform/kill_point.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsite {

namespace {

// The exit status of a child that died at its counted point.
constexpr int kDiedAtThePoint = 9;

std::vector<std::string> pointsPassed;
void notePoint(const char* point) { pointsPassed.push_back(point); }

std::size_t pointsBeforeDeath = 0;
void dieAtTheCountedPoint(const char*) {
  // Post-decrement: index 0 dies at the first point, index 2 at the third.
  if (pointsBeforeDeath-- == 0) ::_exit(kDiedAtThePoint);
}

}  // namespace

std::vector<std::string> killPointsPassed(const std::function<void()>& run) {
  pointsPassed.clear();
  platform::setKillPointHook(&notePoint);
  run();
  platform::setKillPointHook(nullptr);
  return pointsPassed;
}

bool runKilledAt(std::size_t index, const std::string& folder, const std::function<void()>& run) {
  pointsBeforeDeath = index;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // A failed chdir exits with 1, so the run counts as not killed.
    if (::chdir(folder.c_str()) != 0) ::_exit(1);
    platform::setKillPointHook(&dieAtTheCountedPoint);
    run();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kDiedAtThePoint;
}

}  // namespace testsite
