/*
 * Tests loadConfiguration against a temporary site. The fixture writes a Brenvik.ini into its bin/
 * folder, resets the run context, points it at that folder and collects every message the reader
 * shows. Most cases start from completeSettings, a file that reads with no message, and apply a
 * few changes through testsite::changedIni. That way each case shows exactly the messages and
 * values its own changes cause. Other tests cover a file that is not there, the complete file as
 * is, and section and key names written in another letter case.
 */
#include "upload_check/configuration.h"

#include "platform/message_sink.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using brenvik::BrenvikConfig;
using Sections = testsite::IniSections;

// A complete Brenvik.ini as the wizard writes it, in RaidenFTPD mode.
Sections completeSettings() {
  // Every key the reader asks for is present with a non-empty value, so loading shows no message.
  // nbmp3Path is 0, so no mp3Path or MP3List key is needed. incompleteTagSufix is left out so its
  // default is used.
  return {
      {"SCRIPT", {{"scriptPath", "/opt/brenvik"}, {"tempCheck", "/opt/brenvik/temp/"}, {"deleteBadFiles", "0"},
                  {"incompleteTagPrefix", "(incomplete)-"}, {"incompleteTagAsFolder", "1"}}},
      {"BPFTPD", {{"msgFooter", "footer $SiteName"}}},
      {"NEWDAY", {{"DaylyRiPStructure", "1"}, {"DaylyMP3Structure", "0"}, {"daylength", "4"}}},
      {"SITE", {{"SiteName", "SITE"}, {"FullName", "\"Full Site\""}}},
      {"NFO", {{"AllowSiteNFO", "1"}, {"SiteNFO", "site.nfo"}, {"AllowSiteComment", "0"}, {"SiteComment", "hi"},
               {"AllowTrashNFO", "1"}, {"NFOList", "imdb,release"}}},
      {"RIP", {{"nbripPath", "1"}, {"listNewRip", "10"}, {"ripPath1", "D:\\ftp\\apps|APPS|0"}, {"AllowRipList", "1"},
               {"RipList1", "apps.txt"}}},
      {"ISO", {{"nbisoPath", "1"}, {"listNewiSO", "5"}, {"isoPath1", "/ftp/iso/|ISO|1"}, {"noCRC", ".nfo,.sfv"},
               {"AllowiSOList", "0"}, {"iSOList1", "iso.txt"}}},
      {"MP3", {{"nbmp3Path", "0"}, {"listNewMP3", "3"}, {"AllowMP3List", "1"}, {"allowAutoM3u", "1"}}},
      {"DB", {{"logToDB", "0"}}},
      {"RACEMESSAGE", {{"allowExtractNFOInfo", "1"}, {"AllowMissingFilesInMsg", "1"}}},
      {"SITEBOT", {{"allowSiteBot", "1"}, {"announceFile", "/bot/announce.txt"}, {"announceHalfway", "1"},
                   {"halfwayLimit", "6"}, {"announceNewRacer", "1"}, {"announceFullRace", "0"}}},
      {"MULTIDIR", {{"multidir", "CD1 CD2 DISC1"}}},
      {"NFOPARSER", {{"thePattern", "^-+$"}}},
      {"RAIDENFTPD", {{"raidenFTPd", "1"}, {"raidenPath", "C:\\raiden"}, {"userFile", "/raiden/users.dat"},
                      {"tolmarPath", "/tolmar"}}},
  };
}

using Change = testsite::IniChange;

// Applies the changes to a copy of the sections; a change with std::nullopt leaves the key absent,
// as the cases on absent keys rely on.
Sections changed(Sections sections, const std::vector<Change>& changes) { return testsite::changedIni(std::move(sections), changes); }

class ConfigurationTest : public ::testing::Test {
 protected:
  // Loads the file (none when `text` is empty) and returns the messages shown.
  std::vector<std::string> load(const std::optional<std::string>& text) {
    // With no text nothing is written; each test gets a fresh fixture, so the reader then finds no
    // Brenvik.ini and reports the missing file.
    if (text) site.write("bin/Brenvik.ini", *text);
    // Messages and context are rebuilt on every load, so one table row's messages or values never
    // leak into the next row.
    messages.messages.clear();
    context = brenvik::RunContext{};
    // The reader appends "Brenvik.ini" to programFolder with no separator, so this folder must end
    // in "/".
    context.services.programFolder = site.path("bin/");
    context.services.messages = &messages;
    brenvik::loadConfiguration(context);
    return messages.messages;
  }
  std::vector<std::string> load(const std::vector<Change>& changes) {
    return load(testsite::iniText(changed(completeSettings(), changes)));
  }

  testsite::TemporarySite site;
  platform::CollectingMessageSink messages;
  brenvik::RunContext context;
};

// Must match the reader's wording character for character, because the tests compare messages as
// whole strings.
std::string missing(const std::string& key) { return "the parameter " + key + " is missing in config file"; }
std::string misconfigured(const std::string& key) { return "the parameter " + key + " is misconfigured"; }

// The expected list follows run()'s order; no numbered key appears because every count is missing,
// leaves the tables at size 0 and so reads no numbered key.
TEST_F(ConfigurationTest, MissingFileReportsEveryKeyInTableOrder) {
  std::vector<std::string> expected = {"Configuration file Brenvik.ini is missing"};
  // Not the marker prefix and suffix, and not the three keys read only in RaidenFTPD mode.
  for (const char* key : {"scriptPath", "tempCheck", "deleteBadFiles", "msgFooter", "DaylyRiPStructure",
                          "DaylyMP3Structure", "daylength", "SiteName", "FullName", "AllowSiteNFO", "SiteNFO",
                          "AllowSiteComment", "SiteComment", "AllowTrashNFO", "NFOList", "nbripPath", "listNewRip",
                          "nbisoPath", "listNewiSO", "noCRC", "nbmp3Path", "listNewMP3", "AllowRipList", "AllowiSOList",
                          "AllowMP3List", "logToDB", "allowExtractNFOInfo", "AllowMissingFilesInMsg", "allowAutoM3u",
                          "allowSiteBot", "announceFile", "announceHalfway", "halfwayLimit", "announceNewRacer",
                          "announceFullRace", "multidir", "thePattern", "incompleteTagAsFolder", "raidenFTPd"}) {
    expected.push_back(missing(key));
  }
  EXPECT_EQ(load(std::nullopt), expected);
  const BrenvikConfig& c = context.config;
  EXPECT_FALSE(c.raidenFTPd);
  EXPECT_TRUE(c.ripPaths.empty() && c.isoPaths.empty() && c.mp3Paths.empty());
  // incompleteTagAsFolder is missing too, so the suffix is treated as a marker file's and its
  // default gains a leading dot.
  EXPECT_EQ(c.incompleteTagSufix, ".--INCOMPLETE");
  // A folder key that is missing stays empty; no trailing slash is added to nothing.
  EXPECT_EQ(c.scriptPath, "");
}

TEST_F(ConfigurationTest, CompleteFileIsReadWithoutMessages) {
  // With no changes, the complete file must give no message at all.
  EXPECT_EQ(load(std::vector<Change>{}), std::vector<std::string>{});
  const BrenvikConfig& c = context.config;
  EXPECT_EQ(c.scriptPath, "/opt/brenvik/");
  EXPECT_EQ(c.tempCheck, "/opt/brenvik/temp/");
  // The quotes around Full Site in the file are stripped by run().
  EXPECT_EQ(c.FullName, "Full Site");
  EXPECT_EQ(c.daylength, 4);
  EXPECT_TRUE(c.DaylyRiPStructure);
  EXPECT_FALSE(c.DaylyMP3Structure);
  EXPECT_EQ(c.listNewRip, 10);
  ASSERT_EQ(c.ripPaths.size(), 1u);
  EXPECT_EQ(c.ripPaths[0].sectionFolder, "D:/ftp/apps/");  // "\" read as "/", then the trailing "/"
  EXPECT_EQ(c.ripPaths[0].sectionName, "APPS");
  EXPECT_FALSE(c.ripPaths[0].isPreSection);
  ASSERT_EQ(c.isoPaths.size(), 1u);
  EXPECT_TRUE(c.isoPaths[0].isPreSection);
  EXPECT_TRUE(c.mp3Paths.empty());
  EXPECT_EQ(c.RipList, std::vector<std::string>{"apps.txt"});
  EXPECT_EQ(c.noCRC, ".nfo,.sfv");
  EXPECT_EQ(c.halfwayLimit, 6);
  EXPECT_EQ(c.incompleteTagPrefix, "(incomplete)-");
  // incompleteTagAsFolder is 1 here, so the default suffix gets no dot, unlike in the missing-file
  // test.
  EXPECT_EQ(c.incompleteTagSufix, "--INCOMPLETE");
  EXPECT_TRUE(c.raidenFTPd);
  // raidenFTPd is 1, so the server keys are read; raidenPath is read as a folder and gains the
  // slash.
  EXPECT_EQ(c.raidenPath, "C:/raiden/");
  // userFile is read as a path, not a folder, so no slash is added.
  EXPECT_EQ(c.userFile, "/raiden/users.dat");
  EXPECT_EQ(c.tolmarPath, "/tolmar/");
}

// One table row: the changes applied to the complete file, the messages expected in order, and
// checks on the resulting config.
struct ChangeCase {
  const char* name;
  std::vector<Change> changes;
  std::vector<std::string> messages;
  std::function<void(const BrenvikConfig&)> check;
};

TEST_F(ConfigurationTest, ValuesConversionsAndMessages) {
  const std::vector<ChangeCase> cases = {
      {"count halves go to the even neighbour: 5.5", {{"NEWDAY", "daylength", "5.5"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.daylength, 6); }},
      {"count halves go to the even neighbour: 4.5", {{"NEWDAY", "daylength", "4.5"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.daylength, 4); }},
      {"count that is no number", {{"NEWDAY", "daylength", "four"}}, {misconfigured("daylength")},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.daylength, 0); }},
      {"negative count", {{"SITEBOT", "halfwayLimit", "-1"}}, {misconfigured("halfwayLimit")},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.halfwayLimit, 0); }},
      {"count above 32767; 32767 itself is fine",
       {{"SITEBOT", "halfwayLimit", "32768"}, {"RIP", "listNewRip", "32767"}}, {misconfigured("halfwayLimit")},
       [](const BrenvikConfig& c) {
         // 32768 is one above INT16_MAX and is rejected, leaving 0; 32767 is the largest count
         // accepted.
         EXPECT_EQ(c.halfwayLimit, 0);
         EXPECT_EQ(c.listNewRip, 32767);
       }},
      {"switches 2 and -1 are on, 0.0 is off",
       {{"SCRIPT", "deleteBadFiles", "2"}, {"DB", "logToDB", "-1"}, {"NEWDAY", "DaylyRiPStructure", "0.0"}}, {},
       [](const BrenvikConfig& c) {
         // 2 and -1 are both non-zero, so they are on; "0.0" parses to zero, so it is off.
         EXPECT_TRUE(c.deleteBadFiles);
         EXPECT_TRUE(c.logToDB);
         EXPECT_FALSE(c.DaylyRiPStructure);
       }},
      {"switch that is no number keeps off", {{"NFO", "AllowTrashNFO", "yes"}}, {misconfigured("AllowTrashNFO")},
       [](const BrenvikConfig& c) { EXPECT_FALSE(c.AllowTrashNFO); }},
      {"empty key: message and initial value", {{"SITE", "SiteName", ""}, {"NFO", "AllowSiteNFO", std::nullopt}},
       {missing("SiteName"), missing("AllowSiteNFO")},
       [](const BrenvikConfig& c) {
         // An empty value and an absent key give the same missing message, and each field keeps
         // its reset value.
         EXPECT_EQ(c.SiteName, "");
         EXPECT_FALSE(c.AllowSiteNFO);
       }},
      {"FullName loses one quote at each end", {{"SITE", "FullName", "\"\"Site\"\""}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.FullName, "\"Site\""); }},
      {"FullName of one quote becomes empty", {{"SITE", "FullName", "\""}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.FullName, ""); }},
      {"FullName quote inside stays", {{"SITE", "FullName", "My \"Site"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.FullName, "My \"Site"); }},
      {"folders: trailing separator kept, blank end gets one",
       {{"SCRIPT", "scriptPath", "C:\\brenvik\\"}, {"SCRIPT", "tempCheck", "/opt/temp "}}, {},
       [](const BrenvikConfig& c) {
         EXPECT_EQ(c.scriptPath, "C:/brenvik/");
         EXPECT_EQ(c.tempCheck, "/opt/temp /");
       }},
      {"RIP count 3 with entries 1 and 2 (two fields), entry 4 never read",
       {{"RIP", "nbripPath", "3"}, {"RIP", "ripPath2", "/ftp/games|GAMES"}, {"RIP", "ripPath4", "/ftp/x|X|0"},
        {"RIP", "RipList2", "g.txt"}},
       {misconfigured("ripPath2"), missing("ripPath3"), missing("RipList3")},
       [](const BrenvikConfig& c) {
         // nbripPath 3 sizes both vectors to three. ripPath1 comes from the complete file,
         // ripPath2 has only two fields and is misconfigured, and ripPath3 is absent. ripPath4
         // lies past the count, so it is never read or reported.
         ASSERT_EQ(c.ripPaths.size(), 3u);
         EXPECT_EQ(c.ripPaths[0].sectionFolder, "D:/ftp/apps/");
         EXPECT_EQ(c.ripPaths[1].sectionFolder, "");
         EXPECT_EQ(c.ripPaths[1].sectionName, "");
         EXPECT_EQ(c.ripPaths[2].sectionFolder, "");
         // RipList3 is missing and stays empty, which keeps the list the same length as the table.
         EXPECT_EQ(c.RipList, (std::vector<std::string>{"apps.txt", "g.txt", ""}));
       }},
      {"entry flags: numbers, True/False, extra fields ignored, other words misconfigured",
       {{"ISO", "nbisoPath", "5"}, {"ISO", "isoPath2", "/i2|I2|True"}, {"ISO", "isoPath3", "/i3/|I3|false|more"},
        {"ISO", "isoPath4", "/i4|I4|-2"}, {"ISO", "isoPath5", "/i5|I5|maybe"}, {"ISO", "iSOList2", "a"},
        {"ISO", "iSOList3", "a"}, {"ISO", "iSOList4", "a"}, {"ISO", "iSOList5", "a"}},
       {misconfigured("isoPath5")},
       [](const BrenvikConfig& c) {
         // isoPath1 comes from the complete file and iSOList2 to 5 are given, so the only message
         // is the one for the word "maybe".
         ASSERT_EQ(c.isoPaths.size(), 5u);
         // "True" is accepted as on, and the folder gains its trailing slash.
         EXPECT_TRUE(c.isoPaths[1].isPreSection);
         EXPECT_EQ(c.isoPaths[1].sectionFolder, "/i2/");
         // The fourth field "more" is ignored; "false" reads as off, and the folder that already
         // ends in "/" keeps a single slash.
         EXPECT_FALSE(c.isoPaths[2].isPreSection);
         EXPECT_EQ(c.isoPaths[2].sectionFolder, "/i3/");
         EXPECT_EQ(c.isoPaths[2].sectionName, "I3");
         // -2 is accepted as on.
         EXPECT_TRUE(c.isoPaths[3].isPreSection);
         // A rejected entry stays a default SectionEntry.
         EXPECT_EQ(c.isoPaths[4].sectionFolder, "");
       }},
      {"count of 0 reads no numbered key", {{"RIP", "nbripPath", "0"}, {"RIP", "ripPath1", std::nullopt}}, {},
       [](const BrenvikConfig& c) { EXPECT_TRUE(c.ripPaths.empty()); }},
      {"marker file: default suffix gets a dot", {{"SCRIPT", "incompleteTagAsFolder", "0"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.incompleteTagSufix, ".--INCOMPLETE"); }},
      {"marker file: suffix without a dot gets one",
       {{"SCRIPT", "incompleteTagAsFolder", "0"}, {"SCRIPT", "incompleteTagSufix", "_INC"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.incompleteTagSufix, "._INC"); }},
      {"marker file: a dot anywhere keeps the suffix",
       {{"SCRIPT", "incompleteTagAsFolder", "0"}, {"SCRIPT", "incompleteTagSufix", "IN.C"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.incompleteTagSufix, "IN.C"); }},
      {"marker folder: suffix never changed", {{"SCRIPT", "incompleteTagSufix", "_INC"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.incompleteTagSufix, "_INC"); }},
      {"prefix and suffix absent give no message",
       {{"SCRIPT", "incompleteTagPrefix", std::nullopt}, {"SCRIPT", "incompleteTagSufix", std::nullopt}}, {},
       [](const BrenvikConfig& c) {
         // Neither key goes through the missing check; with incompleteTagAsFolder 1, the absent
         // suffix falls back to "--INCOMPLETE" with no dot.
         EXPECT_EQ(c.incompleteTagPrefix, "");
         EXPECT_EQ(c.incompleteTagSufix, "--INCOMPLETE");
       }},
      {"raidenFTPd 0 reads no server key",
       {{"RAIDENFTPD", "raidenFTPd", "0"}, {"RAIDENFTPD", "userFile", std::nullopt},
        {"RAIDENFTPD", "tolmarPath", std::nullopt}},
       {},
       [](const BrenvikConfig& c) {
         // With the switch at 0, run() returns before the server keys, so taking out userFile and
         // tolmarPath gives no message.
         EXPECT_FALSE(c.raidenFTPd);
         EXPECT_EQ(c.raidenPath, "");  // present in the file, still not read
       }},
      {"raidenFTPd on reports missing server keys",
       {{"RAIDENFTPD", "raidenPath", std::nullopt}, {"RAIDENFTPD", "tolmarPath", ""}},
       {missing("raidenPath"), missing("tolmarPath")}, [](const BrenvikConfig& c) { EXPECT_TRUE(c.raidenFTPd); }},
      {"the wizard's Daylength spelling is found",
       {{"NEWDAY", "daylength", std::nullopt}, {"NEWDAY", "Daylength", "7"}}, {},
       [](const BrenvikConfig& c) { EXPECT_EQ(c.daylength, 7); }},
  };
  // Each row reloads from scratch, and SCOPED_TRACE names the row in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.changes), c.messages);
    c.check(context.config);
  }
}

// The complete file with lower-case section names and upper-case key names must read with no
// message and the same values, so the store matches names without regard to case.
TEST_F(ConfigurationTest, SectionAndKeyNamesInAnyCaseAreFound) {
  Sections capitals = completeSettings();
  for (auto& [section, keys] : capitals) {
    for (auto& key : keys) {
      // Only key names change; values such as "APPS" keep their case and are checked unchanged
      // below.
      for (char& ch : key.first) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    for (char& ch : section) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  EXPECT_EQ(load(testsite::iniText(capitals)), std::vector<std::string>{});
  EXPECT_EQ(context.config.daylength, 4);
  EXPECT_EQ(context.config.tolmarPath, "/tolmar/");
  ASSERT_EQ(context.config.ripPaths.size(), 1u);
  EXPECT_EQ(context.config.ripPaths[0].sectionName, "APPS");
}

}  // namespace
