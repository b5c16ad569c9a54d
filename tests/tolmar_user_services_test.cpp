/*
 * Tests Tolmar's per-user SITE commands ALERT, LASTON, SEEN and TIME. Each test builds a fresh
 * TolmarSite, sends commands through siteCommand as a SiteCaller, and compares the exact reply
 * text, CR/LF endings included. Some tests first seed the laston table or tolmar/msg.dat directly.
 * Answers that depend on the clock are rebuilt from local time taken around the run, so they hold
 * whichever second the run lands on.
 */
#include "platform/database.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "site_frame/database_statements.h"
#include "site_frame/date_text.h"
#include "site_frame/site_helpers.h"
#include "tests/support/message_files.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::crlfLines;
using testsite::SiteCaller;
using testsite::TolmarSite;

// Only user and tagline are set; every other caller field keeps SiteCaller's default. The "no
// tagline" default is the text the LASTON listing later shows for gus.
SiteCaller named(const std::string& user, const std::string& tagline = "no tagline") {
  SiteCaller caller;
  caller.user = user;
  caller.tagline = tagline;
  return caller;
}

// The local moment `secondsAgo` before now, as the databases store moments.
std::string momentAgo(long long secondsAgo) {
  // localtime_r keeps this safe to call from any thread. The 19-character text puts the time of
  // day at offset 11, which storedTime relies on.
  std::time_t when = std::time(nullptr) - secondsAgo;
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// These banner lines head both the bare ALERT usage and every ALERT SHOW; crlfLines ends each one
// with CR/LF.
const std::vector<std::string> kAlertArt = {
    "        ._____________       ________________________________________",
    "        | _____   /   /     /   _     /   _      /____   ____/   ____/",
    "        /   __   /   /_____/    /____/    /_____/    /  /   /____   /",
    "        |_______/_________/_______  /    /          /__/   /_______/",
    " .-------------------------------- /____/ -----------------------------------.",
};
const std::string kAlertFooter = " `---------------------------------------------------------------------------'\r\n";

TEST(TolmarAlerts, AddShowDeletePurge) {
  TolmarSite site;
  std::vector<std::string> usage = kAlertArt;
  for (const char* line : {" | Receive alerts when incoming stuff match your needs.  USAGE:              |",
                           " | SITE ALERT SHOW                        - show your alerts                 |",
                           " | SITE ALERT ADD <wildcard>              - add an alert                     |",
                           " |  > Ex: SITE ADD *-MYTH  (will match all incoming MYTH releases)           |",
                           " | SITE ALERT DEL #                       - dele one alert                   |",
                           " | SITE ALERT PURGE                       - dele all alerts                  |",
                           " `---------------------------------------------------------------------------'"}) {
    usage.push_back(line);
  }
  // An unknown subcommand gives an empty reply, and no site-ALERT reply is left behind.
  EXPECT_EQ(site.siteCommand("ALERT"), crlfLines(usage));
  EXPECT_EQ(site.siteCommand("ALERT FOO"), "");
  EXPECT_FALSE(site.hasReply("site-ALERT"));

  // Wildcards are stored as typed, so the double space must come back unchanged in SHOW.
  for (const char* wildcard : {"*-MYTH", "Some.Show*  720p", "*x264*"}) {
    EXPECT_EQ(site.siteCommand(std::string("ALERT ADD ") + wildcard), " Your alert have been added.\r\n");
  }
  // Alerts belong to each user: bob's alert is missing from the default caller's SHOW and still
  // survives that caller's PURGE.
  EXPECT_EQ(site.siteCommand("ALERT ADD *bob*", named("bob")), " Your alert have been added.\r\n");
  EXPECT_EQ(site.siteCommand("ALERT ADD"), " Syntax:  SITE ALERT ADD <wildcard>\r\n");
  const std::string header = crlfLines(kAlertArt);
  EXPECT_EQ(site.siteCommand("alert show"),
            header + "<01> *-MYTH\r\n<02> Some.Show*  720p\r\n<03> *x264*\r\n" + kAlertFooter);

  // DEL takes the 1-based position shown by SHOW. After deleting 02, *x264* moves up to 02.
  EXPECT_EQ(site.siteCommand("ALERT DEL 2"), " Your alert have been deleted.\r\n");
  EXPECT_EQ(site.siteCommand("ALERT SHOW"), header + "<01> *-MYTH\r\n<02> *x264*\r\n" + kAlertFooter);
  // Position 0 matches no alert, so nothing is deleted; a non-numeric argument gets the syntax
  // line. Neither case changes the list.
  EXPECT_EQ(site.siteCommand("ALERT DEL 0"), " You have no alert 0: nothing was deleted.\r\n");
  EXPECT_EQ(site.siteCommand("ALERT DEL two"), " Syntax:  SITE ALERT DEL #\r\n");
  EXPECT_EQ(site.siteCommand("ALERT SHOW"), header + "<01> *-MYTH\r\n<02> *x264*\r\n" + kAlertFooter);

  EXPECT_EQ(site.siteCommand("ALERT PURGE"), " All your alerts have been deleted.\r\n");
  EXPECT_EQ(site.siteCommand("ALERT SHOW"), header + kAlertFooter);
  EXPECT_EQ(site.siteCommand("ALERT SHOW", named("bob")), header + "<01> *bob*\r\n" + kAlertFooter);
  EXPECT_EQ(site.lastRun().err, "");
}

TEST(TolmarAlerts, AMissingDatabaseIsAFailureNotASuccess) {
  TolmarSite site;
  // With the database file gone, ADD must report failure, name Tolmar.mdb on stderr, and still
  // exit with code 0.
  std::filesystem::remove(site.databasePath());
  EXPECT_EQ(site.siteCommand("ALERT ADD *-MYTH"), " Your alert could not be added.\r\n");
  EXPECT_NE(site.lastRun().err.find("Tolmar.mdb"), std::string::npos);
  EXPECT_EQ(site.lastRun().exitCode, 0);
}

const std::string kLastonHeader = crlfLines({
    "           .____      ____________________________________________",
    "           |    |    /____   /  _____/____   ____/  _    /   _    /",
    "           |    |___/_ __   /_____  /    /  /   /   /   /    /   / ",
    "           |    _\\    \\____/_______/    /__/   /_______/    /___/",
    " .-------- |__________ | ---------------------------- /____/ ------------.",
    " |  # / User       / Group      / Tagline          / LogOn    / LogOff   |",
    " |----|------------|------------|------------------|----------|----------|",
});
// 71 dashes fill the space between the backquote and the apostrophe, matching the header's width.
const std::string kLastonFooter = " `" + std::string(71, '-') + "'\r\n";

// The time of day of a column of the user's laston row ("n/a     " when empty).
std::string storedTime(const TolmarSite& site, const std::string& user, const std::string& column) {
  // substr(11) drops the date part and keeps HH:MM:SS, 8 characters. A missing row or empty column
  // gives "n/a     ", which is padded to the same width.
  auto rows = site.database().query("SELECT " + column + " FROM laston WHERE lastonUser = ?", {user});
  std::string moment = rows && !rows->empty() ? tolmar::columnText(rows->at(0), 0) : "";
  return moment.empty() ? "n/a     " : moment.substr(11);
}

TEST(TolmarLaston, LoginLogoutAndTheList) {
  TolmarSite site;
  // The second field of each line is a read flag. alice's LOGOUT must remove only her lines
  // flagged 0, keeping her unread line and other users' lines.
  site.write("tolmar/msg.dat", "Mon Dec 14 09:00:00 2026|0|alice|bob|read one\r\n"
                               "Mon Dec 14 09:00:00 2026|1|alice|bob|still unread\r\n"
                               "Mon Dec 14 09:00:00 2026|0|ghost|bob|ghost's read\r\n");
  EXPECT_EQ(site.siteCommand("LASTON LOGIN", named("alice", "")), "");
  EXPECT_FALSE(site.hasReply("site-LASTON"));
  EXPECT_EQ(site.siteCommand("LASTON LOGOUT", named("alice", "")), "");
  EXPECT_EQ(site.read("tolmar/msg.dat"), "Mon Dec 14 09:00:00 2026|1|alice|bob|still unread\r\n"
                                         "Mon Dec 14 09:00:00 2026|0|ghost|bob|ghost's read\r\n");
  // A stealth user (listed as "ghost") leaves no row and keeps the read messages.
  SiteCaller ghost = named("GHOST");
  // The upper-case GHOST is handled as the stealth user ghost: no laston row is made and ghost's
  // read message stays in the file.
  EXPECT_EQ(site.siteCommand("LASTON LOGIN", ghost), "");
  EXPECT_EQ(site.siteCommand("LASTON LOGOUT", ghost), "");
  EXPECT_NE(site.read("tolmar/msg.dat").find("ghost's read"), std::string::npos);
  // A first event that is a logout makes a row without a login.
  SiteCaller bob = named("bob", "the%20bob");
  bob.group = "Movers";
  // bob's first event is a logout, so his row has no login and LogOn shows "n/a". His tagline's
  // %20 is shown as a space.
  EXPECT_EQ(site.siteCommand("LASTON LOGOUT", bob), "");

  std::string list = site.siteCommand("LASTON");
  // Rows are numbered from 01, and user and group are padded to 10 columns, tagline to 16. alice
  // logged in with an empty tagline, so her tagline cell is blank.
  EXPECT_EQ(list, kLastonHeader + " | 01 | alice      | Racers     |                  | " +
                      storedTime(site, "alice", "lastonIn") + " | " + storedTime(site, "alice", "lastonOut") + " |\r\n" +
                      " | 02 | bob        | Movers     | the bob          | n/a      | " +
                      storedTime(site, "bob", "lastonOut") + " |\r\n" + kLastonFooter);
  auto ghostRows = site.database().query("SELECT COUNT(*) FROM laston WHERE lastonUser = 'ghost'");
  EXPECT_EQ(tolmar::columnText(ghostRows->at(0), 0), "0");
  // The events of a user above the level are recorded and refused the list.
  SiteCaller guest = named("gus");
  // At level 3 the LOGIN is refused with the access message, yet gus's row is still written.
  guest.level = "3";
  EXPECT_EQ(site.siteCommand("LASTON LOGIN", guest), " You do not have access to this command.");
  EXPECT_NE(site.siteCommand("LASTON").find(" | gus        | Racers     | no tagline       | "), std::string::npos);
  // Any word after LASTON other than LOGIN or LOGOUT gives an empty reply.
  EXPECT_EQ(site.siteCommand("LASTON more"), "");
  EXPECT_EQ(site.lastRun().err, "");
}

TEST(TolmarLaston, EventsOfOneUserAtOnceKeepOneRowAndEveryMessage) {
  TolmarSite site;
  // Odd event numbers log in and even ones log out, all as the default caller. Its read messages
  // must vanish however the six runs interleave.
  constexpr int kEvents = 6, kMessages = 30;
  std::string store;
  for (int m = 0; m < kMessages; ++m) store += "Mon Dec 14 09:00:00 2026|0|alice|bob|old " + std::to_string(m) + "\r\n";
  site.write("tolmar/msg.dat", store);
  std::vector<std::thread> runs;
  for (int e = 0; e < kEvents; ++e) {
    // e is captured by value so each thread keeps its own number, while site is shared by
    // reference.
    runs.emplace_back([&, e] {
      SiteCaller caller;
      caller.eventId = "event" + std::to_string(e);
      site.runTolmar({site.argumentLine(e % 2 ? "LASTON LOGIN" : "LASTON LOGOUT", caller)});
    });
  }
  // Meanwhile SITE MSG's store gets new messages for alice; the logouts' rewrites must keep them all.
  runs.emplace_back([&] {
    // A failed ASSERT here only leaves this lambda; the test still records the failure.
    for (int m = 0; m < kMessages; ++m) {
      ASSERT_TRUE(platform::appendLocked(site.path("tolmar/msg.dat"),
                                         "Mon Dec 14 10:00:00 2026|1|alice|bob|new " + std::to_string(m) + "\r\n"));
    }
  });
  for (auto& run : runs) run.join();
  auto rows = site.database().query("SELECT COUNT(*) FROM laston");
  // Concurrent events of one user must never make a second laston row.
  EXPECT_EQ(tolmar::columnText(rows->at(0), 0), "1");
  std::string kept = site.read("tolmar/msg.dat");
  EXPECT_EQ(kept.find("|0|alice|"), std::string::npos);
  // Each message appended during the logouts' rewrites must survive; the index is printed on
  // failure.
  for (int m = 0; m < kMessages; ++m) EXPECT_NE(kept.find("|new " + std::to_string(m) + "\r\n"), std::string::npos) << m;
}

TEST(TolmarSeen, FourOutcomes) {
  TolmarSite site;
  // Logged out 2 days, 3 hours and 30 minutes ago: "2d 3h" whatever second the run takes.
  const std::string out = momentAgo(((2 * 24 + 3) * 60 + 30) * 60);
  const std::string in = momentAgo(((3 * 24) * 60) * 60);
  auto database = site.database();
  // away's login (3 days ago) comes before its logout, so it is offline. back's values are
  // swapped, so its login is later and it counts as still online.
  ASSERT_TRUE(database.execute(
      "INSERT INTO laston (lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn, lastonOut) VALUES "
      "('away', 'G', ' ', 'd', ?, ?), ('back', 'G', ' ', 'd', ?, ?)",
      {in, out, out, in}));
  // fresh has a row with a login but no logout, which SEEN answers with "no info".
  site.siteCommand("LASTON LOGIN", named("fresh"));

  struct Case {
    std::string command, answer;
  };
  const std::vector<Case> cases = {
      {"SEEN Away", " I last saw Away on " + tolmar::formatDateText(out, {}) + " (2d 3h ago)\r\n"},
      {"SEEN back", " 'back' is still online.\r\n"},
      {"SEEN fresh", " 'fresh': no info about this user.\r\n"},
      {"SEEN stranger", " 'stranger': Unknown user.\r\n"},
      {"SEEN Ghost", " No info available about this user.\r\n"},
      {"SEEN", " Syntax:  SITE SEEN <username>"},
  };
  // SEEN matches Away in any letter case but replies with the name as typed. A bare SEEN gets no
  // CR/LF.
  for (const auto& c : cases) EXPECT_EQ(site.siteCommand(c.command), c.answer) << c.command;
}

// Seconds from the local moment to the next Sunday 00:00:01 (a week ahead on a Sunday), on the clock.
long long secondsToSunday(const std::tm& now) {
  std::tm midnight = now;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  long long start = static_cast<long long>(timegm(&midnight));
  std::tm copy = now;
  long long at = static_cast<long long>(timegm(&copy));
  return start + (7 - now.tm_wday) * 86400LL + 1 - at;
}

TEST(TolmarTime, BoxWithTheNextWeeklyReset) {
  TolmarSite site;
  const std::string in = momentAgo(90 * 60);
  ASSERT_TRUE(site.database().execute(
      "INSERT INTO laston (lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn) VALUES ('alice', 'G', ' ', 'd', ?)",
      {in}));
  SiteCaller nobody = named("nobody");
  // The default caller (alice, given the row inserted above, logged in 90 minutes ago) gets the
  // two extra login lines; nobody does not.
  for (const SiteCaller& caller : {SiteCaller{}, nobody}) {
    std::time_t before = std::time(nullptr);
    std::string box = site.siteCommand("TIME", caller);
    std::time_t after = std::time(nullptr);
    // The box of one of the seconds the run took.
    std::vector<std::string> candidates;
    // One candidate box is built for each second between before and after, so a run that crosses a
    // second boundary still matches.
    for (std::time_t moment = before; moment <= after; ++moment) {
      std::tm parts{};
      localtime_r(&moment, &parts);
      char iso[32];
      std::strftime(iso, sizeof iso, "%Y-%m-%d %H:%M:%S", &parts);
      std::string expected = " .--<<<  T I M E  >>>" + std::string(41, '-') + ".\r\n" + " | Current time: " +
                             tolmar::padRight(tolmar::formatDateText(iso, {}), 44) + " |\r\n";
      if (caller.user == "alice") {
        expected += " | Logged on at: " + tolmar::padRight(tolmar::formatDateText(in, {}), 44) + " |\r\n" +
                    " | Time Online : " + tolmar::padRight(tolmar::formatElapsed(in, iso, 0), 44) + " |\r\n";
      }
      expected += " |" + std::string(60, ' ') + "|\r\n" + " | Stats reset in: " +
                  tolmar::padRight(tolmar::formatElapsedSeconds(secondsToSunday(parts), 1), 42) + " |\r\n" + " `" +
                  std::string(60, '-') + "'";
      candidates.push_back(expected);
    }
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), box), candidates.end()) << box;
    std::size_t lineCount = 0;
    // Each CR/LF-ended line is 63 characters, for example " | Current time: " (17) + 44 + " |"
    // (2). The closing line has no CR/LF and is not counted, giving 4 lines, or 6 for alice.
    for (std::size_t start = 0, end; (end = box.find("\r\n", start)) != std::string::npos; start = end + 2, ++lineCount) {
      EXPECT_EQ(end - start, 63u) << box.substr(start, end - start);
    }
    EXPECT_EQ(lineCount, caller.user == "alice" ? 6u : 4u);
  }
}

}  // namespace
