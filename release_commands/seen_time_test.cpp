/*
 * Checks SEEN and TIME through a site run fixture whose laston table holds one row per case, and
 * checks the weekly reset count on its own. The run's present moment is Monday 2026-12-14
 * 10:00:00, which fixes the expected elapsed times and the countdown. Removing Tolmar.mdb makes
 * the database look-up fail, and the fixture's message list counts the error boxes shown.
 */
#include "release_commands/seen_time.h"

#include "site_frame/site_helpers.h"
#include "tests/support/site_run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;

TEST(WeeklyReset, IsTheNextSundayOneSecondAfterMidnight) {
  struct Case {
    std::string now;
    long long seconds;
    std::string shown;  // as TIME writes it
  };
  // From Monday 10:00 the reset, Sunday 00:00:01, is 6 days less 10 hours plus 1 second ahead; on
  // a Sunday it is a week ahead, and Wednesday 28 February 2024 reaches Sunday 3 March in 4 days
  // across the leap day. The shown text drops seconds, so 2 seconds shows as empty.
  const std::vector<Case> cases = {
      {"2026-12-14 10:00:00", 6 * 86400 + 1 - 36000, "5 days, 14 hours, 0 minute"},  // Monday
      {"2026-12-19 12:00:00", 12 * 3600 + 1, "12 hours, 0 minute"},                 // Saturday
      {"2026-12-19 23:59:59", 2, ""},                                                 // the last day: tonight
      {"2026-12-13 00:00:00", 7 * 86400 + 1, "7 days, 0 hour, 0 minute"},            // Sunday: a week ahead
      {"2026-12-13 23:00:00", 6 * 86400 + 3601, "6 days, 1 hour, 0 minute"},
      {"2024-02-28 00:00:01", 4 * 86400, "4 days, 0 hour, 0 minute"},  // Wednesday, over a leap day
  };
  for (const auto& c : cases) {
    // A moment that does not parse stops the test instead of feeding a default date on.
    auto now = platform::format::parseDateTime(c.now);
    ASSERT_TRUE(now) << c.now;
    EXPECT_EQ(tolmar::secondsToWeeklyReset(*now), c.seconds) << c.now;
    EXPECT_EQ(tolmar::formatElapsedSeconds(c.seconds, 1), c.shown) << c.now;
  }
}

class SeenTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = fixture.database();
    struct Row {
      const char* user;
      const char* in;
      const char* out;
    };
    const Row rows[] = {
        {"alice", "2026-12-14 08:00:00", "2026-12-14 09:00:00"},  // logged out since
        {"bob", "2026-12-14 09:30:00", "2026-12-14 09:00:00"},    // logged in again
        {"carol", "2026-12-14 09:00:00", nullptr},                // never logged out
        {"dave", nullptr, "2026-12-10 10:00:00"},                 // only a logout
        {"erin", "2026-12-14 09:00:00", "2026-12-14 09:00:00"},   // the same moment
        {"ghost", "2026-12-14 08:00:00", "2026-12-14 09:00:00"},  // a stealth user
        {"frank", "2026-12-14 08:00:00", " "},                    // a blank logout
    };
    for (const auto& row : rows) {
      // A null pointer stores an empty DbValue, so carol has no logout and dave no login; frank's
      // logout is one blank, which SEEN trims to nothing.
      auto text = [](const char* value) -> platform::DbValue {
        return value ? platform::DbValue(std::string(value)) : platform::DbValue();
      };
      ASSERT_TRUE(database.execute("INSERT INTO laston (lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn, "
                                   "lastonOut) VALUES (?, 'G', ' ', 'd', ?, ?)",
                                   {std::string(row.user), text(row.in), text(row.out)}));
    }
  }
  testsite::SiteRunFixture fixture;
};

TEST_F(SeenTimeTest, SeenOutcomes) {
  struct Case {
    std::string command, answer;
  };
  // At 10:00 alice's 09:00 logout is 1h 0m ago, and the typed case of her name is kept although
  // the row is found regardless of it. bob logged in after his logout and erin at the same moment,
  // so only a strictly later logout counts; words after the name are ignored.
  const std::vector<Case> cases = {
      {"SEEN", " Syntax:  SITE SEEN <username>"},
      {"SEEN ALICE", " I last saw ALICE on Mon Dec 14 09:00:00 2026 (1h 0m ago)\r\n"},
      {"SEEN dave and more", " I last saw dave on Thu Dec 10 10:00:00 2026 (4d 0h ago)\r\n"},
      {"SEEN bob", " 'bob' is still online.\r\n"},
      {"SEEN erin", " 'erin' is still online.\r\n"},
      {"SEEN carol", " 'carol': no info about this user.\r\n"},
      {"SEEN frank", " 'frank': no info about this user.\r\n"},
      {"SEEN nobody", " 'nobody': Unknown user.\r\n"},
      {"SEEN GHOST", " No info available about this user.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixture.siteCommand(c.command), c.answer) << c.command;
  // None of these answers shows an error box.
  EXPECT_TRUE(fixture.messages.messages.empty());
}

TEST_F(SeenTimeTest, SeenOfAnUnreadableDatabaseSaysSo) {
  // Without the database file the look-up fails: the answer says so instead of calling the user
  // unknown, and one error box is shown.
  std::filesystem::remove(fixture.folder.path("Tolmar.mdb"));
  EXPECT_EQ(fixture.siteCommand("SEEN alice"), " 'alice': the last-on record could not be read.\r\n");
  EXPECT_EQ(fixture.messages.messages.size(), 1u);
}

TEST_F(SeenTimeTest, TimeBox) {
  const std::string top = " .--<<<  T I M E  >>>" + std::string(41, '-') + ".\r\n";
  // The 24-character date is padded to 44; the 26-character reset text is padded to 42.
  const std::string now = " | Current time: Mon Dec 14 10:00:00 2026" + std::string(20, ' ') + " |\r\n";
  const std::string blank = " |" + std::string(60, ' ') + "|\r\n";
  const std::string reset = " | Stats reset in: 5 days, 14 hours, 0 minute" + std::string(16, ' ') + " |\r\n";
  const std::string bottom = " `" + std::string(60, '-') + "'";
  SiteCaller bob;
  bob.user = "Bob";  // the row is found without regard to case
  // Bob logged in at 09:30, so at 10:00 he has been online 30 minutes.
  EXPECT_EQ(fixture.siteCommand("TIME", bob),
            top + now + " | Logged on at: Mon Dec 14 09:30:00 2026" + std::string(20, ' ') + " |\r\n" +
                " | Time Online : 30 m 0 s" + std::string(36, ' ') + " |\r\n" + blank + reset + bottom);
  // Without a row, or with a logout only, the caller's lines are left out.
  for (const char* user : {"nobody", "dave"}) {
    SiteCaller caller;
    caller.user = user;
    EXPECT_EQ(fixture.siteCommand("TIME", caller), top + now + blank + reset + bottom) << user;
  }
  // The database cannot be read: the box without the caller's lines, and the error box.
  std::filesystem::remove(fixture.folder.path("Tolmar.mdb"));
  EXPECT_EQ(fixture.siteCommand("TIME", bob), top + now + blank + reset + bottom);
  EXPECT_EQ(fixture.messages.messages.size(), 1u);
}

TEST_F(SeenTimeTest, GatesCompareLevelsAsNumbers) {
  SiteCaller caller;
  caller.level = "10";  // above 2, though "10" sorts before "2" as text
  // Level 10 is refused for both commands, which a text comparison with 2 would have let through.
  EXPECT_EQ(fixture.siteCommand("SEEN alice", caller), " You do not have access to this command.");
  EXPECT_EQ(fixture.siteCommand("TIME", caller), " You do not have access to this command.");
  // With timeAllowed off even the default caller gets the disabled answer.
  fixture.config.timeAllowed = false;
  EXPECT_EQ(fixture.siteCommand("TIME"), " This command has been disable.");
}

}  // namespace
