#include "tests/support/background_process.h"
#include "tests/support/tolmar_site.h"

#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/server_control.h"
#include "platform/server_user_file.h"
#include "release_commands/command_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// NUKE and UNNUKE killed at any moment: the credits and the credits file that records them agree, or
// the next command puts them right, exactly once.
namespace {

namespace stdfs = std::filesystem;
using platform::AclFileServerControl;
using testsite::SiteCaller;
using testsite::TolmarSite;

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::string kSyntax = " Syntax:  SITE UNNUKE <directory> <comment>";
const std::string kNoCredits = " Directory unnuked, but cannot rollback credits.\r\n";
const std::string kUnnuked = " UnNuke Completed.";
// Time for a command to go from the state a test waits for to the user file's lock it then waits on.
constexpr std::chrono::milliseconds kToTheLock{500};
// The longest a test waits for a command to reach a state.
constexpr std::chrono::seconds kStateWait{10};

// The point at which the forked run below dies, as a kill would end it there.
std::string stopAt;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point) ::_exit(9);
}

// A release of alice's and bob's uploads in the MP3 section, and a nuker there.
class NukeCredits : public ::testing::Test {
 protected:
  void SetUp() override {
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = site.path("ftp/mp3");
    upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/02-track.mp3", 2 * kMiB + 12345, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/00-rel.sfv", kMiB + 777, "bob", "Couriers");
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/Rel-GRP"), {"", "alice", "Racers", "777", "0"}));
    before = site.read("raiden/users.txt");
    for (const char* user : {"alice", "bob"}) creditsBefore[user] = credits(user);
  }
  void upload(const std::string& relative, std::uint64_t size, const std::string& user, const std::string& group) {
    site.write(relative, std::string(size, 'x'));
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(relative), {"", user, group, "766", "0"}));
  }
  std::string credits(const std::string& user) const {
    auto lines = platform::readUserLines(site.path("raiden/users.txt"));
    auto line = lines ? platform::findUserLine(*lines, user) : std::nullopt;
    return line ? platform::userField(*line, platform::kUserCreditsField) : "(none)";
  }
  std::string command(const std::string& text) { return site.siteCommand(text, nuker); }
  static std::string firstLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

  // Runs the command as Tolmar does, in a child process that dies at the kill point `point`; true when
  // it died there.
  bool killedAt(const std::string& point, const std::string& commandText) {
    stopAt = point;
    const std::string line = site.argumentLine(commandText, nuker);
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(site.path("tolmar").c_str()) != 0) ::_exit(1);
      platform::setKillPointHook(&dieAtTheChosenPoint);
      tolmar::runTolmar(line, site.path("bin/"), site.path("bin/Tolmar"));
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }

  // Nothing a command left half done: no journal beside the user file, the release under its name.
  void expectSettled() {
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
    EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
    // Exactly the amounts of before (a rewrite writes them in their shortest form).
    for (const char* user : {"alice", "bob"}) {
      EXPECT_EQ(platform::format::parseNumber(credits(user)), platform::format::parseNumber(creditsBefore.at(user))) << user;
    }
  }

  TolmarSite site;
  SiteCaller nuker;
  std::string before;
  std::map<std::string, std::string> creditsBefore;
};

TEST_F(NukeCredits, ANukeKilledAtAnyPointThenUnnukedLeavesEveryCreditAsItWas) {
  struct Case {
    const char* point;
    std::string unnukeReply;  // its first line
  };
  const std::vector<Case> cases{
      {"nuke renamed", firstLine(kNoCredits)},
      {"nuke credits written aside", firstLine(kNoCredits)},
      {"credit journal written", kUnnuked},
      {"credit step made", kUnnuked},
      {"credits in place", kUnnuked},
      {"nuke charged", kUnnuked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    ASSERT_TRUE(killedAt(c.point, "NUKE Rel-GRP 3 bad rip"));
    EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), c.unnukeReply);
    expectSettled();
  }
}

TEST_F(NukeCredits, AnUnnukeKilledAtAnyPointThenRepeatedGivesEveryCreditBackOnce) {
  struct Case {
    const char* point;
    std::string againReply;  // the first line of the UNNUKE after the killed one
  };
  const std::vector<Case> cases{
      {"unnuke renamed", kUnnuked},
      {"credit journal written", kSyntax},
      {"credit step made", kSyntax},
      {"credits in place", kSyntax},
      {"unnuke given back", kSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    ASSERT_EQ(credits("alice"), "2484.97");
    ASSERT_TRUE(killedAt(c.point, "UNNUKE Rel-GRP oops"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), c.againReply);
    expectSettled();
    EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
    expectSettled();
  }
}

// The server's user file locked by another run, as the upload checker or the server holds it.
class UserFileHeld {
 public:
  explicit UserFileHeld(const std::string& path) : descriptor_(::open(path.c_str(), O_RDWR)) {
    held_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) == 0;
  }
  ~UserFileHeld() { release(); }
  bool held() const { return held_; }
  void release() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
  bool held_ = false;
};

// A real Tolmar run of the command, killed once `reached` holds and it has had time to come to the user
// file's lock, which the test holds meanwhile.
void killWaitingOnTheUserFile(const TolmarSite& site, const SiteCaller& caller, const std::string& commandText,
                              const std::function<bool()>& reached) {
  UserFileHeld lock(site.path("raiden/users.txt"));
  ASSERT_TRUE(lock.held());
  int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine(commandText, caller)},
                                      site.path("tolmar"), site.path("killed.log"));
  ASSERT_GT(process, 0);
  const auto deadline = std::chrono::steady_clock::now() + kStateWait;
  while (!reached() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(reached());
  std::this_thread::sleep_for(kToTheLock);
  EXPECT_TRUE(testsite::running(process));  // still waiting for the lock
  ::kill(process, SIGKILL);
  testsite::stop(process);
}

TEST_F(NukeCredits, ACommandKilledWhileTheUserFileIsHeldLeavesCreditsTheNextCommandPutsRight) {
  // A nuke killed before its charge: nobody was charged, and nobody is paid back.
  killWaitingOnTheUserFile(site, nuker, "NUKE Rel-GRP 3 bad rip", [&] { return site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"); });
  EXPECT_EQ(site.read("raiden/users.txt"), before);
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kNoCredits);
  expectSettled();

  // An unnuke killed before its refund: the next UNNUKE of the release gives every credit back, once.
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  const std::string charged = site.read("raiden/users.txt");
  killWaitingOnTheUserFile(site, nuker, "UNNUKE Rel-GRP oops", [&] { return site.exists("ftp/mp3/Rel-GRP"); });
  EXPECT_EQ(site.read("raiden/users.txt"), charged);
  const std::string again = command("UNNUKE Rel-GRP oops");
  EXPECT_EQ(firstLine(again), kUnnuked) << again;
  expectSettled();
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
  expectSettled();
}

// Commands killed at random moments, twenty rounds of a nuke and an unnuke: once the release is
// unnuked again every credit is what it was.
TEST_F(NukeCredits, RandomKillsOfNukesAndUnnukesLeaveEveryCreditAsItWas) {
  constexpr int kRounds = 20;
  // About the time a whole command takes: kills land anywhere in it.
  constexpr int kLongestDelayMs = 80;
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> delay(0, kLongestDelayMs);
  auto runKilled = [&](const std::string& commandText) {
    int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine(commandText, nuker)},
                                        site.path("tolmar"), site.path("killed.log"));
    ASSERT_GT(process, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    ::kill(process, SIGKILL);
    testsite::stop(process);
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    runKilled("NUKE Rel-GRP 3 bad rip");
    runKilled("UNNUKE Rel-GRP oops");
    // Unnuked to the end: a nuke that went through is undone, a killed unnuke finished.
    for (int attempt = 0; attempt < 2 && !site.exists("ftp/mp3/Rel-GRP/01-track.mp3"); ++attempt) command("UNNUKE Rel-GRP oops");
    command("UNNUKE Rel-GRP oops");
    expectSettled();
    if (HasFailure()) break;
  }
}

}  // namespace
