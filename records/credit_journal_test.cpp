#include "platform/kill_point.h"
#include "records/server_user_file.h"

#include "tests/support/site_fixture.h"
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

using namespace records;
using platform::setKillPointHook;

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

// The files a credits file step leaves in the marker folder, by kind: a nuke's credits file put in
// place, an unnuke's set aside as given back, or removed.
struct StepCase {
  CreditFileStep::Kind kind;
  long double alice;
  std::string aliceAfter;
  std::set<std::string> markerAfter;
};
const std::vector<StepCase> kStepCases{
    {CreditFileStep::Kind::kPutInPlace, -10, "90.5", {".creds"}},
    {CreditFileStep::Kind::kSetAside, 10, "110.5", {".creds.refunded"}},
    {CreditFileStep::Kind::kRemove, 10, "110.5", {}},
};

// The marker folder's files and the step of the case: a nuke's credits file written aside, the
// credits file of the others.
CreditFileStep stepOf(const testsite::TemporaryFolder& folder, CreditFileStep::Kind kind) {
  if (kind == CreditFileStep::Kind::kPutInPlace) {
    folder.write("marker/.creds.pending", "1\r\nalice|G|1\r\n");
    return {kind, folder.path("marker/.creds"), folder.path("marker/.creds.pending")};
  }
  folder.write("marker/.creds", "1\r\nalice|G|1\r\n");
  if (kind == CreditFileStep::Kind::kSetAside) return {kind, folder.path("marker/.creds.refunded"), folder.path("marker/.creds")};
  return {kind, folder.path("marker/.creds"), ""};
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A change killed at each point between its steps: the next change of credits by any program (here the
// upload checker's) finishes it, once, with its step, and makes its own.
TEST(CreditJournal, AChangeKilledAtAnyPointIsFinishedOnceByTheNextChange) {
  for (const StepCase& c : kStepCases) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(point);
      testsite::TemporaryFolder folder("credit-journal");
      const std::string users = folder.path("users.txt");
      folder.write("users.txt", userLine("alice", "100.5") + userLine("bob", "20"));
      const CreditFileStep step = stepOf(folder, c.kind);
      ASSERT_TRUE(killedAt(point, [&] { changeUserCreditsWith(users, {{"alice", c.alice}}, CreditText::kShortest, step); }));
      EXPECT_TRUE(folder.exists(".users.txt.journal"));

      ASSERT_TRUE(adjustUserCredits(users, "bob", 1024 * 1024, 1, true));
      EXPECT_EQ(folder.read("users.txt"), userLine("alice", c.aliceAfter) + userLine("bob", "21.00"));
      EXPECT_FALSE(folder.exists(".users.txt.journal"));
      EXPECT_EQ(namesIn(folder.path("marker")), c.markerAfter);
      // Nothing of the killed run is left beside the user file.
      EXPECT_EQ(namesIn(folder.root()), (std::set<std::string>{"users.txt", "marker"}));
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

// The server saves its user file as servers do, without our lock: a new file renamed into place. It
// read the file as `read`, and saves it with carol given 500 and alice's credits as `alice` (none: as
// read).
void serverSaves(const testsite::TemporaryFolder& folder, const std::string& read, const std::string& alice) {
  std::string saved;
  for (const std::string& line : splitUserLines(read)) {
    const std::string user = userNameOf(line);
    std::string credits = userField(line, kUserCreditsField);
    if (user == "carol") credits = "500";
    if (user == "alice" && !alice.empty()) credits = alice;
    saved += userLine(user, credits);
  }
  folder.write("server-copy", saved);
  std::filesystem::rename(folder.path("server-copy"), folder.path("users.txt"));
}

// A change killed before or after its new user file went into place, then the user file saved by the
// server: the next change makes the killed one exactly when it was not in place, on the values the file
// holds then, so whatever the server changed is kept, and never makes it twice.
TEST(CreditJournal, AChangeIsMadeOnceWhateverTheServerSavedMeanwhile) {
  struct Case {
    const char* what;
    const char* point;  // where the change (alice charged 10, her credits file put in place) was killed
    bool olderCopy;     // the server saves what it read before the change
    std::string serverAlice, aliceAfter;
  };
  const std::vector<Case> cases{
      {"in place, carol changed", "credits in place", false, "", "90.5"},
      {"in place, alice changed", "credits in place", false, "80", "80"},
      // The server's own save from an older copy loses the change, as it would after a run that was
      // not killed; the journal does not make it again.
      {"in place, saved from an older copy", "credits in place", true, "", "100.5"},
      {"not in place, carol changed", "credit step made", false, "", "90.5"},
      {"not in place, alice changed", "credit journal written", false, "50", "40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsite::TemporaryFolder folder("credit-journal");
    const std::string users = folder.path("users.txt");
    const std::string before = userLine("alice", "100.5") + userLine("bob", "20") + userLine("carol", "1");
    folder.write("users.txt", before);
    const CreditFileStep step = stepOf(folder, CreditFileStep::Kind::kPutInPlace);
    ASSERT_TRUE(killedAt(c.point, [&] { changeUserCreditsWith(users, {{"alice", -10}}, CreditText::kShortest, step); }));
    serverSaves(folder, c.olderCopy ? before : folder.read("users.txt"), c.serverAlice);

    ASSERT_TRUE(adjustUserCredits(users, "bob", 1024 * 1024, 1, true));
    EXPECT_EQ(folder.read("users.txt"), userLine("alice", c.aliceAfter) + userLine("bob", "21.00") + userLine("carol", "500"));
    EXPECT_EQ(namesIn(folder.path("marker")), (std::set<std::string>{".creds"}));
    EXPECT_EQ(namesIn(folder.root()), (std::set<std::string>{"users.txt", "marker"}));
  }
}

// Settling a killed change, killed itself at any point between its writes: the next change settles
// it, once.
TEST(CreditJournal, ASettlingKilledAtAnyPointIsFinishedOnceByTheNextChange) {
  for (const char* point : {"settling step made", "settling journal written", "settling copy removed", "settled credits in place"}) {
    SCOPED_TRACE(point);
    testsite::TemporaryFolder folder("credit-journal");
    const std::string users = folder.path("users.txt");
    folder.write("users.txt", userLine("alice", "100.5") + userLine("bob", "20"));
    const CreditFileStep step = stepOf(folder, CreditFileStep::Kind::kPutInPlace);
    ASSERT_TRUE(killedAt("credit journal written",
                         [&] { changeUserCreditsWith(users, {{"alice", -10}}, CreditText::kShortest, step); }));
    ASSERT_TRUE(killedAt(point, [&] { settleCreditJournal(users); }));

    ASSERT_TRUE(adjustUserCredits(users, "bob", 1024 * 1024, 1, true));
    EXPECT_EQ(folder.read("users.txt"), userLine("alice", "90.5") + userLine("bob", "21.00"));
    EXPECT_EQ(namesIn(folder.path("marker")), (std::set<std::string>{".creds"}));
    // The copies of both killed runs go with the next site command's change.
    ASSERT_TRUE(changeUserCredits(users, {{"bob", 1}}, CreditText::kShortest));
    EXPECT_EQ(namesIn(folder.root()), (std::set<std::string>{"users.txt", "marker"}));
  }
}

// An unnuke's credits file set aside as given back by a change that can then no longer be made (the
// server raised the user's credits to the most a change may reach): it records the credits again.
TEST(CreditJournal, ACreditsFileSetAsideForAChangeNotMadeComesBack) {
  testsite::TemporaryFolder folder("credit-journal");
  const std::string users = folder.path("users.txt");
  folder.write("users.txt", userLine("alice", "100.5"));
  const CreditFileStep step = stepOf(folder, CreditFileStep::Kind::kSetAside);
  ASSERT_TRUE(killedAt("credit step made", [&] { changeUserCreditsWith(users, {{"alice", 10}}, CreditText::kShortest, step); }));
  ASSERT_EQ(namesIn(folder.path("marker")), (std::set<std::string>{".creds.refunded"}));
  serverSaves(folder, folder.read("users.txt"), "999999999999999");
  EXPECT_TRUE(settleCreditJournal(users));
  EXPECT_EQ(folder.read("users.txt"), userLine("alice", "999999999999999"));
  EXPECT_EQ(namesIn(folder.path("marker")), (std::set<std::string>{".creds"}));
  EXPECT_FALSE(folder.exists(".users.txt.journal"));
}

// The copies that killed writers of the journal left go with the user file's at the next change of a
// site command, and only those whose writer is gone.
TEST(CreditJournal, CopiesOfTheJournalThatKilledWritersLeftGo) {
  testsite::TemporaryFolder folder("credit-journal");
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string users = folder.path("users.txt");
  folder.write("users.txt", userLine("alice", "100.5"));
  const std::string gone[] = {testsite::temporaryCopyName(".users.txt.journal", ended),
                              testsite::temporaryCopyName("users.txt", ended)};
  const std::string kept = testsite::temporaryCopyName(".users.txt.journal", ::getpid());
  for (const std::string& name : gone) folder.write(name, "half");
  folder.write(kept, "being written");
  ASSERT_TRUE(changeUserCredits(users, {{"alice", 1}}, CreditText::kShortest));
  EXPECT_EQ(namesIn(folder.root()), (std::set<std::string>{"users.txt", kept}));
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

// The server saves its user file while a change is in progress (a new file renamed into place without
// our lock: the change's lock stays on the file it replaced), and a check's change comes right then.
// The check finds the journal of a run that is still at work, not of a killed one: it waits for that
// run to finish rather than settle its change under it. The first run makes its change and says so,
// its credits file in place; the check's change is made after it.
const testsite::TemporaryFolder* savedFolder = nullptr;
pid_t checkRun = -1;
void serverSavesAndACheckComes(const char* point) {
  if (std::string(point) != "credit journal written" || checkRun >= 0) return;
  serverSaves(*savedFolder, savedFolder->read("users.txt"), "");
  checkRun = ::fork();
  if (checkRun == 0) {
    // Another program holds none of this run's files open (nor their locks).
    constexpr int kInheritedDescriptors = 1024;
    for (int descriptor = 3; descriptor < kInheritedDescriptors; ++descriptor) ::close(descriptor);
    ::_exit(adjustUserCredits(savedFolder->path("users.txt"), "bob", 1024 * 1024, 1, true) ? 0 : 1);
  }
  // Time for the check to meet the journal while this run is still at work.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(CreditJournal, AChangeStillAtWorkWhenTheServerSavesIsNotSettledByAnotherRun) {
  testsite::TemporaryFolder folder("credit-journal");
  savedFolder = &folder;
  folder.write("users.txt", userLine("alice", "100.5") + userLine("bob", "20") + userLine("carol", "1"));
  const CreditFileStep step = stepOf(folder, CreditFileStep::Kind::kPutInPlace);
  setKillPointHook(&serverSavesAndACheckComes);
  const bool made = changeUserCreditsWith(folder.path("users.txt"), {{"alice", -10}}, CreditText::kShortest, step);
  setKillPointHook(nullptr);
  ASSERT_GT(checkRun, 0);
  int status = 0;
  ::waitpid(checkRun, &status, 0);
  checkRun = -1;
  EXPECT_TRUE(made);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> lines = splitUserLines(folder.read("users.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(userField(lines[0], kUserCreditsField), "90.5");
  EXPECT_EQ(userField(lines[1], kUserCreditsField), "21.00");
  EXPECT_EQ(namesIn(folder.path("marker")), (std::set<std::string>{".creds"}));
  EXPECT_FALSE(folder.exists(".users.txt.journal"));
}
