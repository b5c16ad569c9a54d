// Corvek, the new-directory hook, run for real on a temporary site.

#include "event_hooks/dupe_tables.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "records/checker_files.h"
#include "tests/support/hook_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsite::HookSite;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::string B(1, '\x02');

// The parts that move with the clock, made fixed: the check time, the announce time and the date text
// of msg.dat records.
std::string steady(const std::string& text) {
  std::string result = std::regex_replace(text, std::regex(R"(\(checks in [0-9]+(\.[0-9]+)?s\))"), "(checks in Ts)");
  result = std::regex_replace(result, std::regex(R"( at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r\n)"), " at HH:MM:SS\r\n");
  return std::regex_replace(result, std::regex(R"((^|\n)[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{1,2} [0-9:]{8} [0-9]{4}\|)"),
                            "$1DATE|");
}

// The moment `seconds` ago as the tables store it.
std::string secondsAgo(long long seconds) {
  std::time_t at = std::time(nullptr) - static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&at, &local);
  return platform::format::isoText({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                    local.tm_sec, local.tm_wday});
}

class CorvekTest : public ::testing::Test {
 protected:
  std::string corvek(const std::string& relative, const std::string& user = "alice", const std::string& group = "Racers") {
    return site.ask("Corvek", {user, group, site.path("ftp/" + relative), "100"}, "100");
  }
  std::string announced() const { return site.read("sitebot/announce.txt"); }
  HookSite site;
};

TEST_F(CorvekTest, NewReleaseIsRecordedAnnouncedAndAlerted) {
  site.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES "
               "(1, 'Mon Dec 14 10:00:00 2026', 'Bob', 'Some*'),"
               "(2, 'Mon Dec 14 10:00:00 2026', 'Bob', '*GRP'),"
               "(1, 'Mon Dec 14 10:00:00 2026', 'alice', '*Release*'),"
               "(2, 'Mon Dec 14 10:00:00 2026', 'alice', 'Other*'),"
               "(1, 'Mon Dec 14 10:00:00 2026', 'nobody', 'Some*')");

  EXPECT_EQ(steady(corvek("mp3/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");

  auto directories = site.rows("SELECT dirID, dirName, dirOwner, dirGroup, dirSection, length(dirDate) FROM dupelistdir");
  EXPECT_EQ(directories, std::vector<std::string>{"1|Some.Release-GRP|alice|Racers|MP3|19"});
  EXPECT_EQ(site.rows("SELECT dirName, dirOwner, dirGroup, dirSection FROM releases", "dupeDB.mdb"),
            std::vector<std::string>{"Some.Release-GRP|alice|Racers|MP3"});
  EXPECT_EQ(steady(announced()), "Demo Site .:NEW:. -" + B + "MP3" + B + "-  " + B + "Some.Release-GRP" + B +
                                     " Uploaded by " + B + "alice" + B + "/Racers at HH:MM:SS\r\n");
  // One notice per user in the user file, addressed as the file writes the name; the wildcards of one
  // user joined by the line break mark.
  EXPECT_EQ(steady(site.read("tolmar/msg.dat")),
            "DATE|1|alice|RaidenFTPD|An incoming release match your critera(s):<br> /mp3/Some.Release-GRP<br><br>"
            " Matching critera(s): <br> *Release*\r\n"
            "DATE|1|bob|RaidenFTPD|An incoming release match your critera(s):<br> /mp3/Some.Release-GRP<br><br>"
            " Matching critera(s): <br> Some*<br> *GRP\r\n");
  EXPECT_EQ(site.lastHookRun().err, "");
}

TEST_F(CorvekTest, SameNameAgainIsADupeWithOwnerGroupAndAge) {
  site.execute("INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES (?, 'bob', 'Crew', ?, 'MP3')",
               {std::string("Some.Release-GRP"), secondsAgo(86400 + 5)});
  // The seconds run on while the test runs; everything else is exact.
  EXPECT_THAT(corvek("apps/some.release-grp"),
              MatchesRegex("0\r\n This dir looks like a dupe!!\r\n It was uploaded by bob@Crew \\(1d 0h [0-9]+s ago\\)\\."));
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"1"});
  EXPECT_EQ(site.rows("SELECT count(*) FROM releases", "dupeDB.mdb"), std::vector<std::string>{"0"});
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
}

TEST_F(CorvekTest, RefusedNamesLeaveNothing) {
  struct Case {
    std::string relative, answer;
  } cases[] = {
      {"mp3/Some.Release-badgrp", "0\r\n Permission denied: 'badgrp' is a banned group.\r\n"},
      {"mp3/Some Release-GRP", "0\r\n Permission denied: invalid directory.\r\n"},
      {"mp3/Some.Release-[GRP]", "0\r\n Permission denied: invalid directory.\r\n"},
      {"mp3/Rel-COMPLETE)", "0\r\n Permission denied: invalid directory.\r\n"},
      {"mp3/Movie.2002.German.DVDRip-GRP", "0\r\n Permission denied: This language is banned.\r\n"},
      {"mp3/Movie_DUTCH-GRP", "0\r\n Permission denied: This language is banned.\r\n"},
      // Would forge lines of the announce file and msg.dat.
      {"mp3/Some.Release\r\nFake-GRP", "0\r\n Permission denied: invalid directory.\r\n"},
      {"mp3/Some.Release|Fake-GRP", "0\r\n Permission denied: invalid directory.\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvek(c.relative), c.answer) << c.relative;
  }
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"0"});
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  // Movie.2002-GERMAN has no "." or "_" before the word; COMPLETE.Rel-GRP nothing before COMPLETE.
  for (const char* allowed : {"mp3/Movie.2002-GERMAN", "mp3/COMPLETE.Rel-GRP", "mp3/Rel.Complete.Edition-GRP"}) {
    EXPECT_EQ(steady(corvek(allowed)), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n") << allowed;
  }
}

TEST_F(CorvekTest, FoldersThatAreNoReleasesPassWithoutRows) {
  struct Case {
    std::string relative, answer, announce;
  } cases[] = {
      {"mp3/Some.Release-GRP/Sample", "1\r\n Directory allowed by dupescript\r\n",
       "Some.Release-GRP/" + B + "Sample" + B},
      {"mp3/Some.Release-GRP/CD1", "1\r\n Directory allowed by dupescript\r\n", "Some.Release-GRP/" + B + "CD1" + B},
      // A status tag inside a release: two levels below the section, so no test and no row.
      {"mp3/Some.Release-GRP/[DEMO] - 50% Complete - [DEMO]", "1\r\n Directory allowed by dupescript (checks in Ts)\r\n",
       "Some.Release-GRP/" + B + "[DEMO] - 50% Complete - [DEMO]" + B},
      // A day folder.
      {"mp3/0612", "1\r\n Directory allowed by dupescript (checks in Ts)\r\n", B + "0612" + B},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(site.path("sitebot/announce.txt"));
    EXPECT_EQ(steady(corvek(c.relative)), c.answer) << c.relative;
    EXPECT_EQ(steady(announced()), "Demo Site .:NEW:. -" + B + "MP3" + B + "-  " + c.announce + " Uploaded by " + B +
                                       "alice" + B + "/Racers at HH:MM:SS\r\n")
        << c.relative;
  }
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"0"});
  EXPECT_EQ(site.rows("SELECT count(*) FROM releases", "dupeDB.mdb"), std::vector<std::string>{"0"});
}

TEST_F(CorvekTest, OutsideBypassAndPreSections) {
  EXPECT_EQ(corvek("other/Some.Release-GRP"), "1\r\n Directory allowed by dupescript (directory outside conf)\r\n");
  EXPECT_EQ(corvek("nodupe/Some.Release-GRP"), "1\r\n Directory allowed (bypassing dupescript)\r\n");
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"0"});

  std::filesystem::remove(site.path("sitebot/announce.txt"));
  EXPECT_EQ(steady(corvek("pre/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_EQ(site.read("tools/pre/Some.Release-GRP.pre"), "[PRE]\r\nrelease=Some.Release-GRP\r\n");
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  EXPECT_EQ(site.rows("SELECT dirName, dirSection FROM dupelistdir"), std::vector<std::string>{"Some.Release-GRP|PRE"});

  // A name that leaves no room for ".pre": the file the checker adds to at completion, named alike.
  const std::string longName = "Long." + std::string(244, 'x') + "-GRP";
  ASSERT_EQ(longName.size(), 253u);
  EXPECT_EQ(steady(corvek("pre/" + longName)), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_EQ(site.read("tools/pre/" + records::checkerFileName(longName, ".pre")), "[PRE]\r\nrelease=" + longName + "\r\n");

  // A name made again and again: its pre info file takes nothing more once it is full, and the
  // directory is still allowed.
  const std::string full(records::kPreInfoLimit, '\n');
  site.write("tools/pre/Made.Again-GRP.pre", full);
  EXPECT_EQ(steady(corvek("pre/Made.Again-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  const std::string text = site.read("tools/pre/Made.Again-GRP.pre");
  EXPECT_TRUE(text == full) << "the file has " << text.size() << " bytes, not " << full.size();
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("is full: nothing was added"));
}

TEST_F(CorvekTest, DatabaseFailureAllowsAndLogs) {
  std::filesystem::remove(site.databasePath("Tolmar.mdb"));
  EXPECT_EQ(steady(corvek("mp3/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Corvek: the dupe check of Some.Release-GRP could not be made"));
  EXPECT_THAT(steady(announced()), HasSubstr(B + "Some.Release-GRP" + B + " Uploaded by"));

  // A row the database refuses is no dupe either.
  HookSite other;
  other.execute("CREATE TRIGGER refuse BEFORE INSERT ON dupelistdir BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(steady(other.ask("Corvek", {"alice", "Racers", other.path("ftp/mp3/Some.Release-GRP"), "7"}, "7")),
            "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(other.lastHookRun().err, HasSubstr("Corvek: the dupe row of Some.Release-GRP could not be added"));
}

// Only the levels below the section decide what a new directory is. The section folder TV-X264 looks
// like a release with a group, and 2024 above it like a day folder: neither may change the rules.
TEST_F(CorvekTest, OnlyTheLevelsBelowTheSectionDecide) {
  site.makeFolder("ftp/2024/TV-X264");
  site.setting("PATHS", "nbPaths", "5");
  site.setting("PATHS", "Path5", site.path("ftp/2024/TV-X264") + "|/tv|TV|3|1|0");
  const std::string allowed = "1\r\n Directory allowed by dupescript (checks in Ts)\r\n";
  struct Case {
    std::string relative, answer;
  } cases[] = {
      {"2024/TV-X264/Suburgatory.S01E01.720p-GRP", allowed},
      {"2024/TV-X264/Extras.S02E01.720p-BADGRP", "0\r\n Permission denied: 'BADGRP' is a banned group.\r\n"},
      {"2024/TV-X264/Some.Show-GRP", allowed},
      {"2024/TV-X264/Some.Show-GRP/Proof", allowed},
      {"2024/TV-X264/Other.Show-GRP", allowed},
      {"2024/TV-X264/Other.Show-GRP/Proof", allowed},
      {"2024/TV-X264/Other.Show-GRP/Sample", "1\r\n Directory allowed by dupescript\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(steady(corvek(c.relative)), c.answer) << c.relative;
  // Releases only: no folder inside one is recorded, and the second Proof is no dupe of the first.
  EXPECT_EQ(site.rows("SELECT dirName, dirSection FROM dupelistdir ORDER BY dirID"),
            (std::vector<std::string>{"Suburgatory.S01E01.720p-GRP|TV", "Some.Show-GRP|TV", "Other.Show-GRP|TV"}));
}

// A section's own folder, also given with a separator at its end, is never a release.
TEST_F(CorvekTest, ASectionFolderIsNoRelease) {
  for (const std::string relative : {"mp3", "mp3/", "mp3//"}) {
    EXPECT_EQ(corvek(relative), "1\r\n Directory allowed by dupescript (directory outside conf)\r\n") << relative;
  }
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"0"});
  EXPECT_FALSE(site.exists("sitebot/announce.txt") && !site.read("sitebot/announce.txt").empty());
}

// Any user may add wildcards, and they are pattern text. However many backtrack, the new release gets
// its answer at once and is allowed; the ordinary wildcard before them still raises its notice.
TEST_F(CorvekTest, BacktrackingWildcardsDoNotHoldTheAnswer) {
  // The alert step stops testing after a quarter of a second, so the answer comes well within a
  // second; the bound leaves room for a loaded machine. A thousand such rows took 18 s and more before
  // the step had a budget.
  constexpr auto kGenerousBound = std::chrono::seconds(3);
  const std::string name = "Some.Release.2024.1080p.WEB.H264-GRPQ";
  for (int rows : {1000, 10000}) {
    HookSite fresh;
    platform::Database database = fresh.database();
    database.execute("BEGIN");
    database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'x', 'alice', '*Release*')");
    for (int row = 0; row < rows; ++row) {
      database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (?, 'x', 'mallory', ?)",
                       {std::int64_t{row + 1}, std::string("*(.*.*.*.*.*)*Q1*")});
    }
    database.execute("COMMIT");
    auto start = std::chrono::steady_clock::now();
    std::string answer = fresh.ask("Corvek", {"bob", "Racers", fresh.path("ftp/mp3/" + name), "5"}, "5");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(steady(answer), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n") << rows;
    EXPECT_LT(took, kGenerousBound) << rows << " rows: " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_THAT(fresh.read("tolmar/msg.dat"), HasSubstr("|1|alice|RaidenFTPD|")) << rows;
    EXPECT_EQ(fresh.rows("SELECT dirName FROM dupelistdir"), std::vector<std::string>{name}) << rows;
  }
}

// Users add alerts without limit: the alert step reads a bounded number of rows, with the owners in
// turn, so one user's pile neither fills the memory nor keeps another's first wildcard from its test.
TEST_F(CorvekTest, AlertRowsAreReadWithinTheirBoundOwnersInTurn) {
  platform::Database database = site.database();
  database.execute("BEGIN");
  for (std::size_t row = 0; row < hooks::kMostCandidateAlerts + 10; ++row) {
    database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (?, 'x', 'aaron', ?)",
                     {static_cast<std::int64_t>(row + 1), "*pile" + std::to_string(row) + "*"});
  }
  database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'x', 'bob', '*Release*')");
  database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'x', 'alice', 'Some*')");
  database.execute("COMMIT");

  auto rows = hooks::candidateAlerts(database, "Some.Release-GRP");
  ASSERT_EQ(rows.size(), hooks::kMostCandidateAlerts);
  // Ordered by owner, each owner's rows in the order they were added.
  EXPECT_EQ(rows.front().user + " " + rows.front().wildcard, "aaron *pile0*");
  EXPECT_EQ(rows[rows.size() - 3].wildcard, "*pile" + std::to_string(hooks::kMostCandidateAlerts - 3) + "*");
  EXPECT_EQ(rows[rows.size() - 2].user + " " + rows[rows.size() - 2].wildcard, "alice Some*");
  EXPECT_EQ(rows.back().user + " " + rows.back().wildcard, "bob *Release*");

  EXPECT_EQ(steady(corvek("mp3/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(site.read("tolmar/msg.dat"), HasSubstr("|1|alice|RaidenFTPD|"));
  EXPECT_THAT(site.read("tolmar/msg.dat"), HasSubstr("|1|bob|RaidenFTPD|"));
}

// A FIFO in place of the announce file or msg.dat fails that one step; the answer comes at once.
TEST_F(CorvekTest, AFifoInPlaceOfAFileFailsOnlyThatStep) {
  site.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'x', 'alice', 'Some*')");
  for (const char* fifo : {"sitebot/announce.txt", "tolmar/msg.dat"}) {
    std::filesystem::remove(site.path(fifo));
    ASSERT_EQ(::mkfifo(site.path(fifo).c_str(), 0666), 0) << fifo;
  }
  EXPECT_EQ(steady(corvek("mp3/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Corvek: the alert notices could not be written to msg.dat"));
  EXPECT_EQ(site.rows("SELECT dirName FROM dupelistdir"), std::vector<std::string>{"Some.Release-GRP"});
}

// A message board at its bound takes no notice (its readers could not take it) and says why; the
// directory is allowed and recorded as ever.
TEST_F(CorvekTest, AFullMessageBoardTakesNoNotice) {
  site.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'x', 'alice', 'Some*')");
  site.write("tolmar/msg.dat", "");
  ASSERT_EQ(::truncate(site.path("tolmar/msg.dat").c_str(), static_cast<off_t>(platform::kRecordFileLimit) - 10), 0);
  EXPECT_EQ(steady(corvek("mp3/Some.Release-GRP")), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Corvek: msg.dat is full: the alert notices were not written"));
  EXPECT_EQ(std::filesystem::file_size(site.path("tolmar/msg.dat")), platform::kRecordFileLimit - 10);
  EXPECT_EQ(site.rows("SELECT dirName FROM dupelistdir"), std::vector<std::string>{"Some.Release-GRP"});
}

// With the site database missing every hook reports the failed steps under its own name.
TEST_F(CorvekTest, EveryHookNamesItselfInItsErrorBoxes) {
  std::filesystem::remove(site.databasePath("Tolmar.mdb"));
  const std::string release = site.path("ftp/mp3/Some.Release-GRP");
  struct Case {
    std::string hook;
    std::vector<std::string> fields;
  } cases[] = {
      {"Corvek", {"alice", "Racers", release, "1"}},
      {"Pelvane", {"alice", "Racers", release + "/01.mp3", "01.mp3", ".mp3", "2"}},
      {"Sundrel", {"alice", "Racers", release, "3"}},
      {"Mirrat", {"alice", "Racers", release + "/01.mp3", "01.mp3", ".mp3", "4", "100", "1:3"}},
  };
  for (const auto& c : cases) {
    auto run = site.runHook(c.hook, {testsite::serverLine(c.fields)});
    EXPECT_THAT(run.err, HasSubstr(c.hook + ": An error occured! (error description: ")) << c.hook;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Tolmar:"))) << c.hook << ": " << run.err;
  }
}

TEST_F(CorvekTest, ListsThatDoNotCompileRefuse) {
  site.setting("TOLMARNEWDIR", "bannedGroups", "BADGRP,(");
  EXPECT_EQ(corvek("mp3/Some.Release-GRP"), "0\r\n Permission denied: invalid directory.\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Corvek: the name test with the bannedGroups list failed"));
  site.setting("TOLMARNEWDIR", "bannedGroups", "BADGRP");
  site.setting("TOLMARNEWDIR", "bannedLanguages", "GERMAN,[");
  EXPECT_EQ(corvek("mp3/Some.Release-GRP"), "0\r\n Permission denied: This language is banned.\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Corvek: the language test with the bannedLanguages list failed"));
  EXPECT_EQ(site.rows("SELECT count(*) FROM dupelistdir"), std::vector<std::string>{"0"});
}

TEST_F(CorvekTest, AWildcardThatRunsAwayMatchesNothing) {
  std::string name = std::string(40, 'a') + "!";
  site.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES "
               "(1, 'x', 'alice', 'a(a|aa)+$'), (1, 'x', 'bob', 'aaa*')");
  EXPECT_EQ(steady(corvek("mp3/" + name)), "1\r\n Directory allowed by dupescript (checks in Ts)\r\n");
  EXPECT_EQ(steady(site.read("tolmar/msg.dat")), "DATE|1|bob|RaidenFTPD|An incoming release match your critera(s):<br> /mp3/" +
                                                     name + "<br><br> Matching critera(s): <br> aaa*\r\n");
}

// The suite's tag folders, nuke markers, incomplete markers and the folders standing in the way of its
// marks are known by their names: a new folder by one is refused, inside a release and beside it,
// records nothing and is not announced. The names that follow the settings come from the checker's
// Brenvik.ini beside the hooks.
TEST_F(CorvekTest, RefusesTheNamesOfTheSuitesOwnMarks) {
  site.write("bin/Brenvik.ini", testsite::iniText({{"SITE", {{"SiteName", "DEMO"}}},
                                                   {"NFO", {{"AllowSiteNFO", "1"}, {"SiteNFO", "demosite.nfo"}}},
                                                   {"SCRIPT", {{"incompleteTagPrefix", ""}, {"incompleteTagSufix", ""}}}}));
  site.makeFolder("ftp/mp3/Some.Release-GRP");
  const std::string refused = "0\r\n Permission denied: this name is reserved by dupescript.\r\n";
  for (const char* relative : {
           "mp3/Some.Release-GRP/NUKED 1x by alice - oops",
           "mp3/Some.Release-GRP/nuked",
           "mp3/Some.Release-GRP/Sample ) - [DEMO]",
           "mp3/Some.Release-GRP/[####################] - ( 1.00MB - 1F oF 1F - 100% COMPLETE ) - [DEMO]",
           "mp3/Some.Release-GRP/[NUKED]-Other-GRP-[NUKED]",
           "mp3/Some.Release-GRP/.message",
           "mp3/Some.Release-GRP/.raidenftpd.acl",
           "mp3/Some.Release-GRP/demosite.nfo",
           "mp3/Some.Release-GRP/Sample/.creds",
           "mp3/Other.Release-GRP--INCOMPLETE",
           "mp3/0612/Other.Release-GRP--INCOMPLETE",
       }) {
    EXPECT_EQ(steady(corvek(relative)), refused) << relative;
  }
  EXPECT_EQ(site.rows("SELECT dirName FROM dupelistdir"), std::vector<std::string>{});
  EXPECT_EQ(announced(), "");

  // A release's own name may begin like a marker, and its group be named like a mark of an upload.
  for (const char* relative : {"mp3/Nuked.Tracks-GRP", "mp3/Some.Album-BAD", "mp3/Some.Release-GRP/Extras"}) {
    EXPECT_THAT(steady(corvek(relative)), ::testing::StartsWith("1\r\n")) << relative;
  }
}

}  // namespace
