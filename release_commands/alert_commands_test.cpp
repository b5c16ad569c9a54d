/*
 * Tests the ALERT command through a site-run fixture. Each test sends command text as a caller and
 * then checks the reply and the alerts rows, which it reads straight from the fixture's database.
 * The default caller's rows are the ones read back as "alice". The tests cover numbering on add,
 * renumbering on delete, delete numbers that name nothing, database failures, and adds made at the
 * same moment from several threads.
 */
#include "release_commands/alert_commands.h"

#include "site_frame/database_statements.h"
#include "tests/support/site_run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::SiteCaller;

class AlertCommandsTest : public ::testing::Test {
 protected:
  // Prefixes "ALERT " so each test passes only the subcommand and its arguments; a default-built
  // SiteCaller is the user the tests read as "alice".
  std::string alert(const std::string& arguments, const SiteCaller& caller = {}) {
    return fixture.siteCommand("ALERT " + arguments, caller);
  }
  // The caller's alerts as "number wildcard" texts, in number order.
  std::vector<std::string> alertsOf(const std::string& user) {
    std::vector<std::string> alerts;
    // Ordering by number and then wildcard makes the comparison independent of the order rows sit
    // in the table.
    auto rows = fixture.database().query(
        "SELECT alertNum, alertWildcard FROM alerts WHERE alertUser = ? ORDER BY alertNum, alertWildcard", {user});
    for (const auto& row : *rows) alerts.push_back(tolmar::columnText(row, 0) + " " + tolmar::columnText(row, 1));
    return alerts;
  }
  testsite::SiteRunFixture fixture;
};

// Numbers are kept per user: alice's two adds get 1 and 2, while bob's first add gets 1. The
// subcommand matches in any case ("add"), and the wildcard keeps its letter case and its double
// blank.
TEST_F(AlertCommandsTest, AddNumbersAfterTheHighestAndKeepsTheWildcardAsTyped) {
  EXPECT_EQ(alert("ADD *-MYTH"), " Your alert have been added.\r\n");
  EXPECT_EQ(alert("add Some.Movie*  x264"), " Your alert have been added.\r\n");
  SiteCaller bob;
  bob.user = "bob";
  EXPECT_EQ(alert("ADD *bob*", bob), " Your alert have been added.\r\n");
  EXPECT_EQ(alertsOf("alice"), (std::vector<std::string>{"1 *-MYTH", "2 Some.Movie*  x264"}));
  EXPECT_EQ(alertsOf("bob"), (std::vector<std::string>{"1 *bob*"}));
  auto dates = fixture.database().query("SELECT alertDate FROM alerts WHERE alertUser = 'alice'");
  // The stored date comes from the fixture's clock, so it is a fixed text rather than the
  // wall-clock time.
  EXPECT_EQ(tolmar::columnText(dates->at(0), 0), "Mon Dec 14 10:00:00 2026");
}

// Twelve alerts push the numbers to two digits. "02" is read as number 2, and every later alert
// moves down by one, so w3 becomes 2 and w12 becomes 11.
TEST_F(AlertCommandsTest, DeleteClosesTheGap) {
  for (int n = 1; n <= 12; ++n) alert("ADD w" + std::to_string(n));
  EXPECT_EQ(alert("DEL 02"), " Your alert have been deleted.\r\n");
  std::vector<std::string> expected{"1 w1"};
  for (int n = 3; n <= 12; ++n) expected.push_back(std::to_string(n - 1) + " w" + std::to_string(n));
  EXPECT_EQ(alertsOf("alice"), expected);
}

TEST_F(AlertCommandsTest, DeleteOfANumberThatNamesNoAlertChangesNothing) {
  for (const char* wildcard : {"one", "two", "three"}) alert(std::string("ADD ") + wildcard);
  SiteCaller bob;
  bob.user = "bob";
  alert("ADD bobs", bob);
  struct Case {
    std::string number, answer;
  };
  // Zero, negative, fractional, past-the-end and overflowing numbers all get the "no alert"
  // answer, quoting the number as typed. Only a non-number or a missing number gets the syntax
  // line.
  const std::vector<Case> cases = {
      {"0", " You have no alert 0: nothing was deleted.\r\n"},
      {"-1", " You have no alert -1: nothing was deleted.\r\n"},
      {"1.5", " You have no alert 1.5: nothing was deleted.\r\n"},
      {"4", " You have no alert 4: nothing was deleted.\r\n"},
      {"99999999999", " You have no alert 99999999999: nothing was deleted.\r\n"},
      {"x", " Syntax:  SITE ALERT DEL #\r\n"},
      {"", " Syntax:  SITE ALERT DEL #\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alert(c.number.empty() ? "DEL" : "DEL " + c.number), c.answer) << c.number;
    // After every case, alice's three alerts are untouched.
    EXPECT_EQ(alertsOf("alice"), (std::vector<std::string>{"1 one", "2 two", "3 three"})) << c.number;
  }
  // Another user's alert is not the caller's.
  EXPECT_EQ(alert("DEL 1", bob), " Your alert have been deleted.\r\n");
  // Bob's "DEL 1" removed his own alert 1, while alice still has three, so a delete only touches
  // the caller's rows.
  EXPECT_EQ(alertsOf("alice").size(), 3u);
}

TEST_F(AlertCommandsTest, ADatabaseFailureIsAnsweredAsAFailure) {
  // Removing the database file makes the open fail for every subcommand.
  std::filesystem::remove(fixture.folder.path("Tolmar.mdb"));
  struct Case {
    std::string arguments, answer;
  };
  const std::vector<Case> cases = {
      {"ADD *-MYTH", " Your alert could not be added.\r\n"},
      {"DEL 1", " Your alert could not be deleted.\r\n"},
      {"PURGE", " Your alerts could not be deleted.\r\n"},
      {"SHOW", " Your alerts could not be read.\r\n"},
  };
  for (const auto& c : cases) {
    fixture.messages.messages.clear();
    EXPECT_EQ(alert(c.arguments), c.answer) << c.arguments;
    EXPECT_EQ(fixture.messages.messages.size(), 1u) << c.arguments;  // the open's error box
  }
  // The failed opens must not recreate the database file.
  EXPECT_FALSE(fixture.folder.exists("Tolmar.mdb"));

  // A database without the table: the statement fails, its box is shown, and nothing is claimed.
  ASSERT_TRUE(platform::createDatabase(fixture.folder.path("Tolmar.mdb")));
  // The created database already holds the alerts table, so dropping it makes the statement fail
  // rather than the open.
  fixture.database().execute("DROP TABLE alerts");
  fixture.messages.messages.clear();
  EXPECT_EQ(alert("ADD x"), " Your alert could not be added.\r\n");
  ASSERT_EQ(fixture.messages.messages.size(), 1u);
  // The error box carries the database's own error text.
  EXPECT_NE(fixture.messages.messages[0].find("no such table"), std::string::npos);
}

// Six threads each add five alerts for the same user. The numbers must come out as exactly 1 to
// 30, with no repeat and no gap.
TEST_F(AlertCommandsTest, AddsAtTheSameMomentTakeDifferentNumbers) {
  constexpr int kRuns = 6, kAddsPerRun = 5;
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] {
      for (int a = 0; a < kAddsPerRun; ++a) {
        SiteCaller caller;
        caller.eventId = "e" + std::to_string(r);
        // Each add builds its own SiteRun from the fixture and calls siteAlert directly, with a
        // per-thread event id.
        tolmar::SiteRun run = fixture.run("ALERT ADD w" + std::to_string(r) + "_" + std::to_string(a), caller);
        tolmar::siteAlert(run);
      }
    });
  }
  for (auto& run : runs) run.join();
  auto numbers = fixture.database().query("SELECT alertNum FROM alerts WHERE alertUser = 'alice' ORDER BY alertNum");
  ASSERT_EQ(numbers->size(), static_cast<std::size_t>(kRuns * kAddsPerRun));
  for (std::size_t i = 0; i < numbers->size(); ++i) EXPECT_EQ(tolmar::columnText((*numbers)[i], 0), std::to_string(i + 1));
}

}  // namespace
