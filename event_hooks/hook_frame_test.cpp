/*
 * Checks the shared hook frame through its free functions and runHook. The configuration test
 * reads one crafted Tolmar.ini for several hooks and compares the messages in key-table order and
 * the path entries in use. The lookup and dated-folder tests trace event paths to relative paths
 * and release names, and the text tests pin the elapsed style and the bold markers. The last test
 * holds Tolmar.mdb locked in a temporary folder and runs each of the four hooks to see its busy
 * error box.
 */
#include "event_hooks/hook_frame.h"

#include "event_hooks/hook_program.h"
#include "platform/database.h"
#include "platform/message_sink.h"
#include "site_frame/site_helpers.h"
#include "tests/support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace hooks {
namespace {

// The file has planned gaps: userFileName is empty, Path2 has only five fields, Path3 is absent
// and Path4's dupe flag is "yes". Pelvane needs five fields, so Path1 and Path2 are usable (2 in
// use); Sundrel needs six, so only Path1 is (1 in use).
TEST(HookFrame, ConfigurationReadsOnlyTheHooksKeysInOrder) {
  testsite::TemporaryFolder folder;
  folder.write("Tolmar.ini",
               "[TOLMAR]\r\nraidenPath=C:\\raiden\r\nuserFileName=\r\n[PATHS]\r\nnbPaths=4\r\n"
               "Path1=d:/SITE/mp3|/mp3|MP3|3|1|0\r\nPath2=/site/iso|/iso|ISO|3|1\r\nPath4=/site/x|/x|X|3|yes|0\r\n"
               "[TOLMARNEWDIR]\r\nFullName=\"My Site\"\r\nallowSiteBot=2\r\n");
  struct Case {
    HookId hook;
    std::vector<std::string> messages;
    std::size_t sectionsInUse;
  } cases[] = {
      {HookId::Pelvane,
       {"the parameter userFileName is missing in config file", "the parameter externalExePath is missing in config file",
        "the parameter Path3 is missing in config file", "the parameter Path4 is misconfigured"},
       2},
      {HookId::Sundrel,
       {"the parameter Path2 is misconfigured", "the parameter Path3 is missing in config file",
        "the parameter Path4 is misconfigured", "the parameter announceFile is missing in config file"},
       1},
  };
  // Whatever failed, nbPaths=4 sizes the table to four slots, and a slot is in use only when its
  // folder is non-empty.
  for (const auto& c : cases) {
    platform::CollectingMessageSink messages;
    HookConfig config = loadHookConfiguration(hookDefinition(c.hook), folder.path("Tolmar.ini"), &messages);
    EXPECT_EQ(messages.messages, c.messages) << hookDefinition(c.hook).name;
    EXPECT_EQ(config.raidenPath, "C:/raiden/");
    ASSERT_EQ(config.paths.size(), 4u);
    EXPECT_EQ(config.paths[0].folder, "d:/SITE/mp3/");
    std::size_t inUse = 0;
    for (const auto& entry : config.paths) inUse += !entry.folder.empty();
    EXPECT_EQ(inUse, c.sectionsInUse);
  }
  platform::CollectingMessageSink messages;
  // Corvek shows its quotes stripped from FullName and allowSiteBot=2 read as on, since any
  // non-zero number turns a flag on.
  HookConfig corvek = loadHookConfiguration(hookDefinition(HookId::Corvek), folder.path("Tolmar.ini"), &messages);
  EXPECT_EQ(corvek.FullName, "My Site");
  EXPECT_TRUE(corvek.allowSiteBot);
  EXPECT_EQ(corvek.paths[0].virtualFolder, "/mp3/");
  EXPECT_EQ(messages.messages.size(), 14u);  // 11 empty keys, Path2 and Path4 misconfigured, Path3 missing

  platform::CollectingMessageSink none;
  // When the file is missing, the only message is the missing-file one and no path table is built.
  HookConfig missing = loadHookConfiguration(hookDefinition(HookId::Mirrat), folder.path("nothing.ini"), &none);
  EXPECT_EQ(none.messages, std::vector<std::string>{"Configuration file Tolmar.ini is missing"});
  EXPECT_TRUE(missing.paths.empty());
}

// The empty first folder is skipped. The lookup ignores case and backslashes, and the first
// containing entry wins even though paths[2] would match too.
TEST(HookFrame, SectionLookupTakesTheFirstFolderContainedInThePath) {
  std::vector<HookSection> paths(3);
  paths[0].folder = "";
  paths[1].folder = "d:/SITE/";
  paths[2].folder = "d:/site/mp3/";
  EXPECT_EQ(findSection(paths, "D:\\site\\MP3\\Rel\\01.mp3"), 1);
  paths[1].folder = "d:/other/";
  EXPECT_EQ(findSection(paths, "D:/site/MP3/Rel/01.mp3"), 2);
  // The folder with its separator is not contained in the folder itself.
  EXPECT_EQ(findSection(paths, "D:/site/MP3"), -1);
}

// The cases show the dated level removed for "0612", "2004-06-12" and "06.12". A file right in a
// day folder becomes its own release name, and "123", only three digits, is kept as the release
// name.
TEST(HookFrame, RelativePathAndDatedFolderRule) {
  const std::string folder = "/site/MP3/";
  struct Case {
    std::string eventPath, relativePath, releaseName;
  } cases[] = {
      {"/site/MP3/Some.Release-GRP/01.mp3", "Some.Release-GRP/01.mp3", "Some.Release-GRP"},
      {"/site/MP3/0612/Some.Release-GRP/01.mp3", "Some.Release-GRP/01.mp3", "Some.Release-GRP"},
      {"/site/MP3/2004-06-12/Some.Release-GRP/01.mp3", "Some.Release-GRP/01.mp3", "Some.Release-GRP"},
      {"/site/MP3/06.12/Rel/01.mp3", "Rel/01.mp3", "Rel"},
      {"/site/MP3/0612/01.mp3", "01.mp3", "01.mp3"},
      {"/site/MP3/Some.Release-GRP/CD1", "Some.Release-GRP/CD1", "Some.Release-GRP"},
      {"/site/MP3/123/Rel/x", "123/Rel/x", "123"},
  };
  for (const auto& c : cases) {
    std::string relative = datedRelativePath(relativeToSection(c.eventPath, folder));
    EXPECT_EQ(relative, c.relativePath) << c.eventPath;
    EXPECT_EQ(releaseNameOf(relative), c.releaseName) << c.eventPath;
  }
  // Only the levels below the section count: a day-like folder above the site decides nothing.
  const std::string deep = "/srv/2024/site/MP3/";
  // relativeToSection has already removed "/srv/2024/site/MP3/", so "2024" never reaches the
  // pattern.
  EXPECT_EQ(datedRelativePath(relativeToSection("/srv/2024/site/MP3/Some.Release-GRP/Proof", deep)),
            "Some.Release-GRP/Proof");
  EXPECT_EQ(datedRelativePath(relativeToSection("/srv/2024/site/MP3/0612/Rel/01.mp3", deep)), "Rel/01.mp3");
  // A path with no day level gives nothing, and a day folder at the end leaves after empty.
  EXPECT_FALSE(findDatedFolder("Some.Release-GRP/Proof/"));
  auto day = findDatedFolder("0612/");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->name, "0612");
  EXPECT_EQ(day->after, "");
}

// Style 5 as these cases trace it: 3600 gives "1h 0m", 86405 gives "1d 0h 5s", and -65 gives "1m
// 5s", the size of a negative difference.
TEST(HookFrame, ElapsedStyleFiveAndCheckTime) {
  struct Case {
    long long seconds;
    std::string text;
  } cases[] = {
      {0, "0s"},
      {86400 + 3600 + 60 + 1, "1d 1h 1m 1s"},
      {3600, "1h 0m"},
      {31536000 + 5, "1y 0d 5s"},
      {86400 + 5, "1d 0h 5s"},
      {2 * 86400 + 5 * 3600 + 12, "2d 5h 0m 12s"},
      {-65, "1m 5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::formatElapsedSeconds(c.seconds, 5), c.text) << c.seconds;

  // The two moments are 86405 seconds apart; a date that cannot be read gives "?".
  EXPECT_EQ(dupeAge("2026-12-13 10:00:00", {2026, 12, 14, 10, 0, 5, 1}), "1d 0h 5s");
  EXPECT_EQ(dupeAge("no date", {2026, 12, 14, 10, 0, 5, 1}), "?");
}

TEST(HookFrame, AnnounceParts) {
  // Bold appears as a \x02 byte on each side of the text.
  EXPECT_EQ(sectionTag("MP3"), "-\x02MP3\x02- ");
  EXPECT_EQ(shownPath({"0612", "Some.Release-GRP"}), "0612/\x02Some.Release-GRP\x02");
  EXPECT_EQ(shownPath({"Rel"}), "\x02Rel\x02");
}

// Another program holding Tolmar.mdb in a write transaction past the wait: each hook's error box
// gives the busy text of an open that waited as long, and names the rows it did not change.
TEST(HookFrame, ADatabaseHeldPastTheWaitIsReportedAsBusyNamingTheRows) {
  // One folder serves all four hooks: the reply folder, the section folder with the release in it,
  // Tolmar.ini and both databases.
  testsite::TemporaryFolder folder{"hook-busy"};
  testsite::WorkingFolder here{folder.root()};  // the hooks open the databases by bare name
  folder.makeFolder("raiden/Output");
  folder.makeFolder("ftp/mp3/Some.Release-GRP");
  folder.write("Tolmar.ini", "[TOLMAR]\r\nraidenPath=" + folder.path("raiden") + "\r\n[PATHS]\r\nnbPaths=1\r\nPath1=" +
                                 folder.path("ftp/mp3") + "|/mp3|MP3|3|1|0\r\n[TOLMARNEWDIR]\r\nFullName=Demo\r\n"
                                 "allowSiteBot=0\r\ndupecheckDir=1\r\n");
  for (const char* name : {"Tolmar.mdb", "dupeDB.mdb"}) ASSERT_TRUE(platform::createDatabase(folder.path(name)));
  auto holder = platform::Database::open(folder.path("Tolmar.mdb"));
  ASSERT_TRUE(holder);
  // The holder's immediate transaction keeps Tolmar.mdb locked for the writes of every run that
  // follows, until the test ends.
  ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));

  const std::string release = folder.path("ftp/mp3/Some.Release-GRP");
  // The expected text from the start of the error box to "Not done: "; each case adds the rows it
  // left unchanged and the closing parenthesis.
  const std::string busy =
      "An error occured! (error description: The database file 'Tolmar.mdb' is busy: another program held it locked "
      "for more than 50 ms. Not done: ";
  // Each line carries exactly the hook's registered field count: 4, 8, 6 and 4.
  struct Case {
    HookId hook;
    std::string line, notDone;
  } cases[] = {
      {HookId::Sundrel, "\"alice\"|\"Racers\"|\"" + release + "\"|\"1\"",
       "DELETE FROM dupelistdir WHERE dirName = 'Some.Release-GRP')"},
      {HookId::Mirrat, "\"alice\"|\"Racers\"|\"" + release + "/01.mp3\"|\"01.mp3\"|\".mp3\"|\"2\"|\"100\"|\"1:3\"",
       "DELETE FROM dupelistfile WHERE fileName = '01.mp3')"},
      {HookId::Pelvane, "\"alice\"|\"Racers\"|\"" + release + "/01.mp3\"|\"01.mp3\"|\".mp3\"|\"3\"",
       "the dupe test and new dupelistfile row of '01.mp3')"},
      {HookId::Corvek, "\"alice\"|\"Racers\"|\"" + release + "\"|\"4\"",
       "the dupe test and new dupelistdir row of 'Some.Release-GRP')"},
  };
  for (const auto& c : cases) {
    const HookDefinition& hook = hookDefinition(c.hook);
    platform::CollectingMessageSink messages;
    HookServices services;
    services.messages = &messages;
    services.programFolder = folder.root();
    // The 50 ms wait matches the busy text and keeps each run short.
    services.databaseBusyWait = std::chrono::milliseconds(50);
    // The line is never empty, so stdout receives no usage text.
    runHook(hook, hookWork(c.hook), c.line, services, stdout);
    // Contains, because the sink also collects other messages, such as those for keys the file
    // leaves out.
    EXPECT_THAT(messages.messages, ::testing::Contains(std::string(hook.name) + ": " + busy + c.notDone)) << hook.name;
  }
}

}  // namespace
}  // namespace hooks
