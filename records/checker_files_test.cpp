/*
 * Tests how records::CheckerFiles and the free functions beside it place and name the checker's
 * files: the suffix and name of a release's incomplete marker, check-folder file names cut to the
 * file system's name limit with a digest, and the flat name a release folder gets below the
 * configured sections. Most tests write a settings file into a temporary folder with
 * testsite::iniText and load it through CheckerFiles::read, which must succeed before any other
 * call. Other tests work on real files: they move and remove a release's check-folder files on a
 * rename or delete, and they remove or re-time only empty markers of the kind the checker makes.
 * The last test checks that DayFolders, read alone from an IniView, agrees with CheckerFiles on
 * day folders.
 */
#include "records/checker_files.h"

#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A folder marker takes the configured suffix as given. A file marker gets a dot before it, so
// "-INC" becomes ".-INC", while "-INC.x", which already holds a dot, stays as it is. An empty
// setting falls back to "--INCOMPLETE" in both kinds.
TEST(CheckerFiles, MarkerSuffixAsTheCheckerUsesIt) {
  struct Case {
    const char* configured;
    bool asFolder;
    const char* suffix;
  };
  const Case cases[] = {
      {"", true, "--INCOMPLETE"},       {"", false, ".--INCOMPLETE"},  {"-INC", false, ".-INC"},
      {"-INC.x", false, "-INC.x"},      {"-INC", true, "-INC"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::incompleteMarkerSuffix(c.configured, c.asFolder), c.suffix) << c.configured;
}

TEST(CheckerFiles, FileNamesFitTheFileSystemAndStayOneReleasesOwn) {
  using records::checkerFileName;
  // Names that fit keep the name the checker has always given them, up to the last byte.
  for (const char* extension : {records::kRecordExtension, records::kExcerptCacheExtension, records::kAnnouncedExtension}) {
    // Sized so that name plus extension comes to exactly the limit: the longest name that must
    // come back unchanged.
    const std::string longest(platform::fs::kNameLimit - std::string(extension).size(), 'a');
    EXPECT_EQ(checkerFileName(longest, extension), longest + extension) << extension;
    EXPECT_EQ(checkerFileName("Rel-GRP-CD1", extension), std::string("Rel-GRP-CD1") + extension);
  }
  // An empty release name yields the bare extension, with nothing cut or hashed.
  EXPECT_EQ(checkerFileName("", ".crc"), ".crc");

  // A CD1 inside a 250-byte release, and another release that begins with the same 250 bytes; a
  // two-byte character stands across the byte where the name must be cut.
  const std::string release = std::string(233, 'a') + "\xC3\xA9" + std::string(15, 'b');
  // 233 'a' bytes, the two bytes of é and 15 'b' bytes. The CD suffix makes the disc name 254
  // bytes, so any extension forces a cut.
  ASSERT_EQ(release.size(), 250u);
  const std::string disc = release + "-CD1", other = release + "-CD2";
  for (const char* extension : {records::kRecordExtension, records::kAnnouncedExtension}) {
    SCOPED_TRACE(extension);
    const std::string name = checkerFileName(disc, extension);
    EXPECT_LE(name.size(), platform::fs::kNameLimit);
    EXPECT_TRUE(name.ends_with(extension));
    // A cut name is the kept prefix, then '~', 16 lowercase hex digits and the extension, as the
    // checks below spell out.
    const std::size_t mark = name.rfind('~');
    ASSERT_NE(mark, std::string::npos);
    // The cut keeps whole characters only: the prefix is the name's start, "\xC3" never alone at its end.
    EXPECT_EQ(disc.substr(0, mark), name.substr(0, mark));
    // The bytes of é sit at indexes 233 and 234, so a cut near the limit can fall between them;
    // the kept prefix must not end on the lead byte.
    EXPECT_NE(name[mark - 1], '\xC3');
    // 1 for the '~' plus 16 digest digits.
    EXPECT_EQ(name.size() - mark, 17 + std::string(extension).size());
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", mark + 1), name.size() - std::string(extension).size());
    EXPECT_EQ(checkerFileName(disc, extension), name);  // the same release always finds its file
    // This release shares all 250 bytes with the disc's and differs only past the cut, so the
    // digest must cover the whole name, not just the kept part.
    EXPECT_NE(checkerFileName(other, extension), name);
    // "-CD10" begins with all of "-CD1" and must still get a name of its own.
    EXPECT_NE(checkerFileName(release + "-CD10", extension), name);
  }
  // Fixed digest: every run and every machine names the file alike.
  EXPECT_EQ(checkerFileName(std::string(300, 'x'), ".crc"), std::string(234, 'x') + "~e78ddf9f1ba85555.crc");
}

TEST(CheckerFiles, FlatNamesOfFoldersBelowTheCheckersSections) {
  testsite::TemporaryFolder folder;
  // Section entries read as path|name|flag. isoPath2 lacks that form and so matches nothing.
  // mp3Path1 is written with backslashes yet matches /site/mp3 folders. Only the MP3 section is
  // dated, with day folders such as 1215 below it.
  folder.write("Brenvik.ini",
               testsite::iniText({{"SCRIPT", {{"tempCheck", "/site/check"}, {"incompleteTagPrefix", "_"}}},
                                  {"NEWDAY", {{"DaylyRiPStructure", "0"}, {"DaylyMP3Structure", "1"}, {"Daylength", "4"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"ISO", {{"nbisoPath", "2"}, {"isoPath1", "/site/iso/|ISO|0"}, {"isoPath2", "/site/bad|2f"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "\\site\\mp3\\|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  struct Case {
    const char* folder;
    std::optional<std::string> flat;
  };
  // A flat name is the release folder's name, with a subfolder such as CD1 joined by '-'. Trailing
  // slashes are ignored, and a section or day folder itself has no flat name.
  const Case cases[] = {
      {"/site/apps/Rel-GRP", "Rel-GRP"},
      {"/site/iso/Rel-GRP/CD1/", "Rel-GRP-CD1"},
      {"/SITE/ISO/Rel-GRP", "Rel-GRP"},                  // sections compared without regard to case
      {"/site/mp3/1215/Rel-GRP", "Rel-GRP"},             // below the day folder of a dated section
      {"/site/mp3/1215/Rel-GRP/CD2", "Rel-GRP-CD2"},
      {"/site/mp3/1215", std::nullopt},                  // the day folder itself
      {"/site/iso/", std::nullopt},                      // the section itself
      {"/site/bad/Rel-GRP", std::nullopt},               // a misconfigured entry
      {"/elsewhere/Rel-GRP", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(checker->flatNameOf(c.folder), c.flat) << c.folder;
  // The name is built from the incompleteTagPrefix, the flat name, then the file-marker suffix,
  // because incompleteTagAsFolder is not set here.
  EXPECT_EQ(checker->markerName("Rel-GRP"), "_Rel-GRP.--INCOMPLETE");
  EXPECT_FALSE(records::CheckerFiles::read(folder.path("missing.ini")).has_value());
}

TEST(CheckerFiles, RecordsFollowARenamedReleaseAndGoWithADeletedOne) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  // Only the new folder exists on disk, as after a rename; iso/Rel is gone. Rel-GRP.crc begins
  // like Rel's files but belongs to another release and must be left alone.
  site.makeFolder("iso/[NUKED]-Rel-[NUKED]/CD1");
  site.write("check/Rel.crc", "rel");
  site.write("check/Rel.nfo", "excerpt");
  site.write("check/Rel.announced", "HALFWAY\r\n");
  site.write("check/Rel.unrecorded", "a.r00/bob|a.r00|1|Crew|100|1:3\r\n");
  site.write("check/Rel-CD1.crc", "cd1");
  site.write("check/Rel-GRP.crc", "another release");
  // Each of the four kinds of file follows the rename, and the CD1's record does too.
  checker->moveFilesOf(site.path("iso/Rel"), site.path("iso/[NUKED]-Rel-[NUKED]"));
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].crc"), "rel");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].nfo"), "excerpt");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].announced"), "HALFWAY\r\n");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].unrecorded"), "a.r00/bob|a.r00|1|Crew|100|1:3\r\n");
  EXPECT_FALSE(site.exists("check/Rel.unrecorded"));
  // For a folder below a section, the result is the .crc path in the check folder; a folder
  // outside every section gives nothing.
  EXPECT_EQ(checker->uploadRecordOf(site.path("iso/[NUKED]-Rel-[NUKED]")), site.path("check/[NUKED]-Rel-[NUKED].crc"));
  EXPECT_EQ(checker->uploadRecordOf(site.path("elsewhere/Rel")), std::nullopt);
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED]-CD1.crc"), "cd1");
  EXPECT_FALSE(site.exists("check/Rel.crc"));
  EXPECT_FALSE(site.exists("check/Rel-CD1.crc"));
  EXPECT_EQ(site.read("check/Rel-GRP.crc"), "another release");

  // Removal takes only the release's own files: the CD1's record and the other release's file
  // stay.
  checker->removeFilesOf(site.path("iso/[NUKED]-Rel-[NUKED]"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].crc"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].nfo"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].announced"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].unrecorded"));
  EXPECT_TRUE(site.exists("check/[NUKED]-Rel-[NUKED]-CD1.crc"));
  EXPECT_TRUE(site.exists("check/Rel-GRP.crc"));
}

// Files under the new name that no folder has yet were left by a release long gone: they yield, also
// where the renamed release has none of their kind. Moved back (a rename that failed), the release
// keeps what it has.
TEST(CheckerFiles, FilesOfAReleaseLongGoneYieldToARenamedOne) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  site.makeFolder("iso/Old/CD1");
  site.write("check/Old.crc", "race");
  // These are stale files under the new name, one of them for CD1; iso/New is never made on disk.
  for (const char* stale : {"check/New.crc", "check/New.announced", "check/New-CD1.announced"}) site.write(stale, "gone");
  EXPECT_TRUE(checker->moveFilesOf(site.path("iso/Old"), site.path("iso/New")).empty());
  EXPECT_EQ(site.read("check/New.crc"), "race");
  EXPECT_FALSE(site.exists("check/New.announced"));
  EXPECT_FALSE(site.exists("check/New-CD1.announced"));

  site.write("check/Old.nfo", "could not follow");
  // This time the target iso/Old exists on disk, so Old.nfo counts as the release's own and stays,
  // though New has no .nfo; New.crc comes back as Old.crc.
  checker->moveFilesOf(site.path("iso/New"), site.path("iso/Old"));
  EXPECT_EQ(site.read("check/Old.crc"), "race");
  EXPECT_EQ(site.read("check/Old.nfo"), "could not follow");
}

TEST(CheckerFiles, MarkersAreFoundWhereTheCheckerMakesThem) {
  testsite::TemporaryFolder folder;
  // incompleteTagAsFolder is set, so markers take the bare suffix with no dot. RIP and MP3 are
  // both dated.
  folder.write("Brenvik.ini",
               testsite::iniText({{"SCRIPT", {{"incompleteTagPrefix", "_"}, {"incompleteTagAsFolder", "1"}}},
                                  {"NEWDAY", {{"DaylyRiPStructure", "1"}, {"DaylyMP3Structure", "1"}, {"Daylength", "4"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"ISO", {{"nbisoPath", "1"}, {"isoPath1", "/site/iso/|ISO|0"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "/site/mp3/|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  struct Case {
    const char* folder;
    std::optional<std::string> release, marker;
  };
  // The marker lies beside the release folder (in its day folder where the section is dated) and
  // joins the prefix, the flat name and the suffix. releaseFolderOf drops a CD subfolder and a
  // trailing slash.
  const Case cases[] = {
      {"/site/mp3/1215/Rel-GRP", "/site/mp3/1215/Rel-GRP", "/site/mp3/1215/_Rel-GRP--INCOMPLETE"},
      {"/site/apps/1215/Rel-GRP/CD1/", "/site/apps/1215/Rel-GRP", "/site/apps/1215/_Rel-GRP-CD1--INCOMPLETE"},
      // ISO: in the section folder as configured, whatever case the folder was named in.
      {"/SITE/ISO/Rel-GRP", "/SITE/ISO/Rel-GRP", "/site/iso/_Rel-GRP--INCOMPLETE"},
      {"/site/mp3/1215", std::nullopt, std::nullopt},
      {"/elsewhere/Rel-GRP", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checker->releaseFolderOf(c.folder), c.release) << c.folder;
    EXPECT_EQ(checker->incompleteMarkerOf(c.folder), c.marker) << c.folder;
  }
}

TEST(CheckerFiles, OnlyEmptyMarkersAreRemoved) {
  testsite::TemporaryFolder folder;
  // Each entry tests one case. An empty folder and an empty file may go. A folder holding a file,
  // a file holding data and a link to an empty folder must stay. A missing path gives false.
  folder.makeFolder("empty--INCOMPLETE");
  folder.makeFolder("full--INCOMPLETE");
  folder.write("full--INCOMPLETE/01.mp3", "music");
  folder.write("file--INCOMPLETE", "");
  folder.write("data--INCOMPLETE", "data");
  folder.makeFolder("target");
  // The link's target is an empty folder, so only a refusal to follow links keeps the link, and
  // the target must survive as well.
  std::filesystem::create_directory_symlink(folder.path("target"), folder.path("link--INCOMPLETE"));

  EXPECT_TRUE(records::removeEmptyMarker(folder.path("empty--INCOMPLETE")));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("file--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("full--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("data--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("link--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("none--INCOMPLETE")));

  EXPECT_FALSE(folder.exists("empty--INCOMPLETE"));
  EXPECT_FALSE(folder.exists("file--INCOMPLETE"));
  EXPECT_EQ(folder.read("full--INCOMPLETE/01.mp3"), "music");
  EXPECT_EQ(folder.read("data--INCOMPLETE"), "data");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link--INCOMPLETE")));
  EXPECT_TRUE(folder.exists("target"));

  // Knowing the kind the checker makes, an empty entry of the other kind is a user's.
  folder.makeFolder("folder--INCOMPLETE");
  folder.write("file--INCOMPLETE", "");
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("folder--INCOMPLETE"), false));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("file--INCOMPLETE"), true));
  EXPECT_TRUE(folder.exists("folder--INCOMPLETE"));
  EXPECT_TRUE(folder.exists("file--INCOMPLETE"));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("folder--INCOMPLETE"), true));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("file--INCOMPLETE"), false));
}

}  // namespace

// A kept marker is given the time of now as one made now would have, and only what the checker makes
// is: never what a link leads to, never anything holding data.
TEST(CheckerFiles, OnlyAnEmptyMarkerOfTheCheckersKindGetsTheTimeOfNow) {
  testsite::TemporaryFolder folder;
  folder.makeFolder("empty--INCOMPLETE");
  folder.write("file.--INCOMPLETE", "");
  folder.write("data.--INCOMPLETE", "data");
  folder.makeFolder("full--INCOMPLETE");
  folder.write("full--INCOMPLETE/01.mp3", "music");
  folder.write("target", "");
  std::filesystem::create_symlink(folder.path("target"), folder.path("link.--INCOMPLETE"));
  // Each entry is set an hour back, so a fresh stamp stands clearly apart from an untouched time.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // The link is left out: last_write_time follows links, and its target is already set here.
  for (const char* name : {"empty--INCOMPLETE", "file.--INCOMPLETE", "data.--INCOMPLETE", "full--INCOMPLETE", "target"}) {
    std::filesystem::last_write_time(folder.path(name), old);
  }
  struct Case {
    const char* name;
    bool asFolder;
    bool stamped;
    const char* timeChecked;  // what must (or must not) have the time of now afterwards
  };
  // Cases run in order. The first stamps empty--INCOMPLETE, so the third, which asks for the file
  // kind, has no old time left to check. For the link, the target's time must stay old.
  const std::vector<Case> cases{
      {"empty--INCOMPLETE", true, true, "empty--INCOMPLETE"},
      {"file.--INCOMPLETE", false, true, "file.--INCOMPLETE"},
      {"empty--INCOMPLETE", false, false, nullptr},  // the other kind is a user's
      {"data.--INCOMPLETE", false, false, "data.--INCOMPLETE"},
      {"full--INCOMPLETE", true, false, "full--INCOMPLETE"},
      {"link.--INCOMPLETE", false, false, "target"},
      {"none.--INCOMPLETE", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records::stampEmptyMarker(folder.path(c.name), c.asFolder), c.stamped);
    if (!c.timeChecked) continue;
    // Recent means more than half an hour past old: a stamp of now passes, and an untouched time
    // an hour back does not.
    const bool recent = std::filesystem::last_write_time(folder.path(c.timeChecked)) > old + std::chrono::minutes(30);
    EXPECT_EQ(recent, c.stamped);
  }
}

namespace {

TEST(CheckerFiles, OnlyDayFoldersLieRightBelowADatedSection) {
  testsite::TemporaryFolder folder;
  folder.write("Brenvik.ini",
               testsite::iniText({{"NEWDAY", {{"DaylyRiPStructure", "0"}, {"DaylyMP3Structure", "1"}, {"Daylength", "5"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "/site/mp3/|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  // The day folders read alone, from a view of the sections they are told by, tell the same.
  platform::IniView view;
  // The view loads only the sections DayFolders names as its settings.
  ASSERT_TRUE(view.load(folder.path("Brenvik.ini"), records::DayFolders::kSettingsSections));
  const records::DayFolders days = records::DayFolders::read(view);
  struct Case {
    const char* folder;
    bool outside;
    bool dayFolder;
  };
  // Only MP3 is dated, with Daylength 5 as in "12-16". isDayFolder answers by place alone: any
  // folder right below the dated section counts, whatever its name. outsideDayFolders is true only
  // for those folders there not named as a day folder, such as a release put straight into the
  // section.
  const Case cases[] = {
      {"/site/mp3/12-16Foo.v1-GRP", true, true},
      {"/site/mp3/Foo", true, true},
      {"/site/mp3/12-16", false, true},
      {"/site/mp3/12-16/", false, true},
      {"/site/mp3/12-16/Foo.v1-GRP", false, false},
      {"/site/apps/12-16Foo.v1-GRP", false, false},  // not dated
      {"/elsewhere/12-16Foo.v1-GRP", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checker->outsideDayFolders(c.folder), c.outside) << c.folder;
    EXPECT_EQ(days.outsideDayFolders(c.folder), c.outside) << c.folder;
    EXPECT_EQ(checker->isDayFolder(c.folder), c.dayFolder) << c.folder;
    EXPECT_EQ(days.isDayFolder(c.folder), c.dayFolder) << c.folder;
  }
}

}  // namespace
