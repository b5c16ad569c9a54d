/*
 * Tests the release tagging of race. It first checks the size text, the progress bar and the tag
 * names, then works on a temporary site with a RIP, an ISO and a dated MP3 section. There it
 * checks how applying a race result makes tag folders and incomplete markers, how the removers
 * take only what a tagger made, and how DIZ and SFV checks tag a release. release() points the
 * context at a fresh release folder and raced() fills the race state; the calls under test then
 * run on them. Each test reads back the folder listing, the marker path, the access entries and
 * error.log. Access entries are read and seeded through the static entryOf and storeEntry of
 * records::AclFileServerControl.
 */
#include "race/release_tags.h"

#include "platform/file_system.h"
#include "records/server_control.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The cases put the KB/MB switch at one million bytes, while both units divide by 1024.
// 999999/1024 = 976.56 gives "976.6KB" and 1000000/1048576 = 0.954 gives "0.95MB"; KB keeps one
// decimal and MB two.
TEST(TagTextsTest, SizeTextWithoutGrouping) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0.0KB"},
      {2500, "2.4KB"},
      {999999, "976.6KB"},
      {1000000, "0.95MB"},
      {700ULL * 1024 * 1024, "700.00MB"},
      {1500ULL * 1024 * 1024, "1500.00MB"},        // never "1.500.00MB"
      {5ULL * 1024 * 1024 * 1024, "5120.00MB"},    // past 32 bits
  };
  // Streaming the byte count names the failing case in the output.
  for (const auto& [bytes, text] : cases) EXPECT_EQ(race::tagSizeText(bytes), text) << bytes;
}

// The marks are the whole tenths of the percent, and each missing tenth adds two dots. 66.7 has 6
// whole tenths, so "######" and 2*4 = 8 dots; 0 gives 20 dots and no mark.
TEST(TagTextsTest, BarHasTwoDotsPerMissingTenth) {
  const std::vector<std::pair<long double, std::string>> cases = {
      {0, "...................."},
      {30, "###.............."},
      {50, "#####.........."},
      {66.7L, "######........"},
      {99.9L, "#########.."},
      {100, "##########"},
      {150, "##########"},  // more files than the total: a full bar, never a negative dot count
      {1000, "##########"},
  };
  for (const auto& [percent, bar] : cases) EXPECT_EQ(race::tagBar(percent), bar) << static_cast<double>(percent);
}

TEST(TagTextsTest, TagNames) {
  // The label goes right after "COMPLETE ", so "- NORMAL " yields "COMPLETE - NORMAL ) "; an empty
  // label leaves "COMPLETE ) ".
  EXPECT_EQ(race::completeTagName("SITE", "700.00MB", 15, ""), "[SITE] - ( 700.00MB - 15F - COMPLETE ) - [SITE]");
  EXPECT_EQ(race::completeTagName("SITE", "700.00MB", 40, "- NORMAL "),
            "[SITE] - ( 700.00MB - 40F - COMPLETE - NORMAL ) - [SITE]");
  // A progress tag puts the bar in the leading bracket and the site only at the end. It writes the
  // counts as "8F oF 12F" and the percent as given, 66, before "% COMPLETE".
  EXPECT_EQ(race::progressTagName("SITE", "######........", "2.4KB", 8, "12", 66, ""),
            "[######........] - ( 2.4KB - 8F oF 12F - 66% COMPLETE ) - [SITE]");
  EXPECT_EQ(race::progressTagName("SITE", "#.................", "0.95MB", 1, "9", 11, "- ROCK 2024 - 192KBPS "),
            "[#.................] - ( 0.95MB - 1F oF 9F - 11% COMPLETE - ROCK 2024 - 192KBPS ) - [SITE]");
  EXPECT_EQ(race::dizMissingTagName("SITE"), "[SITE] - ( DIZ FILE MISSING - 0% COMPLETE ) - [SITE]");
  // Unlike the DIZ missing tag, the bad DIZ tag carries an empty 20-dot bar instead of the site in
  // its leading bracket.
  EXPECT_EQ(race::badDizTagName("SITE"), "[....................] - ( BAD DiZ FILE - 0% COMPLETE ) - [SITE]");

  // The complete tag is known by its form alone, whatever its size, count and label.
  EXPECT_TRUE(race::isCompleteTagName(race::completeTagName("SITE", "700.00MB", 40, "- NORMAL "), "SITE"));
  // An empty size and a zero count still give a complete tag.
  EXPECT_TRUE(race::isCompleteTagName(race::completeTagName("SITE", "", 0, ""), "SITE"));
  EXPECT_FALSE(race::isCompleteTagName(race::completeTagName("SITE", "1.0KB", 1, ""), "OTHER"));
  // A progress tag of the same site is not taken for a complete one, and neither is a tag without
  // its middle part (next line).
  EXPECT_FALSE(race::isCompleteTagName(race::progressTagName("SITE", "##", "2.4KB", 8, "12", 66, ""), "SITE"));
  EXPECT_FALSE(race::isCompleteTagName("[SITE] - ( ) - [SITE]", "SITE"));
}

// A site with a RIP, an ISO and a dated MP3 section; error.log goes to the current folder, so each
// test runs inside its own site.
class ReleaseTagsTest : public ::testing::Test {
 protected:
  // The working folder is set first, so any error.log written by later calls lands in this site.
  // The markers are configured as folders with both a prefix and a suffix. The user and group are
  // what the access entries are expected to name.
  void SetUp() override {
    inFolder_.emplace(site.root());
    auto& config = context.config;
    config.SiteName = "SITE";
    config.scriptPath = site.path("script/");
    config.incompleteTagPrefix = "(incomplete)-";
    config.incompleteTagSufix = "--INCOMPLETE";
    config.incompleteTagAsFolder = true;
    config.ripPaths = {{site.path("apps/"), "APPS", false}};
    config.isoPaths = {{site.path("iso/"), "ISO", false}};
    config.mp3Paths = {{site.path("mp3/"), "MP3", false}};
    context.userName = "alice";
    context.groupName = "Racers";
    context.services.serverControl = &server;
  }
  // Restores the working folder before the temporary site goes.
  void TearDown() override { inFolder_.reset(); }

  // Puts the context on a release (RIP in apps/, ISO in iso/, MP3 in the day folder mp3/0101/).
  void release(race::ReleaseKind kind, const std::string& releasePath) {
    // The MP3 release sits in the day folder 0101, so its section start lies past the day.
    std::string section = kind == race::ReleaseKind::Rip ? "apps/" : kind == race::ReleaseKind::Iso ? "iso/" : "mp3/0101/";
    context.sectionKind = kind == race::ReleaseKind::Rip ? "" : kind == race::ReleaseKind::Iso ? "iSO" : "MP3";
    context.dirPath = site.path(section + releasePath + "/");
    // Only the start of the release's own kind is read.
    context.ripStart = context.isoStart = context.mp3Start = static_cast<int>(site.path(section).size());
    context.releasePath = releasePath;
    // "Game-GRP/CD1" becomes "Game-GRP-CD1", the name the ISO marker uses.
    context.flatReleaseName = brenvikFlat(releasePath);
    // The release folder must exist for tag folders to be made inside it.
    site.makeFolder(section + releasePath);
  }
  static std::string brenvikFlat(std::string path) {
    for (char& c : path) c = c == '/' ? '-' : c;
    return path;
  }

  // The mode the server holds for a path; empty when no access call reached it.
  static std::string modeOf(const std::string& path) {
    // A default Entry gives an empty mode, which tells "no access call" apart from a stored one.
    return records::AclFileServerControl::entryOf(path).value_or(records::AclFileServerControl::Entry{}).mode;
  }
  // Only the folders right in the release folder; an empty list when it cannot be listed.
  std::vector<std::string> folders() const { return platform::fs::listFolders(context.dirPath).value_or(std::vector<std::string>{}); }
  std::string errorLog() const { return site.read("error.log"); }

  // The race as an engine leaves it.
  void raced(int files, int expected, std::uint64_t bytes, const std::string& bytesText) {
    state.filesTotal = files;
    state.expectedTotal = expected;
    state.bytesTotal = bytes;
    state.bytesTotalText = bytesText;
    // Marks the race as run, as after an engine pass.
    state.raceRan = true;
  }

  testsite::TemporaryFolder site;
  records::AclFileServerControl server;
  brenvik::RunContext context;
  race::RaceState state;

 private:
  std::optional<testsite::WorkingFolder> inFolder_;
};

TEST_F(ReleaseTagsTest, MarkerPathByKind) {
  struct Case {
    const char* name;
    race::ReleaseKind kind;
    std::string releasePath;
    std::string prefix, suffix;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"RIP: the section folder", race::ReleaseKind::Rip, "Tool.v1-GRP", "(incomplete)-", "--INCOMPLETE",
       "apps/(incomplete)-Tool.v1-GRP--INCOMPLETE"},
      {"ISO CD folder: the configured section folder, flat name", race::ReleaseKind::Iso, "Game-GRP/CD1", "", "--INCOMPLETE",
       "iso/Game-GRP-CD1--INCOMPLETE"},
      {"MP3 dated: the day folder", race::ReleaseKind::Mp3, "Artist-Album-GRP", "", ".--INCOMPLETE",
       "mp3/0101/Artist-Album-GRP.--INCOMPLETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case repoints the context and then overrides the prefix and suffix the fixture set.
    release(c.kind, c.releasePath);
    context.config.incompleteTagPrefix = c.prefix;
    context.config.incompleteTagSufix = c.suffix;
    // The ISO case shows the marker in iso/ under the flattened CD path, not beside the CD folder
    // in Game-GRP/.
    EXPECT_EQ(race::incompleteMarkerPath(context, c.kind), site.path(c.expected));
  }
}

TEST_F(ReleaseTagsTest, TagsFollowTheRace) {
  struct Case {
    const char* name;
    race::ReleaseKind kind;
    int files, expected;
    std::uint64_t bytes;
    std::string raceResult, releaseTotal, label;
    std::string tag;
    bool marker;
  };
  // The race result reads "percent|files|bytes"; the bytes carry thousand separators and an empty
  // percent shows as 0%. For 1999 of 2000 files the 99.9 gives 9 marks, 2 dots and "99%", and the
  // release stays incomplete. Markers stand only while a race is under way; the complete and bad
  // DIZ cases end without one.
  const std::vector<Case> cases = {
      {"ISO with no percentage: 0 %, 0 files", race::ReleaseKind::Iso, 0, 3, 0, "|0|", "3", "",
       "[....................] - ( 0.0KB - 0F oF 3F - 0% COMPLETE ) - [SITE]", true},
      {"RIP at 66.7 %", race::ReleaseKind::Rip, 8, 12, 2500, "66.7|8|2,500", "12", "",
       "[######........] - ( 2.4KB - 8F oF 12F - 66% COMPLETE ) - [SITE]", true},
      {"MP3 one file short of 2000 is no completion", race::ReleaseKind::Mp3, 1999, 2000, 999999, "99.9|1999|999,999", "2000",
       "- ROCK 2024 - 192KBPS ", "[#########..] - ( 976.6KB - 1999F oF 2000F - 99% COMPLETE - ROCK 2024 - 192KBPS ) - [SITE]",
       true},
      {"ISO with more files than the SFV lists", race::ReleaseKind::Iso, 3, 2, 1000000, "150.0|3|1,000,000", "2", "- STORE ",
       "[##########] - ( 0.95MB - 3F oF 2F - 150% COMPLETE - STORE ) - [SITE]", true},
      {"ISO complete with its label", race::ReleaseKind::Iso, 40, 40, 1500ULL * 1024 * 1024, "100.0|40|1,572,864,000", "40",
       "- NORMAL ", "[SITE] - ( 1500.00MB - 40F - COMPLETE - NORMAL ) - [SITE]", false},
      {"RIP complete, no label", race::ReleaseKind::Rip, 15, 15, 700ULL * 1024 * 1024, "100.0|15|734,003,200", "15", "",
       "[SITE] - ( 700.00MB - 15F - COMPLETE ) - [SITE]", false},
      {"RIP disk total 0: bad DIZ tag, no marker", race::ReleaseKind::Rip, 0, 0, 0, "", "0", "",
       "[....................] - ( BAD DiZ FILE - 0% COMPLETE ) - [SITE]", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh release folder and a cleared state per case, so no tag from an earlier case is
    // listed.
    release(c.kind, "Release" + std::to_string(index++) + "-GRP");
    state = {};
    raced(c.files, c.expected, c.bytes, c.bytes == 0 ? "0" : "x");
    // The last field is set only for RIP releases.
    race::applyRaceResult(context, state, {c.kind, c.raceResult, c.releaseTotal, c.label, c.kind == race::ReleaseKind::Rip});
    // The tag folder is the only folder made in the release.
    EXPECT_EQ(folders(), std::vector<std::string>{c.tag});
    EXPECT_EQ(platform::fs::folderExists(race::incompleteMarkerPath(context, c.kind)), c.marker);
  }
}

TEST_F(ReleaseTagsTest, MarkerAsEmptyFileAndAccessOnlyForWhatIsNew) {
  // With this switch on, the new tag and marker get access calls.
  context.config.raidenFTPd = true;
  release(race::ReleaseKind::Iso, "Game-GRP");
  raced(1, 4, 2048, "2,048");
  // For 1 of 4 files (25%) the bar has 2 marks and 2*8 = 16 dots; 2048/1024 gives "2.0KB".
  std::string tag = "[##................] - ( 2.0KB - 1F oF 4F - 25% COMPLETE ) - [SITE]";

  // As folders: both new, both get mode 544 for the uploader.
  race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "25.0|1|2,048", "4", "", false});
  std::string marker = race::incompleteMarkerPath(context, race::ReleaseKind::Iso);
  for (const auto& path : {context.dirPath + tag, marker}) {
    auto entry = records::AclFileServerControl::entryOf(path);
    ASSERT_TRUE(entry.has_value()) << path;
    EXPECT_EQ(entry->mode, "544");
    EXPECT_EQ(entry->owner, "alice");
    EXPECT_EQ(entry->group, "Racers");
  }

  // Existing ones stay as they are and get no access call.
  release(race::ReleaseKind::Iso, "Other-GRP");
  // The tag already stands before the call, as from an earlier check.
  site.makeFolder("iso/Other-GRP/" + tag);
  // A marker file: the suffix carries the dot that hides it.
  context.config.incompleteTagAsFolder = false;
  context.config.incompleteTagSufix = ".--INCOMPLETE";
  std::string markerFile = race::incompleteMarkerPath(context, race::ReleaseKind::Iso);
  // The marker file exists beforehand too, so neither entry is new.
  ASSERT_TRUE(platform::fs::writeText(markerFile, ""));
  race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "25.0|1|2,048", "4", "", false});
  // No mode means no access call reached these paths.
  EXPECT_EQ(modeOf(context.dirPath + tag), "");
  EXPECT_EQ(modeOf(markerFile), "");

  // A new marker file: zero bytes, mode 544.
  release(race::ReleaseKind::Iso, "Third-GRP");
  markerFile = race::incompleteMarkerPath(context, race::ReleaseKind::Iso);
  race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "25.0|1|2,048", "4", "", false});
  // A new marker file is made empty, with its mode set.
  EXPECT_EQ(platform::fs::fileSize(markerFile), 0u);
  EXPECT_EQ(modeOf(markerFile), "544");

  // G6 mode: made, but no access calls.
  context.config.raidenFTPd = false;
  release(race::ReleaseKind::Iso, "Fourth-GRP");
  race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "25.0|1|2,048", "4", "", false});
  // The tag is still made, only without an access entry.
  EXPECT_EQ(folders(), std::vector<std::string>{tag});
  EXPECT_EQ(modeOf(context.dirPath + tag), "");
}

TEST_F(ReleaseTagsTest, AMarkerLinkIsNeverWrittenThrough) {
  context.config.incompleteTagAsFolder = false;
  context.config.incompleteTagSufix = ".--INCOMPLETE";
  release(race::ReleaseKind::Iso, "Game-GRP");
  raced(1, 4, 2048, "2,048");
  // The link points into outside/, which holds no such file. Writing the marker through the link
  // would create created-through-link there.
  stdfs::create_symlink(site.path("outside/created-through-link"), race::incompleteMarkerPath(context, race::ReleaseKind::Iso));
  site.makeFolder("outside");
  race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "25.0|1|2,048", "4", "", false});
  EXPECT_FALSE(site.exists("outside/created-through-link"));
  EXPECT_EQ(folders().size(), 1u);  // the tag is still made: a failing step is skipped
}

TEST_F(ReleaseTagsTest, RipStopsAtTheFirstFailureIsoGoesOn) {
  // The pre info file cannot be written: no pre/ folder in the script folder.
  context.config.ripPaths[0].isPreSection = true;
  context.config.isoPaths[0].isPreSection = true;
  raced(2, 2, 1024, "1,024");

  release(race::ReleaseKind::Rip, "Tool-GRP");
  // RIP ends at that failure with an exception, before any tag is made.
  EXPECT_ANY_THROW(race::applyRaceResult(context, state, {race::ReleaseKind::Rip, "100.0|2|1,024", "2", "", true}));
  EXPECT_TRUE(folders().empty());

  release(race::ReleaseKind::Iso, "Game-GRP");
  // ISO meets the same failure and carries on to its complete tag: 2 of 2 files, 1024 bytes as
  // "1.0KB".
  EXPECT_NO_THROW(race::applyRaceResult(context, state, {race::ReleaseKind::Iso, "100.0|2|1,024", "2", "", false}));
  EXPECT_EQ(folders(), std::vector<std::string>{"[SITE] - ( 1.0KB - 2F - COMPLETE ) - [SITE]"});
}

TEST_F(ReleaseTagsTest, FelbrinStartsWithoutVantrelOnlyForIsoAndMp3) {
  // Felbrin stands in as a program that notes its argument; Vantrel is missing.
  site.write("script/Felbrin", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
  ASSERT_EQ(::chmod(site.path("script/Felbrin").c_str(), 0755), 0);
  // Logging to the database is what starts the program after a tag.
  context.config.logToDB = true;
  raced(2, 2, 1024, "1,024");

  release(race::ReleaseKind::Rip, "Tool-GRP");
  // Without Vantrel the RIP call throws and Felbrin must not be started for it.
  EXPECT_ANY_THROW(race::applyRaceResult(context, state, {race::ReleaseKind::Rip, "100.0|2|1,024", "2", "", true}));
  release(race::ReleaseKind::Mp3, "Album-GRP");
  EXPECT_NO_THROW(race::applyRaceResult(context, state, {race::ReleaseKind::Mp3, "100.0|2|1,024", "2", "-  ", false}));

  // The call returns without waiting for the program, so the log is polled for up to 10 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!site.exists("script/Felbrin.log") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a second start, were there one, has written by now
  // Exactly one line, from the MP3 start; its argument begins with the MP3 section folder.
  EXPECT_EQ(site.read("script/Felbrin.log"), site.path("mp3/") + "|MP3|0|1\n");
}

TEST_F(ReleaseTagsTest, RemovalTakesOnlyTagFoldersAndNeverFollowsLinks) {
  release(race::ReleaseKind::Iso, "Game-GRP");
  const std::string tag = "[######........] - ( 2.4KB - 8F oF 12F - 66% COMPLETE ) - [SITE]";
  site.makeFolder("iso/Game-GRP/" + tag);
  site.write("iso/Game-GRP/" + tag + "/inside.txt", "x");
  site.makeFolder("iso/Game-GRP/[SITE] - ( DIZ FILE MISSING - 0% COMPLETE ) - [SITE]");
  // An empty folder named like a tag with no access entry counts as a tagger's. So do the DIZ
  // missing tag and the link by a tag's name.
  site.makeFolder("iso/Game-GRP/made by a user ) - [SITE]");
  site.makeFolder("iso/Game-GRP/other case ) - [site]");
  site.makeFolder("iso/Game-GRP/Sample");
  site.write("iso/Game-GRP/file ) - [SITE]", "a file, not a folder");
  // Outside data reached only through links.
  site.write("outside/keep/precious.txt", "precious");
  stdfs::create_directory_symlink(site.path("outside/keep"), site.path("iso/Game-GRP/link ) - [SITE]"));
  stdfs::create_directory_symlink(site.path("outside/keep"), site.path("iso/Game-GRP/" + tag + "/link-inside"));

  // Only the listing and the files are checked after one removal pass.
  race::delIncompleteiSOTag(context, state, false);

  // A tag folder that something was put in stays with what it holds: it is no longer only a tag.
  std::vector<std::string> left = folders();
  std::sort(left.begin(), left.end());
  // The removed entries are the DIZ missing tag, the empty user-named folder and the link.
  // "[site]" in lower case is no tag of SITE, and Sample bears no tag form.
  EXPECT_EQ(left, (std::vector<std::string>{"Sample", tag, "other case ) - [site]"}));
  EXPECT_EQ(site.read("iso/Game-GRP/" + tag + "/inside.txt"), "x");
  EXPECT_TRUE(site.exists("iso/Game-GRP/file ) - [SITE]"));
  // The link was removed itself; nothing behind it was followed.
  EXPECT_EQ(site.read("outside/keep/precious.txt"), "precious");
  EXPECT_TRUE(errorLog().empty());
}

// A folder named like a tag is the checker's only as a tagger made it: empty, and recorded with the
// mode a tagger gives it (or not at all, a tagger killed before it set the mode). A user's folder made
// or renamed to a tag's name on the server has the row the server gave it; nothing in it and nothing
// of it goes with a tag change, whatever the later checks of the release.
TEST_F(ReleaseTagsTest, RemovalTakesOnlyTheTagFoldersTheCheckerMade) {
  release(race::ReleaseKind::Iso, "Game-GRP");
  const std::string tag = "[######........] - ( 2.4KB - 8F oF 12F - 66% COMPLETE ) - [SITE]";
  const std::string userFolder = "Sample ) - [SITE]";
  const std::string userEmpty = "Extras ) - [SITE]";
  const std::string killedTagger = "[SITE] - ( DIZ FILE MISSING - 0% COMPLETE ) - [SITE]";
  // All four folders start empty; only userFolder gets a file.
  for (const std::string& name : {tag, userFolder, userEmpty, killedTagger}) site.makeFolder("iso/Game-GRP/" + name);
  site.write("iso/Game-GRP/" + userFolder + "/sample.avi", "bob's upload");
  // The tag's row has the tagger's mode 544; the user folders have the server's 777 rows.
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(context.dirPath + tag, {"", "carol", "Racers", "544", "0"}));
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(context.dirPath + userFolder, {"", "frank", "Movers", "777", "0"}));
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(context.dirPath + "sample.avi", {"", "bob", "Crew", "766", "0"}));
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(context.dirPath + userEmpty, {"", "frank", "Movers", "777", "0"}));

  // Two passes, as two checks of the release, must leave the same result.
  for (int check = 0; check < 2; ++check) race::delIncompleteiSOTag(context, state, false);

  std::vector<std::string> left = folders();
  std::sort(left.begin(), left.end());
  // Both 777 folders stay, userEmpty even though it is empty and named like a tag.
  EXPECT_EQ(left, (std::vector<std::string>{userEmpty, userFolder}));
  EXPECT_EQ(site.read("iso/Game-GRP/" + userFolder + "/sample.avi"), "bob's upload");
  EXPECT_EQ(modeOf(context.dirPath + userFolder), "777");
  // The tag's access row goes with its folder.
  EXPECT_EQ(modeOf(context.dirPath + tag), "");
  EXPECT_TRUE(errorLog().empty());
}

TEST_F(ReleaseTagsTest, RemovalTakesOnlyAnEmptyMarker) {
  struct Case {
    const char* name;
    bool asFolder;
    // Builds the entry that stands where the marker belongs.
    std::function<void(const std::string&)> make;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"empty marker folder", true, [](const std::string& path) { stdfs::create_directory(path); }, true},
      {"marker folder with something in it", true,
       [](const std::string& path) {
         stdfs::create_directory(path);
         platform::fs::writeText(path + "/data.bin", "data");
       },
       false},
      {"zero-byte marker file, read-only", false,
       [](const std::string& path) {
         platform::fs::writeText(path, "");
         ::chmod(path.c_str(), 0444);
       },
       true},
      {"marker file with data", false, [](const std::string& path) { platform::fs::writeText(path, "data"); }, false},
      {"folder where a marker file belongs", false, [](const std::string& path) { stdfs::create_directory(path); }, false},
      {"link named like the marker: the link goes", true,
       [this](const std::string& path) { stdfs::create_directory_symlink(site.path("outside/keep"), path); }, true},
  };
  site.write("outside/keep/precious.txt", "precious");
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.config.incompleteTagAsFolder = c.asFolder;
    // Folder markers take the plain suffix; file markers take the dotted one.
    context.config.incompleteTagSufix = c.asFolder ? "--INCOMPLETE" : ".--INCOMPLETE";
    release(race::ReleaseKind::Mp3, "Album" + std::to_string(index++) + "-GRP");
    // The remover must fill these itself; the check on flatReleaseName below proves it did.
    context.releasePath.clear();  // the remover computes the names itself
    context.flatReleaseName.clear();
    // index was already advanced, so index - 1 names this case's release, e.g.
    // "(incomplete)-Album0-GRP--INCOMPLETE" for the first.
    std::string marker = site.path("mp3/0101/" + std::string("(incomplete)-Album") + std::to_string(index - 1) + "-GRP" +
                                   context.config.incompleteTagSufix);
    c.make(marker);
    // With true, the remover works out the names and takes the marker.
    race::delIncompleteiSOTag(context, state, true);
    EXPECT_EQ(context.flatReleaseName, "Album" + std::to_string(index - 1) + "-GRP");
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link counts as present whether or not its
    // target exists.
    EXPECT_EQ(!stdfs::exists(stdfs::symlink_status(marker, ignored)), c.removed);
  }
  // The link went, but the folder it pointed to keeps its file.
  EXPECT_EQ(site.read("outside/keep/precious.txt"), "precious");
  EXPECT_TRUE(errorLog().empty());
}

TEST_F(ReleaseTagsTest, RipRemoverUsesTheNamesOfProcessDiz) {
  release(race::ReleaseKind::Rip, "Tool-GRP");
  site.makeFolder("apps/Tool-GRP/[#.................] - ( 1.0KB - 1F oF 9F - 11% COMPLETE ) - [SITE]");
  site.makeFolder("apps/(incomplete)-Tool-GRP--INCOMPLETE");
  // 9 of 9 files: the race is complete.
  state.expectedTotal = state.filesTotal = 9;  // complete
  // The RIP remover takes both the progress tag and the section's marker.
  race::delIncompleteTag(context, state);
  EXPECT_TRUE(folders().empty());
  EXPECT_FALSE(site.exists("apps/(incomplete)-Tool-GRP--INCOMPLETE"));
}

// The marker goes when the race is complete and only then: remade by the tagger after every upload it
// would rewrite the section's control record twice a check.
TEST_F(ReleaseTagsTest, AnIncompleteRaceKeepsItsMarker) {
  struct Case {
    race::ReleaseKind kind;
    const char* release;
    const char* marker;
  };
  for (const auto& c : std::vector<Case>{{race::ReleaseKind::Rip, "Tool-GRP", "apps/(incomplete)-Tool-GRP--INCOMPLETE"},
                                         {race::ReleaseKind::Iso, "Game-GRP", "iso/(incomplete)-Game-GRP--INCOMPLETE"}}) {
    SCOPED_TRACE(c.release);
    release(c.kind, c.release);
    const std::string folder = std::string(c.kind == race::ReleaseKind::Rip ? "apps/" : "iso/") + c.release + "/";
    site.makeFolder(folder + "[#.................] - ( 1.0KB - 1F oF 9F - 11% COMPLETE ) - [SITE]");
    site.makeFolder(c.marker);
    state.expectedTotal = 9;
    // 8 of 9: one file short.
    state.filesTotal = 8;
    if (c.kind == race::ReleaseKind::Rip) {
      race::delIncompleteTag(context, state);
    } else {
      race::delIncompleteiSOTag(context, state, false);
    }
    EXPECT_TRUE(folders().empty());
    // The progress tag still goes, but the marker stays while the race is incomplete.
    EXPECT_TRUE(site.exists(c.marker));
  }
}

// The marker a remover of the run kept stands after the tagger as one made by this check: its row
// names this uploader with mode 544 and its time is now. A link by its name goes and a marker is made.
TEST_F(ReleaseTagsTest, AKeptMarkerIsRenewedForTheUploaderOfTheCheck) {
  context.config.raidenFTPd = true;
  context.config.incompleteTagAsFolder = false;
  context.config.incompleteTagSufix = ".--INCOMPLETE";
  struct Case {
    const char* name;
    race::ReleaseKind kind;
    const char* release;
    bool link;
  };
  const std::vector<Case> cases{{"RIP", race::ReleaseKind::Rip, "Tool-GRP", false},
                                {"ISO", race::ReleaseKind::Iso, "Game-GRP", false},
                                {"MP3", race::ReleaseKind::Mp3, "Album-GRP", false},
                                {"a link by the marker's name", race::ReleaseKind::Iso, "Linked-GRP", true}};
  // The target of the link case; it must survive the renewal.
  site.write("outside/target", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release(c.kind, c.release);
    const std::string marker = race::incompleteMarkerPath(context, c.kind);
    if (c.link) {
      stdfs::create_symlink(site.path("outside/target"), marker);
    } else {
      ASSERT_TRUE(platform::fs::writeText(marker, ""));
      // A marker left by alice with an hour-old time and her access row.
      ASSERT_TRUE(records::AclFileServerControl::storeEntry(marker, {"", "alice", "Racers", "544", "0"}));
      stdfs::last_write_time(marker, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // This check's uploader differs from the marker's maker.
    context.userName = "bob";
    context.groupName = "Couriers";
    raced(1, 4, 2048, "2,048");
    if (c.kind == race::ReleaseKind::Rip) {
      // The removers run before the tagger, as within a run.
      race::delIncompleteTag(context, state);
    } else {
      race::delIncompleteiSOTag(context, state, false);
    }
    race::applyRaceResult(context, state, {c.kind, "25.0|1|2,048", "4", "", c.kind == race::ReleaseKind::Rip});
    // A regular file now stands at the path, also where a link stood.
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(marker)));
    EXPECT_EQ(platform::fs::fileSize(marker), 0u);
    auto entry = records::AclFileServerControl::entryOf(marker);
    ASSERT_TRUE(entry.has_value());
    // The row now names this check's uploader.
    EXPECT_EQ(entry->owner + "/" + entry->group + "/" + entry->mode, "bob/Couriers/544");
    // The hour-old time has been renewed to within the last 30 minutes.
    EXPECT_GT(stdfs::last_write_time(marker), stdfs::file_time_type::clock::now() - std::chrono::minutes(30));
    // Back to alice, so the next case's marker row names someone other than the checking uploader.
    context.userName = "alice";
    context.groupName = "Racers";
  }
  EXPECT_TRUE(site.exists("outside/target"));
  EXPECT_TRUE(errorLog().empty());
}

TEST_F(ReleaseTagsTest, RetryIsBoundedAndLogged) {
  struct Case {
    const char* name;
    int failures;        // removal tries that fail before one works
    int expectedTries;
    bool gone;
  };
  const std::vector<Case> cases = {
      {"works at once", 0, 1, true},
      {"held twice, then gone", 2, 3, true},
      {"never gives way", 1000, race::kRemovalAttempts, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.write("error.log", "");
    bool present = true;
    int tries = 0;
    // The arguments are the context, the log ID, a presence check, one removal try that reports
    // its problem, and the pause between tries; a zero pause keeps the test quick.
    bool gone = race::removeWithRetry(
        context, "delIncompleteiSOTag_1", [&] { return present; },
        [&](std::string& problem) {
          // Fails for the case's first c.failures tries, then takes the entry away.
          if (tries++ < c.failures) {
            problem = "held by another run";
            return false;
          }
          present = false;
          return true;
        },
        std::chrono::milliseconds(0));
    // False only when every attempt failed.
    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(tries, c.expectedTries);
    std::string log = errorLog();
    int records = 0;
    // Each find resumes one past the last hit, so every record is counted once.
    for (std::size_t at = 0; (at = log.find("ID: delIncompleteiSOTag_1\r\n", at)) != std::string::npos; ++at) ++records;
    // One record per failed try, capped at the attempt limit. 2 failures log 2 records; 1000 log
    // kRemovalAttempts.
    EXPECT_EQ(records, std::min(c.failures, race::kRemovalAttempts));
  }
  // Nothing there: no try at all.
  int tries = 0;
  // Nothing present: the result is true without a single try.
  EXPECT_TRUE(race::removeWithRetry(context, "x", [] { return false; }, [&](std::string&) { return ++tries > 0; },
                                    std::chrono::milliseconds(0)));
  EXPECT_EQ(tries, 0);
}

TEST_F(ReleaseTagsTest, ProcessDizWithoutUsableDiz) {
  // No DIZ: only the DIZ missing tag, no marker, nothing removed.
  release(race::ReleaseKind::Rip, "Tool-GRP");
  // A folder named like a tag must survive the DIZ missing path.
  site.makeFolder("apps/Tool-GRP/old ) - [SITE]");
  race::processDIZ(context, state);
  EXPECT_EQ(folders(), (std::vector<std::string>{"old ) - [SITE]", "[SITE] - ( DIZ FILE MISSING - 0% COMPLETE ) - [SITE]"}));

  // fileid.diz with an unreadable total: bad DIZ tag, disk total 0, no race.
  release(race::ReleaseKind::Rip, "Other-GRP");
  // The disk count "xx" is no number.
  site.write("apps/Other-GRP/fileid.diz", "Other Tool (01/xx)\r\n");
  race::processDIZ(context, state);
  // An unreadable total gives a disk total of "0" and no race.
  EXPECT_EQ(state.diskTotal, "0");
  EXPECT_FALSE(state.raceRan);
  EXPECT_EQ(folders(), std::vector<std::string>{"[....................] - ( BAD DiZ FILE - 0% COMPLETE ) - [SITE]"});
  EXPECT_FALSE(site.exists("apps/(incomplete)-Other-GRP--INCOMPLETE"));

  // An empty DIZ cannot be read: the tagging ends without a tag.
  release(race::ReleaseKind::Rip, "Empty-GRP");
  // A zero-byte file_id.diz.
  site.write("apps/Empty-GRP/file_id.diz", "");
  race::processDIZ(context, state);
  EXPECT_TRUE(folders().empty());
}

TEST_F(ReleaseTagsTest, OnlyTheBoundedStartOfAHugeDizIsRead) {
  // The check folder is needed once a race runs on the upload.
  context.config.tempCheck = site.path("work/");
  site.makeFolder("work");
  release(race::ReleaseKind::Rip, "Huge-GRP");
  // The disk count lies beyond the bound: the DIZ reads as one without a count.
  site.write("apps/Huge-GRP/file_id.diz", std::string(platform::fs::kDizReadLimit, ' ') + "Huge Tool [1/3]\r\n");
  site.write("apps/Huge-GRP/a.zip", "archive");
  // The upload is the archive beside the DIZ.
  context.filePath = context.dirPath + "a.zip";
  context.uploadName = "a.zip";
  context.fileExt = ".ZIP";
  race::processDIZ(context, state);
  EXPECT_EQ(state.diskTotal, "1");
}

TEST_F(ReleaseTagsTest, UpdateSfvTagsOnlyForIsoAndMp3) {
  release(race::ReleaseKind::Rip, "Tool-GRP");
  // For a RIP release the call makes nothing.
  race::updateSfvTags(context, state, 5);
  EXPECT_TRUE(folders().empty());

  // An SFV arriving before any file: the engine counts nothing ("||"), so the release shows 0 % and
  // gets its marker; the names come from the section start.
  context.config.tempCheck = site.path("work/");
  site.makeFolder("work");
  for (auto kind : {race::ReleaseKind::Iso, race::ReleaseKind::Mp3}) {
    release(kind, "Album-GRP");
    // Cleared so the call must derive the release path; the test checks that it did.
    context.releasePath.clear();
    context.flatReleaseName.clear();
    context.uploadName = "album.sfv";
    context.fileExt = ".sfv";
    context.filePath = context.dirPath + context.uploadName;
    // The SFV holds one line, but the total shown is the 3 passed in.
    site.write((kind == race::ReleaseKind::Iso ? "iso/" : "mp3/0101/") + std::string("Album-GRP/album.sfv"), "a.r00 12345678\r\n");
    state = {};
    race::updateSfvTags(context, state, 3);
    EXPECT_EQ(context.releasePath, "Album-GRP");
    std::string label = kind == race::ReleaseKind::Iso ? "" : "-  ";  // an SFV has no compression label, no MP3 details
    // 0 of 3 files: an empty 20-dot bar and 0%.
    EXPECT_EQ(folders(), std::vector<std::string>{"[....................] - ( 0.0KB - 0F oF 3F - 0% COMPLETE " + label + ") - [SITE]"});
    EXPECT_TRUE(platform::fs::folderExists(race::incompleteMarkerPath(context, kind)));
  }
}

// A release deleted while the run works on it: whatever the race found, the tagger makes nothing
// (no tag folder that would bring the release back, no marker beside it), records the loss and ends
// the run.
TEST_F(ReleaseTagsTest, AReleaseDeletedMeanwhileIsNotMadeAgain) {
  struct Case {
    const char* name;
    race::ReleaseKind kind;
    int files, expected;
    std::string raceResult;
  };
  const std::vector<Case> cases = {
      {"RIP in progress", race::ReleaseKind::Rip, 1, 3, "33.3|1|10"},
      {"ISO in progress", race::ReleaseKind::Iso, 0, 3, "|0|"},
      {"MP3 complete", race::ReleaseKind::Mp3, 2, 2, "100.0|2|10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release(c.kind, "Gone-GRP");
    // The release is deleted after the context points at it, before the result is applied.
    stdfs::remove_all(context.dirPath);
    state = {};
    raced(c.files, c.expected, 10, "10");
    // The run ends with RunEnded, whatever the race state.
    EXPECT_THROW(race::applyRaceResult(context, state, {c.kind, c.raceResult, std::to_string(c.expected), "",
                                                        c.kind == race::ReleaseKind::Rip}),
                 brenvik::RunEnded);
    // Neither the release folder nor a marker is made again.
    EXPECT_FALSE(platform::fs::exists(context.dirPath));
    EXPECT_FALSE(platform::fs::exists(race::incompleteMarkerPath(context, c.kind)));
    EXPECT_NE(errorLog().find("ID: releaseGone"), std::string::npos);
    // Removing the log makes the next case's check see only its own record.
    std::filesystem::remove(site.path("error.log"));
  }
}

}  // namespace
