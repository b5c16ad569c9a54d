/*
 * Tests DUPE against the releases table of dupeDB and UNDUPE against the dupelist tables of the
 * Tolmar database, through the site-run fixture. Rows are inserted directly and commands are sent
 * as text. The checks cover replies, error boxes, the announce file and the rows left behind.
 * UndupeTest seeds two directory rows and three file rows, and sets the levels so that level 1
 * undupes by level and levels up to 3 undupe publicly.
 */
#include "release_commands/dupe_commands.h"

#include "site_frame/database_statements.h"
#include "tests/support/site_run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;

class DupeCommandsTest : public ::testing::Test {
 protected:
  // An ASSERT inside this void helper ends only the helper, not the calling test.
  void addRelease(const std::string& name, const std::string& section, const std::string& date) {
    ASSERT_TRUE(fixture.database("dupeDB.mdb")
                    .execute("INSERT INTO releases (dirName, dirSection, dirDate) VALUES (?, ?, ?)",
                             {name, section, date}));
  }
  testsite::SiteRunFixture fixture;
};

TEST_F(DupeCommandsTest, OptionAnswers) {
  // With the cap at 50, "50.5" is refused too, because the cap is checked before the value is
  // rounded to a count.
  fixture.config.dupeMax = 50;
  struct Case {
    std::string command, answer;
  };
  // "-max" matches in any case. "-max 5" with no word after it has nothing to search for, while a
  // non-number is "Incorrect" whether or not words follow it.
  const std::vector<Case> cases = {
      {"DUPE", "  Syntax:  SITE DUPE [-max <num>] <searchstr>\r\n"},
      {"DUPE -max", "  -max parameter missing\r\n"},
      {"DUPE -MAX 5", "  Nothing to search for.\r\n"},
      {"DUPE -max foo", "  Incorrect -max parameter\r\n"},
      {"DUPE -Max foo bar", "  Incorrect -max parameter\r\n"},
      {"DUPE -max 51 foo", "  -max parameter is limited 50 dupes\r\n"},
      {"DUPE -max 50.5 foo", "  -max parameter is limited 50 dupes\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixture.siteCommand(c.command), c.answer) << c.command;
}

TEST_F(DupeCommandsTest, ShowsTheLastHitsOfTheOrder) {
  // 40 hits over two sections, given out of order; 15 shown are hits 26 to 40.
  for (int n = 40; n >= 1; --n) {
    // The day is n % 20 + 1, padded to two digits: n = 40 gives 01, n = 21 gives 02, and n = 39
    // gives 20.
    std::string day = (n % 20 + 1 < 10 ? "0" : "") + std::to_string(n % 20 + 1);
    // n = 1..20 go to "TV" and n = 21..40 to "tv-x264"; the section order puts "TV" first, as the
    // second query confirms.
    addRelease("Show.S01E" + std::to_string(n) + "-GRP", n <= 20 ? "TV" : "tv-x264", "2007-03-" + day + " 10:00:00");
  }
  // Other-GRP lacks "show", so it counts in the 41 total but not in the 40 hits.
  addRelease("Other-GRP", "TV", "2007-03-05 10:00:00");
  std::string answer = fixture.siteCommand("DUPE -max 15 show grp");
  std::string expected = " [ tv-x264 ]\r\n";
  // Section tv-x264 holds n = 21..40 dated day n % 20 + 1: day 1 is n = 40, then n = 21, 22, ...
  std::vector<int> order{40};
  for (int n = 21; n <= 39; ++n) order.push_back(n);
  // The last 15 of the 20 tv-x264 hits are order positions 5 to 19, that is n = 25 to 39, so only
  // one section header appears.
  for (std::size_t i = order.size() - 15; i < order.size(); ++i) {
    int n = order[i];
    std::string day = (n % 20 + 1 < 10 ? "0" : "") + std::to_string(n % 20 + 1);
    // Stored dates print as MMDDYY: month 03, the day, then year 07.
    expected += " 03" + day + "07 Show.S01E" + std::to_string(n) + "-GRP\r\n";
  }
  expected += "\r\n 15 of 40 dupes listed. (41 total)";
  EXPECT_EQ(answer, expected);

  // The last 21 hits are the final TV hit in date order (n = 19, day 20) followed by all 20
  // tv-x264 hits, with a blank line between the two sections.
  std::string both = fixture.siteCommand("DUPE -max 21 S01E");
  EXPECT_EQ(both.rfind(" [ TV ]\r\n 032007 Show.S01E19-GRP\r\n\r\n [ tv-x264 ]\r\n", 0), 0u) << both;
  EXPECT_NE(both.find("GRP\r\n\r\n [ tv-x264 ]\r\n 030107 Show.S01E40-GRP\r\n"), std::string::npos) << both;
  EXPECT_NE(both.find("\r\n\r\n 21 of 40 dupes listed. (41 total)"), std::string::npos);

  // A zero or negative -max lists nothing, yet the answer still reports all 40 matches.
  EXPECT_EQ(fixture.siteCommand("DUPE -max 0 S01E"), "\r\n 0 of 40 dupes listed. (41 total)");
  EXPECT_EQ(fixture.siteCommand("DUPE -max -3 S01E"), "\r\n 0 of 40 dupes listed. (41 total)");
  // Nothing contains both words, so the answer is 0 of 0, while the total stays 41.
  EXPECT_EQ(fixture.siteCommand("DUPE nothing here"), "\r\n 0 of 0 dupes listed. (41 total)");
}

TEST_F(DupeCommandsTest, WordsKeepTheirLikeWildcards) {
  addRelease("Some_Release-GRP", "APPS", "2007-03-05 10:00:00");
  addRelease("SomeXRelease-GRP", "APPS", "2007-03-05 11:00:00");
  addRelease("100%_Pure-GRP", "MP3", "2008-12-31 23:59:59");
  const std::string apps = " [ APPS ]\r\n 030507 Some_Release-GRP\r\n 030507 SomeXRelease-GRP\r\n";
  // "_" is any one character, "%" any run of characters.
  EXPECT_EQ(fixture.siteCommand("DUPE e_r"), apps + "\r\n 2 of 2 dupes listed. (3 total)");
  EXPECT_EQ(fixture.siteCommand("DUPE %"),
            apps + "\r\n [ MP3 ]\r\n 123108 100%_Pure-GRP\r\n\r\n 3 of 3 dupes listed. (3 total)");
  // "%" spans the "00", and the match ignores case, since "pure" finds "Pure".
  EXPECT_EQ(fixture.siteCommand("DUPE 1%pure"), " [ MP3 ]\r\n 123108 100%_Pure-GRP\r\n\r\n 1 of 1 dupes listed. (3 total)");
  // Two blanks side by side give an empty word, which matches every name.
  EXPECT_NE(fixture.siteCommand("DUPE  grp").find(" 3 of 3 dupes listed."), std::string::npos);
  // "foo -max 5" has no option: its words are foo, -max and 5.
  EXPECT_EQ(fixture.siteCommand("DUPE release -max 5"), "\r\n 0 of 0 dupes listed. (3 total)");
}

TEST_F(DupeCommandsTest, AMaxTooLowForTheCountKeepsTheDefault) {
  // With a default of 1, keeping the default shows exactly one hit.
  fixture.config.dupeDefault = 1;
  addRelease("a-GRP", "APPS", "2007-03-05 10:00:00");
  addRelease("b-GRP", "APPS", "2007-03-06 10:00:00");
  // -40000 is below -32768, so the count overflows and its step fails. The default of 1 stays,
  // showing only the last of the two hits, b-GRP.
  EXPECT_EQ(fixture.siteCommand("DUPE -max -40000 grp"),
            " [ APPS ]\r\n 030607 b-GRP\r\n\r\n 1 of 2 dupes listed. (2 total)");
  EXPECT_EQ(fixture.messages.messages.size(), 1u);  // the overflow's error box
}

TEST_F(DupeCommandsTest, AnUnreadableDupeDatabaseIsAFailure) {
  std::filesystem::remove(fixture.folder.path("dupeDB.mdb"));
  EXPECT_EQ(fixture.siteCommand("DUPE foo"), " Dupe search failed: the dupe database could not be read.");
}

class UndupeTest : public DupeCommandsTest {
 protected:
  // Rel-GRP sits once in dupelistdir and twice in dupelistfile under other letter cases; Other-GRP
  // and x.rar are there to be left behind.
  void SetUp() override {
    auto database = fixture.database();
    ASSERT_TRUE(database.execute("INSERT INTO dupelistdir (dirName) VALUES ('Rel-GRP'), ('Other-GRP')"));
    ASSERT_TRUE(database.execute("INSERT INTO dupelistfile (fileName) VALUES ('rel-grp'), ('REL-GRP'), ('x.rar')"));
    // Level 1 passes through undupeUserLevel without an announce; the public level "3" admits
    // levels up to 3, and those undupes are announced.
    fixture.config.undupeUserLevel = 1;
    fixture.config.publicUndupeUserLevel = "3";
  }
  std::string announced() const { return fixture.folder.read("sitebot/announce.txt"); }
};

TEST_F(UndupeTest, DeletesEveryEntryOfTheNameAndAnnouncesAPublicUndupe) {
  SiteCaller guest;
  guest.user = "gus";
  guest.group = "Guests";
  guest.level = "3";
  // Words after the name are ignored. The name matches rows in any letter case, so three rows go
  // and two remain.
  EXPECT_EQ(fixture.siteCommand("UNDUPE Rel-GRP extra words", guest), " Unduped: Rel-GRP\r\n 3 dupe(s) deleted.");
  // The bold character \x02 wraps the release name and the user, and the site name comes from the
  // fixture's configuration.
  const std::string line = "Demo Site .:PUBLiC UNDUPE:. \x02Rel-GRP\x02 was unduped by \x02gus\x02/Guests\r\n";
  EXPECT_EQ(announced(), line);
  auto left = fixture.database().query("SELECT (SELECT COUNT(*) FROM dupelistdir) + (SELECT COUNT(*) FROM dupelistfile)");
  EXPECT_EQ(tolmar::columnText(left->at(0), 0), "2");
  // Nothing found: said so, and nothing announced.
  EXPECT_EQ(fixture.siteCommand("UNDUPE Rel-GRP", guest), " Undupe failed: 'Rel-GRP' was not found in dupelist.");
  EXPECT_EQ(announced(), line);
}

// Another program holding the site database past the wait: nothing is deleted, and the error box says
// so with the busy text and the rows that stay.
TEST_F(UndupeTest, ADatabaseHeldPastTheWaitIsReportedAsBusyNamingTheRows) {
  // This second connection takes the write lock with BEGIN IMMEDIATE, so UNDUPE's write
  // transaction waits the 50 ms and gives up.
  auto holder = fixture.database();
  ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE"));
  fixture.databaseBusyWait = std::chrono::milliseconds(50);
  EXPECT_EQ(fixture.siteCommand("UNDUPE Rel-GRP"), " Undupe failed: the dupelist could not be searched.");
  EXPECT_EQ(fixture.messages.messages,
            std::vector<std::string>{"Tolmar: An error occured! (error description: The database file 'Tolmar.mdb' is "
                                     "busy: another program held it locked for more than 50 ms. Not done: the deletion "
                                     "of the dupelistdir and dupelistfile rows of 'Rel-GRP')"});
  // Once the lock is released, all five seeded rows are shown to remain.
  ASSERT_TRUE(holder.execute("ROLLBACK"));
  auto left = fixture.database().query("SELECT (SELECT COUNT(*) FROM dupelistdir) + (SELECT COUNT(*) FROM dupelistfile)");
  EXPECT_EQ(tolmar::columnText(left->at(0), 0), "5");
}

TEST_F(UndupeTest, WhoIsAnnounced) {
  struct Case {
    std::string level, user, group;
    bool announced;
  };
  const std::vector<Case> cases = {
      {"1", "sam", "Staff", false},   // by level
      {"3", "gus", "Guests", true},   // public
      {"2", "pal", "Friends", false}, // in the extend user list, any case
      {"2", "zed", "crew", false},    // in the extend group list
  };
  // List entries match in any case: "PAL" admits pal and "Crew" admits crew.
  fixture.config.undupeExtendUserList = "PAL,other";
  fixture.config.undupeExtendGroupList = "Crew";
  for (const auto& c : cases) {
    // The announce file is removed each round, so whether it exists reflects only the current
    // case.
    std::filesystem::remove(fixture.folder.path("sitebot/announce.txt"));
    // Each case needs a fresh row; otherwise its undupe would answer "not found" and announce
    // nothing.
    fixture.database().execute("INSERT INTO dupelistdir (dirName) VALUES ('again')");
    SiteCaller caller;
    caller.user = c.user;
    caller.group = c.group;
    caller.level = c.level;
    EXPECT_EQ(fixture.siteCommand("UNDUPE again", caller), " Unduped: again\r\n 1 dupe(s) deleted.") << c.user;
    EXPECT_EQ(fixture.folder.exists("sitebot/announce.txt"), c.announced) << c.user;
  }
}

TEST_F(UndupeTest, LevelsAreComparedAsNumbers) {
  struct Case {
    std::string level, publicLevel;
    bool admitted;
  };
  // An empty or non-number public level admits nobody publicly, though level 1 still passes by
  // undupeUserLevel; a caller level of "x" passes neither test.
  const std::vector<Case> cases = {
      {"3", "3", true},
      {"10", "3", false},  // "10" sorts before "3" as text, but is above it
      {"3", "10", true},
      {"2", "", false},    // no public level: only the undupe level admits
      {"1", "", true},
      {"2", "x", false},
      {"x", "3", false},
  };
  for (const auto& c : cases) {
    fixture.config.publicUndupeUserLevel = c.publicLevel;
    SiteCaller caller;
    caller.level = c.level;
    std::string answer = fixture.siteCommand("UNDUPE nothing", caller);
    EXPECT_EQ(answer == " You do not have access to this command.", !c.admitted) << c.level << " " << c.publicLevel;
  }
  // A disabled command tells an admitted caller it is disabled, but still denies a level-5 caller,
  // because the level gate runs before the enable gate.
  fixture.config.undupeAllowed = false;
  EXPECT_EQ(fixture.siteCommand("UNDUPE nothing"), " This command has been disable.");
  SiteCaller guest;
  guest.level = "5";
  EXPECT_EQ(fixture.siteCommand("UNDUPE nothing", guest), " You do not have access to this command.");
}

TEST_F(UndupeTest, SyntaxAndFailure) {
  EXPECT_EQ(fixture.siteCommand("UNDUPE"), "  Syntax:  SITE UNDUPE <file or directory>\r\n");
  // A name with a quote is a name like any other.
  fixture.database().execute("INSERT INTO dupelistfile (fileName) VALUES ('it''s.rar')");
  // The quote reaches the statement only as a parameter, and "IT'S.rar" matches "it's.rar"
  // regardless of case.
  EXPECT_EQ(fixture.siteCommand("UNDUPE IT'S.rar"), " Unduped: IT'S.rar\r\n 1 dupe(s) deleted.");
  // A table missing: nothing is deleted from the other, and the answer says the undupe failed.
  fixture.database().execute("DROP TABLE dupelistfile");
  EXPECT_EQ(fixture.siteCommand("UNDUPE Rel-GRP"), " Undupe failed: the dupelist could not be searched.");
  auto left = fixture.database().query("SELECT COUNT(*) FROM dupelistdir WHERE dirName = 'Rel-GRP'");
  EXPECT_EQ(tolmar::columnText(left->at(0), 0), "1");
  EXPECT_FALSE(fixture.folder.exists("sitebot/announce.txt"));
}

}  // namespace
