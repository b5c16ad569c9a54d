/*
 * Tests SITE DUPE and SITE UNDUPE end to end. Each test seeds the fixture site's databases with
 * rows, runs commands through siteCommand and compares the reply file's text exactly, CRLF line
 * ends included. It then checks that the last run wrote nothing on stderr.
 */
#include "platform/database.h"
#include "site_frame/database_statements.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

class TolmarDupeTest : public ::testing::Test {
 protected:
  TolmarSite site;
};

TEST_F(TolmarDupeTest, SearchGroupsTheHitsBySection) {
  struct Release {
    const char* name;
    const char* section;
    const char* date;
  };
  const Release releases[] = {
      {"Artist-Album_Name-2007-GRP", "MP3", "2007-03-05 10:00:00"},
      {"Other.Artist-Album-2007-GRP", "MP3", "2007-01-20 10:00:00"},
      {"Album.Name.Tool.v1.0-GRP", "APPS", "2008-11-02 23:59:59"},
      {"Album.Name.Tool.v2.0-GRP", "APPS", "2009-12-31 00:00:00"},
      {"Album-Name-Without-Group", "APPS", "2009-01-01 00:00:00"},
      {"Unrelated-GRP", "MP3", "2007-03-06 10:00:00"},
  };
  // DUPE searches the releases table of dupeDB.mdb.
  auto dupes = site.database("dupeDB.mdb");
  for (const auto& release : releases) {
    ASSERT_TRUE(dupes.execute("INSERT INTO releases (dirName, dirSection, dirDate) VALUES (?, ?, ?)",
                              {std::string(release.name), std::string(release.section), std::string(release.date)}));
  }
  const std::string apps = " [ APPS ]\r\n";
  const std::string mp3 = " [ MP3 ]\r\n";
  // Dates are shown as MMDDYY: 2008-11-02 23:59:59 gives 110208.
  const std::string toolOne = " 110208 Album.Name.Tool.v1.0-GRP\r\n";
  const std::string toolTwo = " 123109 Album.Name.Tool.v2.0-GRP\r\n";
  // Within a section, hits are in date order, oldest first.
  const std::string albums = " 012007 Other.Artist-Album-2007-GRP\r\n 030507 Artist-Album_Name-2007-GRP\r\n";
  struct Case {
    std::string command, answer;
  };
  const std::vector<Case> cases = {
      {"DUPE album grp", apps + toolOne + toolTwo + "\r\n" + mp3 + albums + "\r\n 4 of 4 dupes listed. (6 total)"},
      // The hits shown are the last ones of the order, section by section.
      {"DUPE -MAX 2 album grp", mp3 + albums + "\r\n 2 of 4 dupes listed. (6 total)"},
      {"DUPE -max 3 album grp", apps + toolTwo + "\r\n" + mp3 + albums + "\r\n 3 of 4 dupes listed. (6 total)"},
      // "_" and "%" keep their LIKE meaning: any one character, any run of characters.
      {"DUPE m_n", apps + toolOne + " 010109 Album-Name-Without-Group\r\n" + toolTwo + "\r\n" + mp3 +
                       " 030507 Artist-Album_Name-2007-GRP\r\n\r\n 4 of 4 dupes listed. (6 total)"},
      {"DUPE album%tool", apps + toolOne + toolTwo + "\r\n 2 of 2 dupes listed. (6 total)"},
      {"DUPE %", apps + toolOne + " 010109 Album-Name-Without-Group\r\n" + toolTwo + "\r\n" + mp3 + albums +
                     " 030607 Unrelated-GRP\r\n\r\n 6 of 6 dupes listed. (6 total)"},
      {"DUPE nowhere", "\r\n 0 of 0 dupes listed. (6 total)"},
      {"DUPE -max 51 album", "  -max parameter is limited 50 dupes\r\n"},
      {"DUPE -max album", "  Incorrect -max parameter\r\n"},
      {"DUPE", "  Syntax:  SITE DUPE [-max <num>] <searchstr>\r\n"},
  };
  // One site serves every case; siteCommand removes the previous site-DUPE reply before each run.
  for (const auto& c : cases) EXPECT_EQ(site.siteCommand(c.command), c.answer) << c.command;
  // Only the last run's stderr is checked.
  EXPECT_EQ(site.lastRun().err, "");
}

TEST_F(TolmarDupeTest, UndupeByLevelAndInPublic) {
  // Levels up to 1 may undupe plainly; levels up to 3 may undupe only in public.
  site.setting("UNDUPE", "undupeUserLevel", "1");
  site.setting("UNDUPE", "publicUndupeUserLevel", "3");
  auto dupes = site.database("Tolmar.mdb");
  ASSERT_TRUE(dupes.execute("INSERT INTO dupelistdir (dirName) VALUES ('Some.Release-GRP'), ('Kept-GRP')"));
  // Two file rows that differ only in case both match, so together with the dir row three dupes
  // go.
  ASSERT_TRUE(dupes.execute("INSERT INTO dupelistfile (fileName) VALUES ('some.release-grp'), ('SOME.RELEASE-GRP')"));
  // The doubled quote is SQL for a single quote, giving the file name it's.rar, whose quote the
  // command must handle.
  ASSERT_TRUE(dupes.execute("INSERT INTO dupelistfile (fileName) VALUES ('it''s.rar')"));

  SiteCaller staff;
  staff.level = "1";
  EXPECT_EQ(site.siteCommand("UNDUPE it's.rar", staff), " Unduped: it's.rar\r\n 1 dupe(s) deleted.");
  // A staff undupe is not announced.
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));

  SiteCaller guest;
  guest.user = "gus";
  guest.group = "Guests";
  guest.level = "3";
  // The guest's level 3 is above undupeUserLevel 1 but within publicUndupeUserLevel 3, so the
  // undupe is public and is announced.
  EXPECT_EQ(site.siteCommand("UNDUPE Some.Release-GRP", guest), " Unduped: Some.Release-GRP\r\n 3 dupe(s) deleted.");
  EXPECT_EQ(site.read("sitebot/announce.txt"),
            "Demo Site .:PUBLiC UNDUPE:. \x02Some.Release-GRP\x02 was unduped by \x02gus\x02/Guests\r\n");
  EXPECT_EQ(site.siteCommand("UNDUPE Some.Release-GRP", guest),
            " Undupe failed: 'Some.Release-GRP' was not found in dupelist.");
  auto left = dupes.query("SELECT dirName FROM dupelistdir");
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(tolmar::columnText(left->at(0), 0), "Kept-GRP");

  SiteCaller stranger;
  stranger.level = "10";  // above 3, though it sorts before it as text
  EXPECT_EQ(site.siteCommand("UNDUPE Kept-GRP", stranger), " You do not have access to this command.");
  EXPECT_EQ(site.lastRun().err, "");
}

}  // namespace
