/*
 * Tests the credit and dupe-row code against real files in a temporary folder: adjustUserCredits
 * on user files built by userLine, factorFromRatio on ratio texts, and removeDupeFileRow on a
 * database made for each test. Forked processes check that no concurrent credit change is lost. A
 * second connection holding the database checks that a row left behind is reported on the message
 * sink and in error.log.
 */
#include "upload_check/user_credits.h"
#include "tests/support/temporary_folder.h"

#include "platform/database.h"
#include "platform/message_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Sizes are in bytes; one MiB at factor 1 moves credits by exactly 1.00.
constexpr std::uint64_t kMegabyte = 1024 * 1024;

// A server user file line: `fieldCount` fields, the name first, the credits in field 15 and filler
// text in the others, so that a change to any field but 15 shows.
std::string userLine(const std::string& name, const std::string& credits, int fieldCount = 20) {
  // Field 0 is the name, and the loop adds fields 1 to fieldCount - 1, so a line of 15 fields ends
  // at field 14 and has no credits field.
  std::string line = name;
  for (int field = 1; field < fieldCount; ++field) {
    line += ":" + (field == 15 ? credits : "f" + std::to_string(field));
  }
  return line;
}

// Each test gets its own temporary folder, and users.dat and Tolmar.mdb are paths within it.
class UserCreditsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }
  void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }
  std::string read(const std::string& name) const { return folder_.read(name); }

  testsite::TemporaryFolder folder_{"user-credits-test"};
};

TEST_F(UserCreditsTest, ChangesFieldFifteenOfEveryLineOfTheUser) {
  struct Case {
    std::string name;
    std::string before;
    std::string user;
    std::uint64_t size;
    std::int16_t factor;
    bool add;
    std::string after;
  };
  const std::string other = userLine("other", "55.00");
  // Each case compares the whole file, so line ends and other users' lines are checked as well as
  // the credits. In the 2^50-byte case the byte count times 32767 passes 64 bits, yet 2^30 MiB
  // times 32767 gives exactly 35183298347008.00 taken from 0.
  const std::vector<Case> cases{
      {"one MiB at factor 3 taken from 12.50", other + "\r\n" + userLine("joe", "12.50") + "\r\n", "joe", kMegabyte, 3,
       false, other + "\r\n" + userLine("joe", "9.50") + "\r\n"},
      {"line of exactly 16 fields", userLine("joe", "12.50", 16) + "\r\n", "joe", kMegabyte, 3, false,
       userLine("joe", "9.50", 16) + "\r\n"},
      {"two lines of the user in other letter case", userLine("JOE", "10.00") + "\r\n" + other + "\r\n" +
                                                         userLine("Joe", "20.00") + "\r\n",
       "jOe", kMegabyte, 1, false,
       userLine("JOE", "9.00") + "\r\n" + other + "\r\n" + userLine("Joe", "19.00") + "\r\n"},
      {"1000 MiB at factor 3 is 3000 exactly", userLine("joe", "5000.00") + "\r\n", "joe", 1000 * kMegabyte, 3, false,
       userLine("joe", "2000.00") + "\r\n"},
      {"credits below zero get a leading minus", userLine("joe", "1.00") + "\r\n", "joe", 2 * kMegabyte, 1, false,
       userLine("joe", "-1.00") + "\r\n"},
      {"empty lines vanish and LF lines end in CR LF", "\n" + other + "\n\n\r\n" + userLine("joe", "1.00"), "joe",
       kMegabyte, 1, true, other + "\r\n" + userLine("joe", "2.00") + "\r\n"},
      {"amount rounded to hundredths before it is taken (0.125 MB counts as 0.13)", userLine("joe", "1.00") + "\r\n",
       "joe", kMegabyte / 8, 1, false, userLine("joe", "0.87") + "\r\n"},
      {"credits that are no number count as 0", userLine("joe", "none") + "\r\n", "joe", kMegabyte, 3, false,
       userLine("joe", "-3.00") + "\r\n"},
      {"factor 0 rewrites the credits with two decimals", userLine("joe", "12.5") + "\r\n", "joe", kMegabyte, 0, false,
       userLine("joe", "12.50") + "\r\n"},
      {"size times factor beyond 64 bits stays exact", userLine("joe", "0") + "\r\n", "joe", std::uint64_t{1} << 50,
       32767, false, userLine("joe", "-35183298347008.00") + "\r\n"},
      {"negative factor", userLine("joe", "0.00") + "\r\n", "joe", kMegabyte, -2, false,
       userLine("joe", "2.00") + "\r\n"},
      {"no line of the user: only line ends change", other + "\n", "nobody", kMegabyte, 3, false, other + "\r\n"},
  };
  // The file is rewritten from `before` for each case, so no case starts from another's result.
  for (const Case& testCase : cases) {
    write("users.dat", testCase.before);
    EXPECT_TRUE(brenvik::adjustUserCredits(path("users.dat"), testCase.user, testCase.size, testCase.factor,
                                           testCase.add))
        << testCase.name;
    EXPECT_EQ(read("users.dat"), testCase.after) << testCase.name;
  }
}

// The second line of the user, in other letter case, has only 15 fields: the whole change is
// refused, so even the first line keeps 12.50, and the blank line and LF ending stay.
TEST_F(UserCreditsTest, UserLineWithoutCreditsFieldLeavesTheFileAsItWas) {
  const std::string before = userLine("joe", "12.50") + "\r\n\r\n" + userLine("JOE", "3.00", 15) + "\n";
  write("users.dat", before);
  EXPECT_FALSE(brenvik::adjustUserCredits(path("users.dat"), "joe", kMegabyte, 3, false));
  EXPECT_EQ(read("users.dat"), before);
}

// True without a file: there is nothing to change, and no file is created.
TEST_F(UserCreditsTest, MissingUserFileIsLeftMissing) {
  EXPECT_TRUE(brenvik::adjustUserCredits(path("users.dat"), "joe", kMegabyte, 3, false));
  EXPECT_FALSE(stdfs::exists(path("users.dat")));
}

// Runs are separate processes: each must see the file as the previous one left it.
TEST_F(UserCreditsTest, ConcurrentRunsLoseNoChange) {
  // Each of the 6 runs takes 25 times 1 MiB at factor 1 from its own user's 100.00, so every line
  // ends at 75.00 only if no rewrite lost another run's change.
  constexpr int kRuns = 6;
  constexpr int kChangesPerRun = 25;
  std::string before;
  for (int run = 0; run < kRuns; ++run) before += userLine("user" + std::to_string(run), "100.00") + "\r\n";
  write("users.dat", before);

  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    // fork gives separate processes, so the user file's lock must hold between processes and not
    // only between threads.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A child leaves by _exit, which runs no destructors or exit handlers of its copy of the test
    // process, and reports only through its exit status.
    if (child == 0) {
      bool ok = true;
      for (int change = 0; change < kChangesPerRun; ++change) {
        // The name is upper-cased against lower-case lines, so matching that ignores case is
        // tested under contention too; ok stays false after any refused change.
        ok = brenvik::adjustUserCredits(path("users.dat"), "USER" + std::to_string(run), kMegabyte, 1, false) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  // Every child must exit normally with status 0, that is, with all 25 of its changes taken.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string expected;
  for (int run = 0; run < kRuns; ++run) expected += userLine("user" + std::to_string(run), "75.00") + "\r\n";
  EXPECT_EQ(read("users.dat"), expected);
}

TEST(FactorFromRatio, ReadsTheNumberFromTheThirdCharacter) {
  struct Case {
    std::string ratio;
    std::optional<std::int16_t> factor;
  };
  // A number stops at the first non-digit, so "1:3.7" gives 3; "12" and "1:" have nothing from the
  // third character on and give 0.
  const std::vector<Case> cases{
      {"1:3", 3},          {"1:10", 10},       {"1:0", 0},          {"unlimited", std::nullopt},
      {"UnLimited", std::nullopt},              {"", 0},             {"1:", 0},
      {"1:x", 0},          {"1:3.7", 3},       {"1:32767", 32767},  {"1:99999", std::nullopt},
      {"12", 0},           {"1:-2", -2},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(brenvik::factorFromRatio(testCase.ratio), testCase.factor) << '"' << testCase.ratio << '"';
  }
}

class RemoveDupeFileRowTest : public UserCreditsTest {
 protected:
  // The site database is looked for in the test's own folder.
  void SetUp() override { context_.config.tolmarPath = folder_.root(); }
  brenvik::RunContext context_;
};

TEST_F(RemoveDupeFileRowTest, DeletesTheRowsOfExactlyThatNameInAnyLetterCase) {
  ASSERT_TRUE(platform::createDatabase(path("Tolmar.mdb")));
  {
    auto database = platform::Database::open(path("Tolmar.mdb"));
    ASSERT_TRUE(database);
    // Names that differ by a letter, a suffix or a doubled apostrophe must stay; only the rows
    // that differ from the removed name in letter case alone go.
    for (const char* name : {"Don't.Stop-GRP.zip", "Dont.Stop-GRP.zip", "DON'T.STOP-GRP.ZIP", "Don't.Stop-GRP.zip-bad",
                             "Don''t.Stop-GRP.zip"}) {
      ASSERT_TRUE(database->execute("INSERT INTO dupelistfile (fileName, fileOwner) VALUES (?, 'joe')",
                                    {std::string(name)}));
    }
  }
  // The apostrophe goes in as a bound value of the statement, not as quoted text.
  brenvik::removeDupeFileRow(context_, "don't.stop-grp.zip");

  auto database = platform::Database::open(path("Tolmar.mdb"));
  ASSERT_TRUE(database);
  auto rows = database->query("SELECT fileName FROM dupelistfile ORDER BY fileID");
  ASSERT_TRUE(rows);
  std::vector<std::string> left;
  for (const auto& row : *rows) left.push_back(row[0].value_or(""));
  // Ordering by fileID shows the kept rows in their insert order.
  EXPECT_EQ(left, (std::vector<std::string>{"Dont.Stop-GRP.zip", "Don't.Stop-GRP.zip-bad", "Don''t.Stop-GRP.zip"}));
}

// Another program holding the site database past the wait, at the open or at the delete: the row
// stays, and the operator reads which one on stderr and in error.log, with the busy text.
TEST(RemoveDupeFileRow, ADatabaseHeldPastTheWaitIsReportedNamingTheRowLeft) {
  struct Case {
    const char* name;
    const char* journalMode;  // in the rollback journal a writer keeps even the open out
    const char* holdingStatement;
    int number;
  } cases[] = {
      {"held at the delete", "WAL", "BEGIN IMMEDIATE", 5},
      {"held at the open", "DELETE", "BEGIN EXCLUSIVE", 3024},
  };
  // The held delete expects the number the database itself gave; the held open expects
  // kDatabaseOpenErrorNumber.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsite::TemporaryFolder folder{"remove-dupe-row"};
    // The working folder is the test folder, from which error.log is read below.
    testsite::WorkingFolder here{folder.root()};
    ASSERT_TRUE(platform::createDatabase(folder.path("Tolmar.mdb")));
    auto holder = platform::Database::open(folder.path("Tolmar.mdb"));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->execute("INSERT INTO dupelistfile (fileName, fileOwner) VALUES ('bad.zip', 'alice')"));
    ASSERT_TRUE(holder->query(std::string("PRAGMA journal_mode=") + c.journalMode));
    // The transaction opens here, and the insert into alerts after it makes the holder a writer
    // that keeps the lock through the whole check.
    ASSERT_TRUE(holder->execute(c.holdingStatement));
    ASSERT_TRUE(holder->execute("INSERT INTO alerts (alertNum) VALUES (1)"));

    platform::CollectingMessageSink messages;
    brenvik::RunContext context;
    context.config.tolmarPath = folder.root();
    context.services.messages = &messages;
    // A 50 ms wait keeps the test short, and the expected text names that wait.
    context.services.databaseBusyWait = std::chrono::milliseconds(50);
    context.filePath = "/site/ftp/apps/Rel-GRP/bad.zip";
    brenvik::removeDupeFileRow(context, "bad.zip");

    const std::string text = "The database file '" + folder.path("Tolmar.mdb") +
                             "' is busy: another program held it locked for more than 50 ms. "
                             "Not done: DELETE FROM dupelistfile WHERE fileName = 'bad.zip'";
    EXPECT_EQ(messages.messages, std::vector<std::string>{"Brenvik: " + text});
    const std::string log = folder.read("error.log");
    EXPECT_EQ(log.rfind("ID: removeDupeFileRow\r\nDate: ", 0), 0u) << log;
    // The error.log entry names the run's filePath, the expected number, and the same text the
    // message sink showed.
    EXPECT_NE(log.find("\r\nFile: /site/ftp/apps/Rel-GRP/bad.zip\r\nError nummber : " + std::to_string(c.number) +
                       "\r\nError description : " + text + "\r\n-----\r\n\r\n"),
              std::string::npos)
        << log;
    // Rolling back the holder's transaction shows that bad.zip's row is still there: the delete
    // did not happen.
    ASSERT_TRUE(holder->execute("ROLLBACK"));
    auto left = holder->query("SELECT fileName FROM dupelistfile");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u);
  }
}

// Neither a throw nor a new database file follows from a missing Tolmar.mdb.
TEST_F(RemoveDupeFileRowTest, MissingDatabaseIsPassedOverAndNotCreated) {
  EXPECT_NO_THROW(brenvik::removeDupeFileRow(context_, "a.zip"));
  EXPECT_FALSE(stdfs::exists(path("Tolmar.mdb")));
}

}  // namespace
