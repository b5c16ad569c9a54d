/*
 * Runs real system programs to check process.h: exit codes, arguments passed without a shell,
 * failed starts, the time limit reaching a program's own children, captured output under its byte
 * and time limits, startProgram's streams and folder, and the PATH lookup. Times are measured on
 * the steady clock.
 */
#include "platform/process.h"

#include "platform/file_system.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::runAndWait;

TEST(Process, RunAndWaitReportsHowTheProgramEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool started;
    std::optional<int> exitCode;
  };
  const std::vector<Case> cases = {
      {"exit 0", {"true"}, true, 0},
      {"exit 1", {"false"}, true, 1},
      // Arguments reach the program as given: no shell splits the blank or expands the "$" or "*".
      {"arguments untouched", {"test", "a b $HOME *", "=", "a b $HOME *"}, true, 0},
      {"full path", {"/bin/sh", "-c", "exit 7"}, true, 7},
      {"missing program", {"no-such-program-here"}, false, std::nullopt},
      {"missing path", {"/no/such/program"}, false, std::nullopt},
      {"empty", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // 10 ms polls and a 10 s limit: every case ends well before the limit, so none may time out.
    auto outcome = runAndWait(c.argv, 10ms, 10s);
    EXPECT_EQ(outcome.started, c.started) << c.name;
    EXPECT_FALSE(outcome.timedOut) << c.name;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
  }
}

TEST(Process, TheLimitStopsTheProgram) {
  // A poll interval longer than the limit must not stretch the wait.
  for (auto pollInterval : {50ms, 2000ms}) {
    // With 2000 ms polls the wait must still end near 200 ms, because waitUntil cuts its last
    // sleep at the deadline.
    auto start = std::chrono::steady_clock::now();
    auto outcome = runAndWait({"sleep", "5"}, pollInterval, 200ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, std::nullopt);
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1000ms) << "poll " << pollInterval.count() << " ms";
  }
}

TEST(Process, TheLimitAlsoStopsWhatTheProgramStarted) {
  testsite::TemporarySite site;
  const std::string pidFile = site.path("pid");
  // The fourth element becomes $0 of the -c script. The script writes the background sleep's pid
  // there and waits, and the 300 ms limit kills the shell's whole group.
  auto outcome = runAndWait({"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}, 20ms, 300ms);
  EXPECT_TRUE(outcome.timedOut);
  std::ifstream in(pidFile);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  // Gone, or at most a zombie waiting for whoever adopted it.
  bool alive = false;
  // Up to 50 checks 20 ms apart, about one second, for the killed sleep to disappear.
  for (int i = 0; i < 50; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, command, state;
    // The stat line starts with the pid, the command in parentheses and the state; "Z" marks a
    // zombie.
    alive = static_cast<bool>(stat >> pid >> command >> state) && state != "Z";
    if (!alive) break;
    std::this_thread::sleep_for(20ms);
  }
  // A survivor is killed so the test leaves no sleep behind.
  if (alive) ::kill(grandchild, SIGKILL);
  EXPECT_FALSE(alive);
}

TEST(Process, RunAndCaptureReadsTheOutputAndKeepsItsLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    std::size_t outputLimit;
    std::string output;
    bool cut, timedOut;
    std::optional<int> exitCode;
  };
  const std::string many(100000, 'x');  // more than a pipe holds, less than one argument may
  const std::vector<Case> cases = {
      {"output and exit code", {"sh", "-c", "printf 'a\\nb\\0c'; exit 3"}, 10s, 100, std::string("a\nb\0c", 5), false, false, 3},
      // More than one pipe's worth: read while the program writes, not after it ended.
      {"output larger than a pipe holds", {"printf", "%s", many}, 10s, many.size(), many, false, false, 0},
      {"output past its limit", {"printf", "%s", many}, 10s, 1000, "", true, false, std::nullopt},
      {"running past the time limit", {"sleep", "5"}, 200ms, 100, "", false, true, std::nullopt},
      {"output closed, still running", {"sh", "-c", "exec >&-; sleep 5"}, 300ms, 100, "", false, true, std::nullopt},
      {"missing program", {"no-such-program-here"}, 10s, 100, "", false, false, std::nullopt},
  };
  // Each run must finish within 3 s, far below the 5 s sleeps, so the limits and not the programs
  // ended them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    platform::CapturedRun run = platform::runAndCapture(c.argv, c.limit, c.outputLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // A cut run keeps only what was read before the cutting block, so only uncut runs compare
    // their output.
    if (!c.cut) {
      // Compared with == so that a failure prints a size instead of 100000 characters.
      EXPECT_TRUE(run.output == c.output) << run.output.size() << " bytes";
    }
    EXPECT_EQ(run.outputCut, c.cut);
    EXPECT_EQ(run.outcome.timedOut, c.timedOut);
    EXPECT_EQ(run.outcome.exitCode, c.exitCode);
  }
}

// Its output and its error each into a descriptor of their own, in the folder given; a folder that is
// not there starts nothing.
TEST(Process, StartProgramSetsItsStreamsAndFolder) {
  // ls prints the file it finds on standard output, complains about the missing one on standard
  // error, and exits non-zero.
  testsite::TemporaryFolder folder("start");
  folder.write("here.txt", "");
  int output[2], error[2];
  // Close-on-exec keeps the read ends out of the child, which gets the write ends as 1 and 2.
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
  auto child = platform::startProgram({"ls", "here.txt", "missing.txt"},
                                      {.output = output[1], .error = error[1], .folder = folder.root()});
  ::close(output[1]);
  ::close(error[1]);
  std::string written[2];
  for (int stream = 0; stream < 2; ++stream) {
    const int descriptor = stream == 0 ? output[0] : error[0];
    char block[4096];
    // Reads until end of file, which comes once ls has exited, because the parent closed its write
    // ends.
    for (ssize_t got; (got = ::read(descriptor, block, sizeof block)) > 0;) {
      written[stream].append(block, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
  }
  ASSERT_TRUE(child.has_value());
  int status = 0;
  // startProgram leaves the reaping to the caller.
  ASSERT_EQ(::waitpid(*child, &status, 0), *child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_EQ(written[0], "here.txt\n");
  EXPECT_NE(written[1].find("missing.txt"), std::string::npos) << written[1];

  // The folder is entered before the program runs, so a missing folder fails the start.
  EXPECT_EQ(platform::startProgram({"true"}, {.folder = folder.path("no-such-folder")}), std::nullopt);
}

TEST(Process, FindInPath) {
  auto sh = platform::findInPath("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->front(), '/');
  EXPECT_EQ(platform::fs::nameOf(*sh), "sh");
  EXPECT_EQ(platform::findInPath("no-such-program-here"), std::nullopt);
  // An absolute path comes back as given.
  EXPECT_EQ(platform::findInPath(*sh), sh);
  EXPECT_EQ(platform::findInPath("/no/such/program"), std::nullopt);
  EXPECT_EQ(platform::findInPath(""), std::nullopt);

  EXPECT_TRUE(platform::startDetached({"true"}));
  EXPECT_FALSE(platform::startDetached({"no-such-program-here"}));
}

}  // namespace
