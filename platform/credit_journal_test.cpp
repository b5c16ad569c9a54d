#include "platform/kill_point.h"
#include "platform/server_user_file.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;

// A user line of sixteen fields with the credits last.
std::string userLine(const std::string& name, const std::string& credits) {
  return name + ":pw:1:2:3:4:5:1:8:GRP:10:11:12:13:14:" + credits + "\r\n";
}

// The point at which the child run below dies, as a kill would end it there.
std::string stopAt;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point) ::_exit(9);
}

// Runs `work` in a child process that ends at the kill point `point` (or at its own end); true when it
// died there.
template <typename Work>
bool killedAt(const std::string& point, Work work) {
  stopAt = point;
  pid_t child = ::fork();
  if (child == 0) {
    setKillPointHook(&dieAtTheChosenPoint);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

const std::vector<std::string> kPoints{"credit journal written", "credit step made", "credits in place"};

// A change killed at each point between its steps: the next change of credits by any program (here the
// upload checker's) finishes it, once, with its step, and makes its own.
TEST(CreditJournal, AChangeKilledAtAnyPointIsFinishedOnceByTheNextChange) {
  struct Case {
    CreditFileStep::Kind kind;
    long double alice;
    std::string aliceAfter;
  };
  for (const Case& c : {Case{CreditFileStep::Kind::kPutInPlace, -10, "90.5"}, Case{CreditFileStep::Kind::kRemove, 10, "110.5"}}) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(point);
      testsite::TemporaryFolder folder("credit-journal");
      const std::string users = folder.path("users.txt");
      folder.write("users.txt", userLine("alice", "100.5") + userLine("bob", "20"));
      folder.write("marker/.creds.pending", "1\r\nalice|G|1\r\n");
      if (c.kind == CreditFileStep::Kind::kRemove) folder.write("marker/.creds", "1\r\nalice|G|1\r\n");
      const CreditFileStep step{c.kind, folder.path("marker/.creds"),
                                c.kind == CreditFileStep::Kind::kPutInPlace ? folder.path("marker/.creds.pending") : ""};
      ASSERT_TRUE(killedAt(point, [&] { changeUserCreditsWith(users, {{"alice", c.alice}}, CreditText::kShortest, step); }));
      EXPECT_TRUE(folder.exists(".users.txt.journal"));

      ASSERT_TRUE(adjustUserCredits(users, "bob", 1024 * 1024, 1, true));
      EXPECT_EQ(folder.read("users.txt"), userLine("alice", c.aliceAfter) + userLine("bob", "21.00"));
      EXPECT_FALSE(folder.exists(".users.txt.journal"));
      EXPECT_EQ(folder.exists("marker/.creds"), c.kind == CreditFileStep::Kind::kPutInPlace);
      if (c.kind == CreditFileStep::Kind::kPutInPlace) { EXPECT_FALSE(folder.exists("marker/.creds.pending")); }
      // Nothing of the killed run is left beside the user file.
      std::set<std::string> entries;
      for (const auto& entry : std::filesystem::directory_iterator(folder.root())) entries.insert(entry.path().filename());
      EXPECT_EQ(entries, (std::set<std::string>{"users.txt", "marker"}));
      // Settled once: a later change finds nothing more to do.
      EXPECT_TRUE(settleCreditJournal(users));
      EXPECT_EQ(folder.read("users.txt"), userLine("alice", c.aliceAfter) + userLine("bob", "21.00"));
    }
  }
}

// A change killed before its new user file was in place whose step can no longer be made (the
// release was wiped meanwhile): neither happens.
TEST(CreditJournal, AChangeWhoseStepCanNoLongerBeMadeIsUndone) {
  testsite::TemporaryFolder folder("credit-journal");
  const std::string users = folder.path("users.txt");
  folder.write("users.txt", userLine("alice", "100.5"));
  folder.write("marker/.creds.pending", "0\r\n");
  const CreditFileStep step{CreditFileStep::Kind::kPutInPlace, folder.path("marker/.creds"), folder.path("marker/.creds.pending")};
  ASSERT_TRUE(killedAt("credit journal written",
                       [&] { changeUserCreditsWith(users, {{"alice", -10}}, CreditText::kShortest, step); }));
  ::unlink(folder.path("marker/.creds.pending").c_str());
  EXPECT_TRUE(settleCreditJournal(users));
  EXPECT_EQ(folder.read("users.txt"), userLine("alice", "100.5"));
  EXPECT_FALSE(folder.exists(".users.txt.journal"));
  EXPECT_FALSE(folder.exists("marker/.creds"));
}

// A change through the administrator's link killed at each point between its steps leaves its journal
// beside the file the link leads to, where a program that names that file directly (here the upload
// checker's) finds it and finishes it, once; the link stays a link.
TEST(CreditJournal, AChangeThroughALinkKilledAtAnyPointIsFinishedByARunNamingItsFile) {
  for (const std::string& point : kPoints) {
    SCOPED_TRACE(point);
    testsite::TemporaryFolder folder("credit-journal");
    folder.write("disk/users.txt", userLine("alice", "100.5") + userLine("bob", "20"));
    folder.makeFolder("server");
    std::filesystem::create_symlink("../disk/users.txt", folder.path("server/users.txt"));
    folder.write("marker/.creds.pending", "1\r\nalice|G|1\r\n");
    const CreditFileStep step{CreditFileStep::Kind::kPutInPlace, folder.path("marker/.creds"),
                              folder.path("marker/.creds.pending")};
    ASSERT_TRUE(killedAt(point, [&] {
      changeUserCreditsWith(folder.path("server/users.txt"), {{"alice", -10}}, CreditText::kShortest, step);
    }));
    EXPECT_TRUE(folder.exists("disk/.users.txt.journal"));

    ASSERT_TRUE(adjustUserCredits(folder.path("disk/users.txt"), "bob", 1024 * 1024, 1, true));
    EXPECT_EQ(folder.read("disk/users.txt"), userLine("alice", "90.5") + userLine("bob", "21.00"));
    EXPECT_TRUE(folder.exists("marker/.creds"));
    EXPECT_TRUE(settleCreditJournal(folder.path("server/users.txt")));
    EXPECT_EQ(folder.read("disk/users.txt"), userLine("alice", "90.5") + userLine("bob", "21.00"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path("server/users.txt")));
    std::set<std::string> server, disk;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("server"))) server.insert(entry.path().filename());
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("disk"))) disk.insert(entry.path().filename());
    EXPECT_EQ(server, std::set<std::string>{"users.txt"});
    EXPECT_EQ(disk, std::set<std::string>{"users.txt"});
  }
}

// Checks changing credits while nukes and unnukes do, all at once: every change is made once.
TEST(CreditJournal, ChangesWithStepsAndPlainChangesAtOnceLoseNothing) {
  constexpr int kCheckers = 3;
  constexpr int kChanges = 15;
  testsite::TemporaryFolder folder("credit-journal");
  const std::string users = folder.path("users.txt");
  folder.write("users.txt", userLine("alice", "1000") + userLine("bob", "1000"));
  for (int index = 0; index < kChanges; ++index) folder.write("marker/" + std::to_string(index), "1\r\n");
  std::vector<std::thread> runs;
  for (int checker = 0; checker < kCheckers; ++checker) {
    runs.emplace_back([&] {
      for (int index = 0; index < kChanges; ++index) EXPECT_TRUE(adjustUserCredits(users, "bob", 1024 * 1024, 1, true));
    });
  }
  runs.emplace_back([&] {
    for (int index = 0; index < kChanges; ++index) {
      const CreditFileStep step{CreditFileStep::Kind::kRemove, folder.path("marker/" + std::to_string(index)), ""};
      EXPECT_TRUE(changeUserCreditsWith(users, {{"alice", -2}}, CreditText::kShortest, step));
    }
  });
  for (auto& run : runs) run.join();
  auto lines = readUserLines(users);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(userField(*findUserLine(*lines, "alice"), kUserCreditsField), std::to_string(1000 - 2 * kChanges));
  EXPECT_EQ(userField(*findUserLine(*lines, "bob"), kUserCreditsField), std::to_string(1000 + kCheckers * kChanges) + ".00");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path("marker")));
  EXPECT_FALSE(folder.exists(".users.txt.journal"));
}

}  // namespace

// The run whose new user file has just gone into place, while it removes its journal.
pid_t secondRun = -1;
std::string secondUsers, secondCredits;
// There a second change with a step begins (a new process, as another program would) and dies once
// its step is made; this run goes on after a while, or once the second has died.
void startASecondChangeWhenInPlace(const char* point) {
  if (std::string(point) != "credits in place" || secondRun >= 0) return;
  secondRun = ::fork();
  if (secondRun == 0) {
    // Another program holds none of this run's files open (nor their locks).
    constexpr int kInheritedDescriptors = 1024;
    for (int descriptor = 3; descriptor < kInheritedDescriptors; ++descriptor) ::close(descriptor);
    setKillPointHook(&dieAtTheChosenPoint);
    stopAt = "credit step made";
    changeUserCreditsWith(secondUsers, {{"alice", -5}}, CreditText::kShortest,
                          {CreditFileStep::Kind::kPutInPlace, secondCredits, secondCredits + ".pending"});
    ::_exit(0);
  }
  constexpr int kPolls = 30;
  for (int poll = 0; poll < kPolls && ::waitpid(secondRun, nullptr, WNOHANG) == 0; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A change that begins just as another's new user file goes into place waits until the other has
// removed its journal: the other never removes the second one's journal with its own.
TEST(CreditJournal, AJournalWrittenJustAfterAnotherChangeIsInPlaceIsKept) {
  testsite::TemporaryFolder folder("credit-journal");
  secondUsers = folder.path("users.txt");
  secondCredits = folder.path("second/.creds");
  folder.write("users.txt", userLine("alice", "100"));
  folder.write("first/.creds.pending", "1\r\n");
  folder.write("second/.creds.pending", "1\r\n");
  setKillPointHook(&startASecondChangeWhenInPlace);
  const bool first = changeUserCreditsWith(secondUsers, {{"alice", -10}}, CreditText::kShortest,
                                           {CreditFileStep::Kind::kPutInPlace, folder.path("first/.creds"),
                                            folder.path("first/.creds.pending")});
  setKillPointHook(nullptr);
  ASSERT_GT(secondRun, 0);
  int status = 0;
  ::waitpid(secondRun, &status, 0);
  secondRun = -1;
  EXPECT_TRUE(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  // The second run's charge goes with its credits file that is in place: the next change finishes it.
  EXPECT_TRUE(settleCreditJournal(secondUsers));
  EXPECT_TRUE(folder.exists("second/.creds"));
  EXPECT_EQ(folder.read("users.txt"), userLine("alice", "85"));
}
