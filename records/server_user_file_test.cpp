/*
 * Tests the user-file helpers and the credit changes made through them. The first group splits
 * text into lines, reads names, fields and groups, and reads the file, also through a link. The
 * later groups write a user file into a fresh temporary folder, run changeUserCredits,
 * changeUserCreditsWith or adjustUserCredits on it, and compare the bytes or credit fields that
 * remain. The thread tests run changes in parallel and check the final totals, so a lost change
 * shows up as a wrong sum.
 */
#include "records/server_user_file.h"

#include "platform/formatting.h"

#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace records;

TEST(ServerUserFile, LinesTakeLfOrCrLfAndDropEmptyOnes) {
  // Both CR LF and a lone LF end a line, the empty line between "a:1" and "b:2" is dropped, and
  // "c:3" counts although nothing ends it.
  EXPECT_EQ(splitUserLines("a:1\r\n\r\nb:2\nc:3"), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  EXPECT_TRUE(splitUserLines("").empty());
}

TEST(ServerUserFile, FieldsNamesAndGroups) {
  // Colon-separated fields counted from 0: the name is field 0, the ratio field here reads "1" and
  // the credits are field 15, "1500.25".
  const std::string line = "Bob:pw:x:y:z:w:v:1:3:GRP:q:r:s:t:u:1500.25";
  EXPECT_EQ(userNameOf(line), "Bob");
  // A line with no colon gives an empty name.
  EXPECT_EQ(userNameOf("no colon"), "");
  EXPECT_EQ(userField(line, kUserRatioField), "1");
  EXPECT_EQ(userField(line, kUserCreditsField), "1500.25");
  // Field 40 lies beyond this line's 16 fields, which gives an empty text rather than a failure.
  EXPECT_EQ(userField(line, 40), "");
  // The group match ignores case, but only the whole name matches: "GR" is no match for "GRP".
  EXPECT_TRUE(userLineInGroup(line, "grp"));
  EXPECT_FALSE(userLineInGroup(line, "GR"));
  EXPECT_EQ(findUserLine({"alice:1", line}, "BOB"), line);
  // The name must match whole: neither "bobby" nor "bo" is taken for "bob".
  EXPECT_EQ(findUserLine({"bobby:1", "bo:2"}, "bob"), std::nullopt);
}

TEST(ServerUserFile, ReadsTheFileOrNothing) {
  testsite::TemporaryFolder folder("user-file");
  // A missing file gives nullopt, which is distinct from an empty list of lines.
  EXPECT_EQ(readUserLines(folder.path("missing")), std::nullopt);
  folder.write("users", "a:1\r\nb:2\r\n");
  EXPECT_EQ(readUserLines(folder.path("users")), (std::vector<std::string>{"a:1", "b:2"}));
  // The administrator's link is read through; one that leads nowhere gives nothing.
  std::filesystem::create_symlink("users", folder.path("linked"));
  EXPECT_EQ(readUserLines(folder.path("linked")), (std::vector<std::string>{"a:1", "b:2"}));
  std::filesystem::create_symlink("missing", folder.path("dangling"));
  EXPECT_EQ(readUserLines(folder.path("dangling")), std::nullopt);
}

}  // namespace

namespace {

using namespace records;

// A user line of 20 fields with the credits in field 15 and filler elsewhere.
std::string creditLine(const std::string& name, const std::string& credits) {
  std::string line = name;
  // Fields 1 to 19 follow the name, so the line has 20 fields, for example
  // "joe:f1:...:f14:100:f16:...:f19" for credits "100".
  for (int field = 1; field < 20; ++field) line += ":" + (field == 15 ? credits : "f" + std::to_string(field));
  return line;
}

// Each test gets its own temporary folder, and file() names "users.txt" inside it.
class ChangeUserCreditsTest : public ::testing::Test {
 protected:
  std::string file() const { return folder_.path("users.txt"); }
  testsite::TemporaryFolder folder_{"credit-change"};
};

TEST_F(ChangeUserCreditsTest, ShortestTextChangesOnlyTheNamedUsers) {
  struct Case {
    std::string name, before;
    std::vector<CreditChange> changes;
    std::string after;
  };
  // Worked results in the shortest form: "10.00" less 2.5 is "7.5", "3" plus 1 is "4", and 100.5
  // less 47.68 is "52.82". "12.5abc" is read as its leading number 12.5, and an empty field as 0,
  // so ann ends at -1. "bob" named twice takes 10 - 1 - 2 = 7. A line starting with ":" has an
  // empty name, and an empty name in a change is not matched to it.
  const std::vector<Case> cases{
      {"names in any case; carol copied as she was",
       creditLine("BOB", "10.00") + "\r\n" + creditLine("carol", "7.50") + "\r\n" + creditLine("Alice", "3") + "\r\n",
       {{"bob", -2.5L}, {"alice", 1}},
       creditLine("BOB", "7.5") + "\r\n" + creditLine("carol", "7.50") + "\r\n" + creditLine("Alice", "4") + "\r\n"},
      {"100.5 less 2 x 23.84", creditLine("joe", "100.5") + "\r\n", {{"joe", -47.68L}}, creditLine("joe", "52.82") + "\r\n"},
      {"100.5 plus 2 x 23.84", creditLine("joe", "100.5") + "\r\n", {{"joe", 47.68L}}, creditLine("joe", "148.18") + "\r\n"},
      {"12.5abc read as 12.5, empty as 0",
       creditLine("joe", "12.5abc") + "\r\n" + creditLine("ann", "") + "\r\n", {{"joe", 0}, {"ann", -1}},
       creditLine("joe", "12.5") + "\r\n" + creditLine("ann", "-1") + "\r\n"},
      {"nothing changed still rewrites in the shortest form", creditLine("joe", "100.00") + "\r\n", {{"joe", 0}},
       creditLine("joe", "100") + "\r\n"},
      {"a user named twice in other case is changed by both", creditLine("bob", "10") + "\r\n", {{"Bob", -1}, {"bob", -2}},
       creditLine("bob", "7") + "\r\n"},
      {"empty lines vanish, the last line gets CR LF; an absent user changes nothing",
       creditLine("a", "1") + "\n\n" + creditLine("b", "2"), {{"nobody", 5}, {"", 5}},
       creditLine("a", "1") + "\r\n" + creditLine("b", "2") + "\r\n"},
      {"a line without a name is no user's", ":" + creditLine("", "1").substr(1) + "\r\n", {{"", 5}},
       ":" + creditLine("", "1").substr(1) + "\r\n"},
  };
  for (const Case& c : cases) {
    folder_.write("users.txt", c.before);
    // Every case succeeds, even one that names no user in the file; the file is still rewritten
    // with CR LF endings.
    EXPECT_TRUE(changeUserCredits(file(), c.changes, CreditText::kShortest)) << c.name;
    EXPECT_EQ(folder_.read("users.txt"), c.after) << c.name;
  }
}

TEST_F(ChangeUserCreditsTest, UnreadableLineOfANamedUserLeavesTheFileByteForByte) {
  // alice's line has only 4 fields, so it has no credits field.
  const std::string before = creditLine("bob", "10") + "\n\n" + "alice:x:1:2\r\n";
  folder_.write("users.txt", before);
  // One unreadable named line refuses the whole change, so bob's change is not written either, and
  // the "\n\n" stays as it was.
  EXPECT_FALSE(changeUserCredits(file(), {{"bob", -1}, {"alice", -1}}, CreditText::kShortest));
  EXPECT_EQ(folder_.read("users.txt"), before);
  // A missing file counts as success, and no file is created for it.
  EXPECT_TRUE(changeUserCredits(folder_.path("missing.txt"), {{"bob", -1}}, CreditText::kShortest));
  EXPECT_FALSE(folder_.exists("missing.txt"));
}

// The upload checker and a nuke change the same file at once: they share one lock, so no change of
// either is lost.
TEST_F(ChangeUserCreditsTest, CheckerAndNukeChangesAtOnceLoseNothing) {
  // joe ends at 100 - 30 x 1 + 30 x 0.5 = 85, since each adjust with 1 MiB and ratio 1 takes 1
  // here. ann ends at 100 - 30 = 70.
  constexpr int kChanges = 30;
  folder_.write("users.txt", creditLine("joe", "100") + "\r\n" + creditLine("ann", "100") + "\r\n");
  std::thread checker([&] {
    for (int change = 0; change < kChanges; ++change) adjustUserCredits(file(), "joe", 1024 * 1024, 1, false);
  });
  std::thread nuke([&] {
    for (int change = 0; change < kChanges; ++change) {
      changeUserCredits(file(), {{"joe", 0.5L}, {"ann", -1}}, CreditText::kShortest);
    }
  });
  checker.join();
  nuke.join();
  const auto lines = readUserLines(file());
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 2u);
  // joe is compared as a number because his form depends on which writer went last: the adjust
  // writes two decimals and the change writes the shortest text.
  EXPECT_DOUBLE_EQ(static_cast<double>(platform::format::leadingNumber(userField((*lines)[0], kUserCreditsField))), 85.0);
  EXPECT_EQ(userField((*lines)[1], kUserCreditsField), "70");
}

// The administrator keeps the user file on another disk behind a link, and one program names the
// link while another names the file: every change goes into that file (its copy written and renamed
// beside it, its journal beside it), under the one lock, and the link stays a link. A link that leads
// nowhere changes nothing, is never taken for a missing file, and nothing is made.
TEST_F(ChangeUserCreditsTest, AUserFileBehindALinkIsChangedWhereItLeadsUnderOneLock) {
  // Three writers, through the link and through the target. joe ends at 100 - 20 + 20 x 0.5 = 90
  // and ann at 100 - 20 = 80. Each nuke change also removes one marker file.
  constexpr int kChanges = 20;
  folder_.write("disk/users.txt", creditLine("joe", "100") + "\r\n" + creditLine("ann", "100") + "\r\n");
  folder_.makeFolder("server");
  for (int change = 0; change < kChanges; ++change) folder_.write("marker/" + std::to_string(change), "1\r\n");
  std::filesystem::create_symlink("../disk/users.txt", folder_.path("server/users.txt"));
  const std::string link = folder_.path("server/users.txt"), target = folder_.path("disk/users.txt");
  std::thread checker([&] {
    for (int change = 0; change < kChanges; ++change) EXPECT_TRUE(adjustUserCredits(link, "joe", 1024 * 1024, 1, false));
  });
  std::thread nuke([&] {
    for (int change = 0; change < kChanges; ++change) {
      const CreditFileStep step{CreditFileStep::Kind::kRemove, folder_.path("marker/" + std::to_string(change)), ""};
      EXPECT_TRUE(changeUserCreditsWith(link, {{"ann", -1}}, CreditText::kShortest, step));
    }
  });
  std::thread direct([&] {
    for (int change = 0; change < kChanges; ++change) EXPECT_TRUE(changeUserCredits(target, {{"joe", 0.5L}}, CreditText::kShortest));
  });
  checker.join();
  nuke.join();
  direct.join();
  const auto lines = readUserLines(link);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_DOUBLE_EQ(static_cast<double>(platform::format::leadingNumber(userField((*lines)[0], kUserCreditsField))), 90.0);
  EXPECT_EQ(userField((*lines)[1], kUserCreditsField), "80");
  EXPECT_EQ(std::filesystem::read_symlink(link), "../disk/users.txt");
  // Every marker is gone, so each step ran along with its change.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path("marker")));
  EXPECT_EQ(creditJournalPath(link), folder_.path("disk/.users.txt.journal"));
  std::set<std::string> server, disk;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path("server"))) server.insert(entry.path().filename());
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path("disk"))) disk.insert(entry.path().filename());
  // After the changes no copy or journal is left beside the link or beside the target.
  EXPECT_EQ(server, std::set<std::string>{"users.txt"});
  EXPECT_EQ(disk, std::set<std::string>{"users.txt"});

  // The other disk gone: no change is made, not even the step of one.
  std::filesystem::remove_all(folder_.path("disk"));
  folder_.write("marker/left", "1\r\n");
  folder_.write("marker/.creds.pending", "1\r\n");
  EXPECT_FALSE(adjustUserCredits(link, "joe", 1024 * 1024, 1, false));
  EXPECT_FALSE(changeUserCredits(link, {{"joe", 1}}, CreditText::kShortest));
  EXPECT_FALSE(changeUserCreditsWith(link, {{"joe", 1}}, CreditText::kShortest,
                                     {CreditFileStep::Kind::kRemove, folder_.path("marker/left"), ""}));
  EXPECT_FALSE(changeUserCreditsWith(link, {{"joe", -1}}, CreditText::kShortest,
                                     {CreditFileStep::Kind::kPutInPlace, folder_.path("marker/.creds"),
                                      folder_.path("marker/.creds.pending")}));
  EXPECT_TRUE(folder_.exists("marker/left"));
  EXPECT_FALSE(folder_.exists("marker/.creds"));
  EXPECT_FALSE(folder_.exists("disk"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// One file is changed by both forms: the adjust with ratio 3 turns 12.50 into "9.50", and the
// change of 0.5 turns that into "10". "JOE" finds joe.
TEST_F(ChangeUserCreditsTest, BothTextFormsShareTheOneChange) {
  folder_.write("users.txt", creditLine("joe", "12.50") + "\r\n");
  EXPECT_TRUE(adjustUserCredits(file(), "JOE", 1024 * 1024, 3, false));
  EXPECT_EQ(folder_.read("users.txt"), creditLine("joe", "9.50") + "\r\n");
  EXPECT_TRUE(changeUserCredits(file(), {{"joe", 0.5L}}, CreditText::kShortest));
  EXPECT_EQ(folder_.read("users.txt"), creditLine("joe", "10") + "\r\n");
}

}  // namespace

namespace {

using namespace records;

// A value the file cannot hold as the number it is (infinite, or whole megabytes beyond what its
// text keeps) is refused like an unreadable line: the file stays as it was.
TEST_F(ChangeUserCreditsTest, CreditsBeyondWhatTheFileHoldsAreRefused) {
  // Each refused start value is tried in both text forms, together with a valid change for ann
  // that must not be written either.
  struct Case {
    const char* credits;
    long double change;
  };
  const std::vector<Case> refused = {
      {"1e5000", 1},                  // reads as infinity
      {"-1e5000", 1},
      {"999999999999999", 1},         // reaches kMostCredits
      {"-999999999999999", -1},
      {"6e680", -1},
      {"1", 1e15L},
  };
  for (const Case& c : refused) {
    for (CreditText form : {CreditText::kShortest, CreditText::kTwoDecimals}) {
      const std::string before = creditLine("joe", c.credits) + "\r\n" + creditLine("ann", "5") + "\r\n";
      folder_.write("users.txt", before);
      EXPECT_FALSE(changeUserCredits(file(), {{"joe", c.change}, {"ann", 1}}, form)) << c.credits;
      EXPECT_EQ(folder_.read("users.txt"), before) << c.credits;
    }
  }
  // 999999999999998 plus 1 is accepted. The adjust that follows takes 1 again and writes two
  // decimals, "999999999999998.00".
  folder_.write("users.txt", creditLine("joe", "999999999999998") + "\r\n");
  EXPECT_TRUE(changeUserCredits(file(), {{"joe", 1}}, CreditText::kShortest));
  EXPECT_EQ(folder_.read("users.txt"), creditLine("joe", "999999999999999") + "\r\n");
  EXPECT_TRUE(adjustUserCredits(file(), "joe", 1024 * 1024, 1, false));
  EXPECT_EQ(folder_.read("users.txt"), creditLine("joe", "999999999999998.00") + "\r\n");
}

// An upload check changes credits for every upload it refuses and reads no folder for copies on that
// road; a site command's change (NUKE, UNNUKE) removes the copy a killed rewrite left.
TEST_F(ChangeUserCreditsTest, OnlyASiteCommandsChangeSweepsAKilledRewritesCopy) {
  // The name a rewrite's copy would have for a process that has ended, standing for a copy that a
  // killed rewrite left behind.
  const std::string copy = testsite::temporaryCopyName("users.txt", testsite::endedProcessId());
  folder_.write(copy, "half");
  folder_.write("users.txt", creditLine("joe", "12.50") + "\r\n");
  // An upload check's adjust leaves the copy alone, and only the site command's change below
  // removes it.
  EXPECT_TRUE(adjustUserCredits(file(), "joe", 1024 * 1024, 3, false));
  EXPECT_TRUE(folder_.exists(copy)) << "the check's change swept";
  EXPECT_TRUE(changeUserCredits(file(), {{"joe", 0.5L}}, CreditText::kShortest));
  EXPECT_FALSE(folder_.exists(copy));
  EXPECT_EQ(folder_.read("users.txt"), creditLine("joe", "10") + "\r\n");
}

}  // namespace
