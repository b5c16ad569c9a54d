/*
 * Tests the LASTON handler and dropReadMessages. Each case either writes msg.dat and calls
 * dropReadMessages directly, or runs the command through SiteRunFixture and then checks three
 * things: the reply, the laston rows read back by rows(), and the store's text. The laston helper
 * sends the command at a fixed clock unless a moment is passed, so every date in a row or list
 * line follows from that moment. The last test runs siteLaston on several threads while another
 * thread appends messages.
 */
#include "release_commands/login_tracker.h"

#include "site_frame/database_statements.h"
#include "site_frame/message_store.h"
#include "tests/support/site_run_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::SiteCaller;

// Sets only user, group and tagline; every other field keeps the SiteCaller default, as the list
// test needs for its eleven callers.
SiteCaller named(const std::string& user, const std::string& group, const std::string& tagline) {
  SiteCaller caller;
  caller.user = user;
  caller.group = group;
  caller.tagline = tagline;
  return caller;
}

TEST(DropReadMessages, DropsOnlyTheUsersReadRecords) {
  struct Case {
    std::string user, store, expected;
  };
  const std::vector<Case> cases = {
      // Read records of alice go; her unread ones, other case and other users stay, trimmed.
      {"alice",
       "d|0|alice|bob|read\r\n"
       "d|1|alice|bob|unread\r\n"
       "  d|0|Alice|bob|other case  \r\n"
       "d|0|bob|alice|bob's\n",
       "d|1|alice|bob|unread\r\n"
       "d|0|Alice|bob|other case\r\n"
       "d|0|bob|alice|bob's\r\n"},
      // A last line without its end is kept with one.
      {"alice", "x|0|alice|\r\nd|1|carol|bob|last", "d|1|carol|bob|last\r\n"},
      // An empty line inside stays an empty line.
      {"alice", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"alice", "d|0|alice|bob|only\r\n", ""},
      // The fields are compared as MSG compares them: bob's unread message to a user named "0" holds
      // "|0|bob|" and stays at bob's logout; the read one of user "0" goes at his own.
      {"bob", "d|1|0|bob|to zero\r\nd|0|bob|alice|read\r\n", "d|1|0|bob|to zero\r\n"},
      {"0", "d|0|0|bob|read by zero\r\nd|0|bob|0|read by bob\r\n", "d|0|bob|0|read by bob\r\n"},
  };
  testsite::TemporaryFolder folder("drop-read");
  for (const auto& c : cases) {
    folder.write("msg.dat", c.store);
    EXPECT_TRUE(tolmar::dropReadMessages(folder.path("msg.dat"), c.user)) << c.store;
    EXPECT_EQ(folder.read("msg.dat"), c.expected) << c.store;
  }
  // A missing store answers false and is not created by the attempt, as the next check proves.
  EXPECT_FALSE(tolmar::dropReadMessages(folder.path("missing.dat"), "alice"));
  EXPECT_FALSE(folder.exists("missing.dat"));
}

class LoginTrackerTest : public ::testing::Test {
 protected:
  // An empty argument string sends the bare LASTON, which is the listing. Any other string becomes
  // the second word, an event such as LOGIN or LOGOUT.
  std::string laston(const std::string& arguments, const SiteCaller& caller = {},
                     const std::string& now = "2026-12-14 10:00:00") {
    return fixture.siteCommand(arguments.empty() ? "LASTON" : "LASTON " + arguments, caller, now);
  }
  // The rows of laston as "user|group|tagline|date|in|out".
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    auto found = fixture.database().query(
        "SELECT lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn, lastonOut FROM laston ORDER BY lastonUser");
    for (const auto& row : *found) {
      std::string text;
      for (std::size_t column = 0; column < row.size(); ++column) {
        // A NULL column is printed as the word NULL, so a row made by a logout shows NULL in the
        // login column.
        text += (column ? "|" : "") + (row[column] ? *row[column] : std::string("NULL"));
      }
      texts.push_back(text);
    }
    return texts;
  }
  testsite::SiteRunFixture fixture;
};

TEST_F(LoginTrackerTest, LoginAndLogoutKeepOneRowPerUser) {
  SiteCaller alice;
  alice.tagline = "";
  EXPECT_EQ(laston("LOGOUT", alice, "2026-12-13 08:00:00"), "");
  // The row was made by a logout, so the login column is NULL. The empty tagline is stored as a
  // single blank, and the date column is the moment written out as weekday, month, day, time and
  // year.
  EXPECT_EQ(rows(), (std::vector<std::string>{"alice|Racers| |Sun Dec 13 08:00:00 2026|NULL|2026-12-13 08:00:00"}));
  alice.group = "Movers";
  alice.tagline = "hello there";
  // The second word matches in any letter case. A login overwrites group, tagline and login time,
  // but keeps the earlier logout time.
  EXPECT_EQ(laston("login", alice, "2026-12-14 09:30:05"), "");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "alice|Movers|hello there|Mon Dec 14 09:30:05 2026|2026-12-14 09:30:05|2026-12-13 08:00:00"}));
  // A logout changes only its moment; the same name in other case is the same user.
  SiteCaller upper = alice;
  upper.user = "ALICE";
  upper.group = "Other";
  EXPECT_EQ(laston("LOGOUT", upper, "2026-12-14 11:00:00"), "");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "alice|Movers|hello there|Mon Dec 14 09:30:05 2026|2026-12-14 09:30:05|2026-12-14 11:00:00"}));
  // Any other second word records nothing and answers nothing.
  EXPECT_EQ(laston("LOGON", alice, "2026-12-15 11:00:00"), "");
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(LoginTrackerTest, AStealthUserLeavesNoTrace) {
  fixture.folder.write("msg.dat", "d|0|Ghost|bob|read\r\n");
  SiteCaller ghost;
  ghost.user = "Ghost";  // listed as "ghost"
  laston("LOGIN", ghost);
  laston("LOGOUT", ghost);
  EXPECT_TRUE(rows().empty());
  // The stealth user's read record is still in the store, so a logout that records nothing also
  // prunes nothing.
  EXPECT_EQ(fixture.folder.read("msg.dat"), "d|0|Ghost|bob|read\r\n");
}

TEST_F(LoginTrackerTest, LogoutPrunesTheUsersReadMessages) {
  // The third line's blanks are trimmed in the rewrite, and the unread record of alice stays.
  fixture.folder.write("msg.dat", "d|0|alice|bob|read\r\nd|1|alice|bob|unread\r\n d|0|bob|alice|bobs \r\n");
  laston("LOGOUT");
  EXPECT_EQ(fixture.folder.read("msg.dat"), "d|1|alice|bob|unread\r\nd|0|bob|alice|bobs\r\n");
  // An empty store is left alone, a missing one stays missing.
  fixture.folder.write("msg.dat", "");
  laston("LOGOUT");
  EXPECT_EQ(fixture.folder.read("msg.dat"), "");
  std::filesystem::remove(fixture.folder.path("msg.dat"));
  laston("LOGOUT");
  EXPECT_FALSE(fixture.folder.exists("msg.dat"));
  // A missing store is not reported as an error: no message is shown.
  EXPECT_TRUE(fixture.messages.messages.empty());
}

TEST_F(LoginTrackerTest, GatesAndTheirOrder) {
  SiteCaller guest;
  guest.level = "3";
  // Above the level: the event is still recorded, and the refusal written.
  EXPECT_EQ(laston("LOGIN", guest), " You do not have access to this command.");
  // The refused login still made its row. Recording happens before the level check.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(laston("", guest), " You do not have access to this command.");
  // A level of "10" is above 2 as a number.
  guest.level = "10";
  // If levels were compared as text, "10" would sort below "2" and be let in.
  EXPECT_EQ(laston("", guest), " You do not have access to this command.");
  // Disabled: nothing is recorded, for the events too.
  fixture.config.lastonAllowed = false;
  SiteCaller bob;
  bob.user = "bob";
  EXPECT_EQ(laston("LOGIN", bob), " This command has been disable.");
  // The row count is unchanged from the guest's login, so bob's login left no row.
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(LoginTrackerTest, ListShowsTheTenLatestLogins) {
  // This row comes from a logout only, so it has no login time. The eleven logins all come later,
  // and it is not among the ten listed.
  EXPECT_EQ(laston("LOGOUT", named("early", "G", ""), "2026-12-01 07:00:00"), "");
  for (int n = 1; n <= 11; ++n) {
    SiteCaller caller = named("user" + std::to_string(n), "grp", "tag " + std::to_string(n));
    laston("LOGIN", caller, "2026-12-14 10:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ":00");
  }
  // user11 logs out after its login, so its line shows both times. The other lines show n/a for
  // the logout.
  laston("LOGOUT", named("user11", "grp", ""), "2026-12-14 12:00:00");
  std::string list = laston("");
  // The rows follow the header's last line (the whole box is checked end to end).
  const std::string headerEnd = " |----|------------|------------|------------------|----------|----------|\r\n";
  ASSERT_NE(list.find(headerEnd), std::string::npos);
  list = list.substr(list.find(headerEnd) + headerEnd.size());
  std::string expected =
      " | 01 | user11     | grp        | tag 11           | 10:11:00 | 12:00:00 |\r\n";
  // n runs 10 down to 2 while number runs 02 up to 10. With user11 first, user1 is the eleventh
  // login and is not listed. The padding keeps the name column at 10 characters: "user5" takes six
  // spaces, "user10" five.
  for (int n = 10, number = 2; n >= 2; --n, ++number) {
    expected += " | " + std::string(number < 10 ? "0" : "") + std::to_string(number) + " | user" + std::to_string(n) +
                std::string(n < 10 ? "      " : "     ") + "| grp        | tag " + std::to_string(n) +
                std::string(n < 10 ? "            " : "           ") + "| 10:" + (n < 10 ? "0" : "") +
                std::to_string(n) + ":00 | n/a      |\r\n";
  }
  // The closing line is " `", 71 dashes and "'", which is 74 characters, the same width as each
  // row.
  expected += " `" + std::string(71, '-') + "'\r\n";
  EXPECT_EQ(list, expected);
  // Every line of the list after the header, rows and closing line alike, is exactly 74 characters
  // before its CR LF.
  for (std::size_t start = 0, end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_EQ(end - start, 74u) << list.substr(start, end - start);
  }
}

TEST_F(LoginTrackerTest, ARowMadeByALogoutListsNoLogonTime) {
  laston("LOGOUT", {}, "2026-12-14 08:00:00");
  std::string list = laston("");
  // For this caller the list shows "no tagline", and n/a in the login column because the row came
  // from a logout.
  EXPECT_NE(list.find(" | 01 | alice      | Racers     | no tagline       | n/a      | 08:00:00 |\r\n"),
            std::string::npos)
      << list;
}

TEST_F(LoginTrackerTest, EmptyAndUnreadableLists) {
  std::string empty = laston("");
  const std::string tail = " |----|------------|------------|------------------|----------|----------|\r\n `" +
                           std::string(71, '-') + "'\r\n";
  ASSERT_GT(empty.size(), tail.size());
  // With no rows the list still ends with the header rule followed by the closing line.
  EXPECT_EQ(empty.substr(empty.size() - tail.size()), tail);
  std::filesystem::remove(fixture.folder.path("Tolmar.mdb"));
  // Without the database file the listing answers with a single line and no box.
  EXPECT_EQ(laston(""), " The last-on list could not be read.\r\n");
}

TEST_F(LoginTrackerTest, EventsOfOneUserAtOnceKeepOneRowAndEveryMessage) {
  constexpr int kEvents = 8, kMessages = 40;
  std::vector<std::thread> threads;
  for (int e = 0; e < kEvents; ++e) {
    // Odd threads log in and even threads log out, all as the default caller, and each run has its
    // own event id. One row at the end shows that simultaneous events never insert twice.
    threads.emplace_back([&, e] {
      SiteCaller caller;
      caller.eventId = "ev" + std::to_string(e);
      tolmar::SiteRun run = fixture.run(e % 2 ? "LASTON LOGIN" : "LASTON LOGOUT", caller);
      tolmar::siteLaston(run);
    });
  }
  // Meanwhile others send alice messages: every one must survive the logouts' rewrites.
  threads.emplace_back([&] {
    for (int m = 0; m < kMessages; ++m) {
      // These records are unread, so no logout may drop them. One can be lost only if a rewrite
      // copies the store while an append lands between its read and its rename.
      tolmar::appendMessageRecords(tolmar::kMessageStoreFile,
                                   {tolmar::unreadMessageRecord("d", "alice", "bob", "note " + std::to_string(m))});
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(rows().size(), 1u);
  std::string store = fixture.folder.read("msg.dat");
  for (int m = 0; m < kMessages; ++m) {
    EXPECT_NE(store.find("|note " + std::to_string(m) + "\r\n"), std::string::npos) << m;
  }
}

}  // namespace
