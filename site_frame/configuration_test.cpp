/*
 * Tests loadSiteConfiguration and the two key lookups against a Tolmar.ini written into a
 * temporary folder. Each test builds the file from the complete settings of a site rooted at
 * "/site/" and applies changes that set, empty or remove single keys. It then loads the file
 * through a collecting message sink and compares both the messages shown, in order, and the fields
 * read. The fixture's load clears the sink first, so a test can load several times and see only
 * the messages of its last load.
 */
#include "site_frame/configuration.h"

#include "platform/message_sink.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsite::IniChange;
using Messages = std::vector<std::string>;

// These build the exact texts the reader shows, so the expected lists compare whole messages in
// their order.
std::string missing(const std::string& key) { return "the parameter " + key + " is missing in config file"; }
std::string misconfigured(const std::string& key) { return "the parameter " + key + " is misconfigured"; }

class SiteConfigurationTest : public ::testing::Test {
 protected:
  // Loads Tolmar.ini made from the complete file with the changes; returns the messages shown.
  Messages load(const std::vector<IniChange>& changes) {
    // The file is rewritten on every call from the complete settings with only this call's
    // changes, so changes made by an earlier load never carry over.
    folder.write("Tolmar.ini", testsite::iniText(testsite::changedIni(testsite::tolmarSettings("/site/"), changes)));
    messages.messages.clear();
    // Each load replaces config wholly, so later checks see only the values of the last load.
    config = tolmar::loadSiteConfiguration(folder.path("Tolmar.ini"), &messages);
    return messages.messages;
  }

  testsite::TemporaryFolder folder;
  platform::CollectingMessageSink messages;
  tolmar::SiteConfig config;
};

TEST_F(SiteConfigurationTest, CompleteFileIsReadWithoutMessages) {
  EXPECT_EQ(load({}), Messages{});
  // Read from the file, raidenPath comes back with its closing "/".
  EXPECT_EQ(config.raidenPath, "/site/raiden/");
  EXPECT_EQ(config.requestPath, "/site/ftp/requests/");
  EXPECT_EQ(config.seenUserLevel, 2);
  EXPECT_TRUE(config.seenAllowed);
  EXPECT_EQ(config.emptyDirNukeBytes, 1048576);
  EXPECT_EQ(config.FullName, "Demo Site");
  EXPECT_TRUE(config.inviteAnnounce);
  EXPECT_EQ(config.imdbHost, "127.0.0.1");
  // Entries keep file order with Path1 first, so index 1 is Path2.
  ASSERT_EQ(config.pathEntries.size(), 2u);
  EXPECT_EQ(config.pathEntries[1].sectionFolder, "/site/ftp/mp3/");
  EXPECT_EQ(config.pathEntries[1].virtualFolder, "/mp3");
  EXPECT_EQ(config.pathEntries[1].sectionName, "MP3");
  EXPECT_EQ(config.pathEntries[1].searchLevel, 3);
  // The command word matches in any case ("WIPE" finds wipeAllowed); "scconf" has no level key, so
  // nothing comes back.
  EXPECT_EQ(tolmar::levelSetting(config, "zipchk"), std::optional<std::int16_t>(2));
  EXPECT_EQ(tolmar::enableSetting(config, "WIPE"), std::optional<bool>(true));
  EXPECT_EQ(tolmar::levelSetting(config, "scconf"), std::nullopt);
}

TEST_F(SiteConfigurationTest, MissingFileLeavesEverythingEmpty) {
  // No file was written in this test, and load() is bypassed because it would write one.
  config = tolmar::loadSiteConfiguration(folder.path("Tolmar.ini"), &messages);
  EXPECT_EQ(messages.messages, Messages{"Configuration file Tolmar.ini is missing"});
  // The "/" given to an empty raidenPath applies only to a key that was read.
  EXPECT_EQ(config.raidenPath, "");  // not "/": nothing was read
  EXPECT_FALSE(config.seenAllowed);
  EXPECT_EQ(config.seenUserLevel, 0);
  EXPECT_TRUE(config.pathEntries.empty());
}

// Each case changes a few keys and lists its expected messages in order; a null check means only
// the messages are tested.
TEST_F(SiteConfigurationTest, ValuesConversionsAndMessages) {
  struct Case {
    const char* name;
    std::vector<IniChange> changes;
    Messages messages;
    std::function<void(const tolmar::SiteConfig&)> check;
  };
  const std::vector<Case> cases = {
      {"a missing key is reported under its name and stays empty",
       {{"SEEN", "seenUserLevel", std::nullopt}},
       {missing("seenUserLevel")},
       [](const auto& c) { EXPECT_EQ(c.seenUserLevel, 0); }},
      {"empty announce switches are reported under their own names",
       {{"REQUEST", "requestAnnounce", ""}, {"UNNUKE", "unnukeAnnounce", ""}},
       {missing("requestAnnounce"), missing("unnukeAnnounce")},
       [](const auto& c) { EXPECT_FALSE(c.requestAnnounce || c.unnukeAnnounce); }},
      {"an empty raidenPath becomes /", {{"TOLMAR", "raidenPath", ""}}, {missing("raidenPath")},
       [](const auto& c) { EXPECT_EQ(c.raidenPath, "/"); }},
      {"raidenPath with a backslash", {{"TOLMAR", "raidenPath", "C:\\raiden"}}, {},
       [](const auto& c) { EXPECT_EQ(c.raidenPath, "C:/raiden/"); }},
      {"a quote inside FullName stays", {{"TOLMARNEWDIR", "FullName", "\"My \"Best\" Site\""}}, {},
       [](const auto& c) { EXPECT_EQ(c.FullName, "My \"Best\" Site"); }},
      {"levels round halves to even", {{"SEEN", "seenUserLevel", "2.5"}, {"TIME", "timeUserLevel", "3.5"}}, {},
       [](const auto& c) {
         // 2.5 gives 2 and 3.5 gives 4, so a half goes to the even neighbour rather than always
         // up.
         EXPECT_EQ(c.seenUserLevel, 2);
         EXPECT_EQ(c.timeUserLevel, 4);
       }},
      {"switches: any number but 0", {{"SEEN", "seenAllowed", "-1"}, {"TIME", "timeAllowed", "2"}, {"WIPE", "wipeAllowed", "0"}},
       {},
       [](const auto& c) {
         // Any non-zero number switches on, negative ones included; only 0 is off.
         EXPECT_TRUE(c.seenAllowed);
         EXPECT_TRUE(c.timeAllowed);
         EXPECT_FALSE(c.wipeAllowed);
       }},
      {"a value of the wrong kind", {{"SEEN", "seenAllowed", "yes"}, {"DUPE", "dupeMax", "40000"}},
       {misconfigured("seenAllowed"), misconfigured("dupeMax")},
       [](const auto& c) {
         // "yes" is no number and 40000 is above 32767, the largest int16, so both are reported as
         // misconfigured and stay off or 0.
         EXPECT_FALSE(c.seenAllowed);
         EXPECT_EQ(c.dupeMax, 0);
       }},
      {"debug is on only for 1", {{"TOLMAR", "debug", "1"}}, {}, [](const auto& c) { EXPECT_TRUE(c.debug); }},
      {"debug 2", {{"TOLMAR", "debug", "2"}}, {}, [](const auto& c) { EXPECT_FALSE(c.debug); }},
      {"debug -1", {{"TOLMAR", "debug", "-1"}}, {}, [](const auto& c) { EXPECT_FALSE(c.debug); }},
      {"no debug key and no message", {{"TOLMAR", "debug", std::nullopt}}, {}, [](const auto& c) { EXPECT_FALSE(c.debug); }},
      {"the extend lists are read quietly",
       {{"NUKE", "nukeExtendUserList", std::nullopt}, {"UNDUPE", "undupeExtendGroupList", std::nullopt}}, {}, nullptr},
      {"inviteAnnounce unread while invites are off",
       {{"INVITE", "inviteAllowed", "0"}, {"INVITE", "inviteAnnounce", std::nullopt}}, {},
       [](const auto& c) { EXPECT_FALSE(c.inviteAnnounce); }},
      {"inviteAnnounce reported while invites are on", {{"INVITE", "inviteAnnounce", std::nullopt}},
       {missing("inviteAnnounce")}, [](const auto& c) { EXPECT_FALSE(c.inviteAnnounce); }},
      {"imdbHost keeps its default", {{"IMDB", "imdbHost", std::nullopt}}, {},
       [](const auto& c) { EXPECT_EQ(c.imdbHost, "www.imdb.com"); }},
      {"publicUndupeUserLevel stays text", {{"UNDUPE", "publicUndupeUserLevel", "3"}}, {},
       [](const auto& c) { EXPECT_EQ(c.publicUndupeUserLevel, "3"); }},
  };
  // All cases share one fixture, but each load rewrites the file from the complete settings, so
  // cases do not depend on one another.
  for (const auto& c : cases) {
    // The case name is added to a failure so the failing row can be found.
    EXPECT_EQ(load(c.changes), c.messages) << c.name;
    if (c.check) c.check(config);
  }
}

TEST_F(SiteConfigurationTest, PathTable) {
  EXPECT_EQ(load({{"PATHS", "nbPaths", "3"},
                  {"PATHS", "Path2", std::nullopt},
                  {"PATHS", "Path3", "D:\\mp3|/mp3|MP3|2|1|0"}}),
            Messages{missing("Path2")});
  // nbPaths decides the count: the removed Path2 leaves an empty entry in its slot, so Path3 stays
  // at index 2.
  ASSERT_EQ(config.pathEntries.size(), 3u);
  EXPECT_EQ(config.pathEntries[0].sectionName, "APPS");
  EXPECT_EQ(config.pathEntries[1].sectionFolder, "");
  EXPECT_EQ(config.pathEntries[1].sectionName, "");
  // "D:\mp3" becomes "D:/mp3/", with backslashes turned to slashes and a closing "/" added. The
  // six-field entry gives no message, and its fourth field becomes the level.
  EXPECT_EQ(config.pathEntries[2].sectionFolder, "D:/mp3/");
  EXPECT_EQ(config.pathEntries[2].virtualFolder, "/mp3");
  EXPECT_EQ(config.pathEntries[2].sectionName, "MP3");
  EXPECT_EQ(config.pathEntries[2].searchLevel, 2);

  // Three fields are one short of four, so Path1 is reported and left empty with level 0, while
  // Path2 is still read.
  EXPECT_EQ(load({{"PATHS", "Path1", "/ftp/apps|/apps|APPS"}}), Messages{misconfigured("Path1")});
  ASSERT_EQ(config.pathEntries.size(), 2u);
  EXPECT_EQ(config.pathEntries[0].sectionFolder, "");
  EXPECT_EQ(config.pathEntries[0].searchLevel, 0);
  EXPECT_EQ(config.pathEntries[1].sectionName, "MP3");

  // Both nbPaths 0 and a missing nbPaths give no entries, but only the missing key is reported.
  EXPECT_EQ(load({{"PATHS", "nbPaths", "0"}}), Messages{});
  EXPECT_TRUE(config.pathEntries.empty());
  EXPECT_EQ(load({{"PATHS", "nbPaths", std::nullopt}}), Messages{missing("nbPaths")});
  EXPECT_TRUE(config.pathEntries.empty());
}

TEST_F(SiteConfigurationTest, MissingKeysAreReportedInReadingOrder) {
  // A file holding only the [TOLMAR] header has no keys at all, so the messages follow the
  // reader's key order.
  folder.write("Tolmar.ini", "[TOLMAR]\r\n");
  config = tolmar::loadSiteConfiguration(folder.path("Tolmar.ini"), &messages);
  ASSERT_GE(messages.messages.size(), 6u);
  EXPECT_EQ(messages.messages[0], missing("raidenPath"));
  EXPECT_EQ(messages.messages[1], missing("userFileName"));
  // raidenPath, userFileName, externalExePath and stealthUsers take positions 0 to 3, and debug
  // adds nothing, so requestAllowed is at 4.
  EXPECT_EQ(messages.messages[4], missing("requestAllowed"));  // debug is read without a message
  EXPECT_EQ(messages.messages.back(), missing("announceFile"));
  // inviteAllowed was read as off, so inviteAnnounce is never read or reported.
  EXPECT_EQ(std::count(messages.messages.begin(), messages.messages.end(), missing("inviteAnnounce")), 0);
  // Here the key was read and found empty, so raidenPath becomes "/", unlike the case of a missing
  // file.
  EXPECT_EQ(config.raidenPath, "/");
}

}  // namespace
