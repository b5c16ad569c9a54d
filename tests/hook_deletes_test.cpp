// Sundrel (directory deleted) and Mirrat (file deleted), run for real on a temporary site.

#include "tests/support/hook_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsite::HookSite;

// A single 0x02 byte; the expected announce lines wrap the section, the deleted name and the user
// in it.
const std::string B(1, '\x02');

// Each test gets a fresh HookSite with an empty announce file, two releases recorded both in
// dupelistdir and in dupeDB.mdb's releases table, and one file row.
class DeleteHooksTest : public ::testing::Test {
 protected:
  DeleteHooksTest() {
    // The announce file must already exist: the first test shows that Sundrel does not create a
    // missing one, so no announce line would be written.
    site.write("sitebot/announce.txt", "");
    // Inserted in this order, Some.Release-GRP gets the lower dirID. The expectations that list
    // directories() and releases() by dirID rely on that order.
    for (const char* name : {"Some.Release-GRP", "Other-GRP"}) {
      site.execute("INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES (?, 'bob', 'Crew', "
                   "'2026-12-01 10:00:00', 'MP3')",
                   {std::string(name)});
      site.execute("INSERT INTO releases (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES (?, 'bob', 'Crew', "
                   "'2026-12-01 10:00:00', 'MP3')",
                   {std::string(name)}, "dupeDB.mdb");
    }
    // This file row belongs to dirID 1, Some.Release-GRP. The first test checks that it outlives
    // the deletion of that directory.
    site.execute("INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) VALUES "
                 "('sg-grp.r05', 'bob', 'Crew', '2026-12-01 10:00:00', 1)");
  }

  // Sundrel on a deleted directory below ftp/.
  testsite::ProgramRun sundrel(const std::string& relative, const std::string& group = "Racers") {
    // The server's line is user alice, the group, the absolute path below ftp/ and event id 300.
    // The group defaults to Racers, matching deleteLine's default.
    return site.runHook("Sundrel", {testsite::serverLine({"alice", group, site.path("ftp/" + relative), "300"})});
  }
  std::vector<std::string> directories() const {
    return site.rows("SELECT dirName FROM dupelistdir ORDER BY dirID");
  }
  // The same names as directories(), but read from the separate dupeDB.mdb database.
  std::vector<std::string> releases() const {
    return site.rows("SELECT dirName FROM releases ORDER BY dirID", "dupeDB.mdb");
  }
  // Builds the expected announce line, ending in CRLF. `shown` arrives already marked because only
  // the last path part is wrapped. For example, "Some.Release-GRP/" + B + "CD1" + B yields
  // "-\x02MP3\x02-  Some.Release-GRP/\x02CD1\x02 Deleted by \x02alice\x02/Racers".
  std::string deleteLine(const std::string& section, const std::string& shown, const std::string& group = "Racers") {
    return "Demo Site .:DELETE:. -" + B + section + B + "-  " + shown + " Deleted by " + B + "alice" + B + "/" + group +
           "\r\n";
  }

  HookSite site;
};

TEST_F(DeleteHooksTest, SundrelTakesTheReleaseOutAnnouncesAndRemovesItsMarker) {
  site.makeFolder("ftp/mp3/Some.Release-GRP--INCOMPLETE");
  // With the default settings the marker is a folder beside the release, named release +
  // "--INCOMPLETE".
  auto run = sundrel("mp3/Some.Release-GRP");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(directories(), std::vector<std::string>{"Other-GRP"});
  EXPECT_EQ(releases(), std::vector<std::string>{"Other-GRP"});
  // Files keep their rows: only the per-file deletes remove them.
  EXPECT_EQ(site.rows("SELECT fileName FROM dupelistfile"), std::vector<std::string>{"sg-grp.r05"});
  EXPECT_EQ(site.read("sitebot/announce.txt"), deleteLine("MP3", B + "Some.Release-GRP" + B));
  EXPECT_FALSE(site.exists("ftp/mp3/Some.Release-GRP--INCOMPLETE"));
  // Sundrel leaves nothing in raiden/Output.
  EXPECT_TRUE(std::filesystem::is_empty(site.path("raiden/Output")));

  // A missing announce file is not made; a dated release is found below its day folder; an empty
  // group is announced as it is.
  std::filesystem::remove(site.path("sitebot/announce.txt"));
  // 0612 is taken as a day folder, so Other-GRP below it is the release whose rows go. The empty
  // group is passed through.
  sundrel("mp3/0612/Other-GRP", "");
  EXPECT_EQ(directories(), std::vector<std::string>{});
  EXPECT_EQ(releases(), std::vector<std::string>{});
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  site.write("sitebot/announce.txt", "");
  sundrel("mp3/0612/Gone-GRP", "");
  // The day folder stays unwrapped before the marked name. The empty group leaves "alice/" right
  // before the line end.
  EXPECT_EQ(site.read("sitebot/announce.txt"), deleteLine("MP3", "0612/" + B + "Gone-GRP" + B, ""));
}

// A folder inside a release is announced with the release's path before it, but both tables keep
// the release's row.
TEST_F(DeleteHooksTest, SundrelOnFoldersInsideAReleaseKeepsItsRows) {
  sundrel("mp3/Some.Release-GRP/CD1");
  sundrel("mp3/Some.Release-GRP/Sample");
  EXPECT_EQ(directories(), (std::vector<std::string>{"Some.Release-GRP", "Other-GRP"}));
  EXPECT_EQ(releases(), (std::vector<std::string>{"Some.Release-GRP", "Other-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt"), deleteLine("MP3", "Some.Release-GRP/" + B + "CD1" + B) +
                                                    deleteLine("MP3", "Some.Release-GRP/" + B + "Sample" + B));

  // A status tag folder: nothing at all.
  site.makeFolder("ftp/mp3/Some.Release-GRP--INCOMPLETE");
  // A status tag folder changes nothing: no row goes, the release's marker stays, and no announce
  // line is added.
  sundrel("mp3/Some.Release-GRP/[DEMO] - 50% Complete - [DEMO]");
  EXPECT_EQ(directories().size(), 2u);
  EXPECT_TRUE(site.exists("ftp/mp3/Some.Release-GRP--INCOMPLETE"));
  EXPECT_EQ(site.read("sitebot/announce.txt"), deleteLine("MP3", "Some.Release-GRP/" + B + "CD1" + B) +
                                                    deleteLine("MP3", "Some.Release-GRP/" + B + "Sample" + B));
}

TEST_F(DeleteHooksTest, SundrelRemovesOnlyEmptyMarkers) {
  // A release that happens to be named like the marker of another folder keeps what it holds.
  site.write("ftp/mp3/Foo--INCOMPLETE/01.mp3", "music");
  // The folder Foo--INCOMPLETE holds a file, so it is kept even though its name matches Foo's
  // marker.
  sundrel("mp3/Foo");
  EXPECT_EQ(site.read("ftp/mp3/Foo--INCOMPLETE/01.mp3"), "music");
  // The checker's empty marker file goes.
  site.write("ftp/mp3/Bar--INCOMPLETE", "");
  sundrel("mp3/Bar");
  EXPECT_FALSE(site.exists("ftp/mp3/Bar--INCOMPLETE"));
}

// nbPaths is raised to 5 so that Path5 is read. Its section MINE is the one the announce line
// shows, and the path holds a blank.
TEST_F(DeleteHooksTest, SundrelWithABlankInTheSectionPath) {
  site.makeFolder("ftp/my section");
  site.setting("PATHS", "nbPaths", "5");
  site.setting("PATHS", "Path5", site.path("ftp/my section") + "|/my section|MINE|3|1|0");
  site.execute("INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES "
               "('Mine-GRP', 'bob', 'Crew', '2026-12-01 10:00:00', 'MINE')");
  site.makeFolder("ftp/my section/Mine-GRP--INCOMPLETE");
  sundrel("my section/Mine-GRP");
  EXPECT_EQ(directories(), (std::vector<std::string>{"Some.Release-GRP", "Other-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt"), deleteLine("MINE", B + "Mine-GRP" + B));
  EXPECT_FALSE(site.exists("ftp/my section/Mine-GRP--INCOMPLETE"));
}

// other/ lies outside the configured sections, so nothing happens there. Then allowSiteBot=0 stops
// announcing, and nodupe/ keeps its rows. apps/ still removes Some.Release-GRP's row with the bot
// off, and the announce file stays empty throughout.
TEST_F(DeleteHooksTest, SundrelOutsideOrWithoutBotOrDupeCheck) {
  sundrel("other/Some.Release-GRP");
  site.setting("TOLMARNEWDIR", "allowSiteBot", "0");
  // The row has only a name and gets the next dirID, so it is listed third.
  site.execute("INSERT INTO dupelistdir (dirName) VALUES ('Kept-GRP')");
  sundrel("nodupe/Kept-GRP");
  EXPECT_EQ(directories(), (std::vector<std::string>{"Some.Release-GRP", "Other-GRP", "Kept-GRP"}));
  sundrel("apps/Some.Release-GRP");
  EXPECT_EQ(directories(), (std::vector<std::string>{"Other-GRP", "Kept-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt"), "");
}

// Mirrat answers with the credits it took. At 1:3 each size is tripled: 300 gives 900KB, 500 gives
// 1.50MB and 999999 gives 3.0GB. An Unlimited ratio removes 0.
TEST_F(DeleteHooksTest, MirratCreditsAndDupeRows) {
  site.execute("INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) VALUES "
               "('01-track.mp3', 'bob', 'Crew', '2026-12-01 10:00:00', 1),"
               "('sg-grp.nfo', 'bob', 'Crew', '2026-12-01 10:00:00', 1),"
               "('sg-grp.rar', 'bob', 'Crew', '2026-12-01 10:00:00', 1)");
  struct Case {
    std::string relative, extension, size, ratio, credits;
  } cases[] = {
      {"mp3/Rel-GRP/sg-grp.r05-bad", ".r05-bad", "500", "1:3", "1.50MB"},
      {"mp3/Rel-GRP/01-track.mp3-not_tested", ".mp3-not_tested", "300", "1:3", "900KB"},
      {"mp3/Rel-GRP/sg-grp.nfo", ".nfo", "999999", "1:3", "3.0GB"},
      {"mp3/Rel-GRP/sg-grp.rar.ok", ".ok", "500", "Unlimited", "0"},
  };
  for (const auto& c : cases) {
    std::string full = site.path("ftp/" + c.relative);
    std::string name = full.substr(full.find_last_of('/') + 1);
    // The event id 400 goes both in the fields and to ask(), which reads the reply for that id.
    EXPECT_EQ(site.ask("Mirrat", {"joe", "Crew", full, name, c.extension, "400", c.size, c.ratio}, "400"),
              "1\r\n DELE command successful. (" + c.credits + " credits removed from joe)\r\n")
        << c.relative;
  }
  // Deleting "sg-grp.r05-bad" and "01-track.mp3-not_tested" drops the rows of the names before the
  // mark. Deleting sg-grp.nfo or sg-grp.rar.ok keeps the rows of sg-grp.nfo and sg-grp.rar.
  EXPECT_EQ(site.rows("SELECT fileName FROM dupelistfile ORDER BY fileID"),
            (std::vector<std::string>{"sg-grp.nfo", "sg-grp.rar"}));

  // Outside the configured sections the answer is a bare "1" with no credit text.
  EXPECT_EQ(site.ask("Mirrat", {"joe", "Crew", site.path("ftp/other/x.r05"), "x.r05", ".r05", "401", "5", "1:1"}, "401"),
            "1\r\n");
}

}  // namespace

namespace {

TEST_F(DeleteHooksTest, SundrelFindsTheMarkerAndRaceRecordAsTheUploadCheckerNamesThem) {
  struct MarkerCase {
    const char* name;
    const char* prefix;
    const char* suffix;
    const char* asFolder;
    std::string marker;  // beside the release, below ftp/mp3/
    bool folder;
  };
  // The marker's name follows Brenvik.ini. With prefix "_" and suffix "--INCOMPLETE" a file marker
  // is "_Rel-GRP.--INCOMPLETE", with a dot added before the suffix. A suffix starting with its own
  // dot, ").incomplete", gets no extra one. An empty suffix falls back to "--INCOMPLETE", with no
  // dot, for a folder.
  const std::vector<MarkerCase> cases = {
      {"the wizard's defaults: prefix, a file", "_", "--INCOMPLETE", "0", "_Rel-GRP.--INCOMPLETE", false},
      {"no suffix set, a folder", "", "", "1", "Rel-GRP--INCOMPLETE", true},
      {"a suffix with its own dot, a file", "(", ").incomplete", "0", "(Rel-GRP).incomplete", false},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The INI is rewritten for each case, so every case reads only its own settings.
    site.write("bin/Brenvik.ini", testsite::iniText({
                                      {"SCRIPT",
                                       {{"tempCheck", site.path("check")},
                                        {"incompleteTagPrefix", c.prefix},
                                        {"incompleteTagSufix", c.suffix},
                                        {"incompleteTagAsFolder", c.asFolder}}},
                                      {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", site.path("ftp/mp3") + "|MP3|0"}}},
                                  }));
    if (c.folder) {
      site.makeFolder("ftp/mp3/" + c.marker);
    } else {
      site.write("ftp/mp3/" + c.marker, "");
    }
    // The check folder keeps one record per release or inner folder: Rel-GRP-CD1 belongs to
    // Rel-GRP's CD1 folder, and Other-GRP to another release.
    site.write("check/Rel-GRP.crc", "alice|a.r00|100|Racers\r\n");
    site.write("check/Rel-GRP.nfo", "excerpt");
    site.write("check/Rel-GRP-CD1.crc", "alice|a.r00|100|Racers\r\n");
    site.write("check/Other-GRP.crc", "bob|b.r00|100|Crew\r\n");
    sundrel("mp3/Rel-GRP");
    EXPECT_FALSE(site.exists("ftp/mp3/" + c.marker));
    EXPECT_FALSE(site.exists("check/Rel-GRP.crc"));
    EXPECT_FALSE(site.exists("check/Rel-GRP.nfo"));
    // Another release's record stays, and so does the record of a folder inside until that goes.
    EXPECT_TRUE(site.exists("check/Other-GRP.crc"));
    EXPECT_TRUE(site.exists("check/Rel-GRP-CD1.crc"));
    // Only this deletion removes the CD1 record.
    sundrel("mp3/Rel-GRP/CD1");
    EXPECT_FALSE(site.exists("check/Rel-GRP-CD1.crc"));
  }
  // A marker holding data is still never removed, and a folder that is still there keeps its record.
  site.write("ftp/mp3/Rel-GRP--INCOMPLETE/01.mp3", "music");
  // The release folder still exists with a file in it, so the next Sundrel must keep its .crc
  // record.
  site.write("ftp/mp3/Rel-GRP/01.mp3", "music");
  site.write("check/Rel-GRP.crc", "alice|01.mp3|5|Racers\r\n");
  sundrel("mp3/Rel-GRP");
  EXPECT_EQ(site.read("ftp/mp3/Rel-GRP--INCOMPLETE/01.mp3"), "music");
  EXPECT_TRUE(site.exists("check/Rel-GRP.crc"));
}

}  // namespace

namespace {

// With DaylyMP3Structure on and a day length of 4, the checker's markers lie in the day folder
// 1215 beside the releases.
TEST_F(DeleteHooksTest, SundrelRemovesTheMarkersInTheDayFolderWhereTheUploadCheckerMadeThem) {
  site.write("bin/Brenvik.ini", testsite::iniText({
                                    {"SCRIPT", {{"tempCheck", site.path("check")}}},
                                    {"NEWDAY", {{"DaylyMP3Structure", "1"}, {"Daylength", "4"}}},
                                    {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", site.path("ftp/mp3") + "|MP3|0"}}},
                                }));
  // In this layout the markers are files, with the dot before the suffix.
  for (const char* marker : {"Rel-GRP.--INCOMPLETE", "Rel-GRP-CD1.--INCOMPLETE", "Other-GRP.--INCOMPLETE"}) {
    site.write("ftp/mp3/1215/" + std::string(marker), "");
  }
  // A folder inside the release takes its own marker along, and the release's.
  sundrel("mp3/1215/Rel-GRP/CD1");
  EXPECT_FALSE(site.exists("ftp/mp3/1215/Rel-GRP-CD1.--INCOMPLETE"));
  EXPECT_FALSE(site.exists("ftp/mp3/1215/Rel-GRP.--INCOMPLETE"));
  EXPECT_TRUE(site.exists("ftp/mp3/1215/Other-GRP.--INCOMPLETE"));
  sundrel("mp3/1215/Other-GRP");
  EXPECT_FALSE(site.exists("ftp/mp3/1215/Other-GRP.--INCOMPLETE"));
  // Removing markers never removes the day folder that held them.
  EXPECT_TRUE(site.exists("ftp/mp3/1215"));
}

}  // namespace
