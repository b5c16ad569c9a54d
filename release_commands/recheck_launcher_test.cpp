/*
 * Tests the recheck helpers through tables of cases, then drives siteRecheck end to end through a
 * fixture. The fixture points BrenvikPath at a bin/ folder under the handler's root. It makes that
 * root the only section and sets an AclFileServerControl as the server control. Each handler test
 * writes files, runs the command through recheck(), and checks the site-RECHECK reply or the
 * operator messages.
 */
#include "release_commands/recheck_launcher.h"

#include "platform/argument_line.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "tests/support/handler_run.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// Only sectionFolder is set, because recheckRecordName reads no other field of an entry.
std::vector<tolmar::PathEntry> sections(const std::vector<std::string>& folders) {
  std::vector<tolmar::PathEntry> entries;
  for (const auto& folder : folders) entries.push_back(tolmar::PathEntry{folder, "", "", 0});
  return entries;
}

// Worked example: after the section prefix, "0512/Some.Release-GRP" has its first slash at index
// 4, within kMostDayFolderLength (7), so "0512/" is dropped. "2026-12x/" puts the slash at index
// 8, so it stays and its slash becomes '-'.
TEST(RecheckRecordName, ReleasePartDayFolderAndTableOrder) {
  struct Case {
    const char* what;
    std::string currentDir;
    std::vector<std::string> folders;
    std::string record;
  };
  // In "the section folder itself", "/site/mp3" lacks the trailing slash of "/site/mp3/", so no
  // section matches and only ".crc" is left.
  const std::vector<Case> cases = {
      {"day folder dropped", "/site/sections/mp3/0512/Some.Release-GRP", {"/site/sections/mp3/"}, "Some.Release-GRP.crc"},
      {"long first element kept", "/site/sections/mp3/Some.Release-GRP/CD1", {"/site/sections/mp3/"},
       "Some.Release-GRP-CD1.crc"},
      {"section matched ignoring case", "/SITE/Sections/MP3/Rel-GRP", {"/site/sections/mp3/"}, "Rel-GRP.crc"},
      {"first match in table order wins over a longer one", "/site/apps/gamesection/Game-GRP",
       {"/site/apps/", "/site/apps/gamesection/"}, "gamesection-Game-GRP.crc"},
      {"a seven-character first element is a day folder", "/s/mp3/2026-12/Rel-GRP", {"/s/mp3/"}, "Rel-GRP.crc"},
      {"an eight-character one is not", "/s/mp3/2026-12x/Rel-GRP", {"/s/mp3/"}, "2026-12x-Rel-GRP.crc"},
      {"outside every section", "/elsewhere/Rel-GRP", {"/site/mp3/"}, ".crc"},
      {"the section folder itself", "/site/mp3", {"/site/mp3/"}, ".crc"},
      {"an unset entry matches nothing", "/site/mp3/Rel-GRP", {"", "/site/mp3/"}, "Rel-GRP.crc"},
      // The checker's name for a flat name too long for a file name.
      {"a CD1 inside a 250-byte release", "/site/mp3/" + std::string(250, 'r') + "/CD1", {"/site/mp3/"},
       records::checkerFileName(std::string(250, 'r') + "-CD1", ".crc")},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::recheckRecordName(c.currentDir, sections(c.folders)), c.record) << c.what;
}

// Fields are counted from zero on the colons: alice's field 7 is "1", Bob's is "0" and dave's is
// "3". carol's line ends before field 7.
TEST(RecheckRatio, OwnersLineFieldSeven) {
  testsite::TemporaryFolder folder;
  folder.write("users.txt",
               "alice:x:0:0:1:1:0:1:3:0\r\n"
               "Bob:x:0:0:1:1:0:0:3:0\r\n"
               "carol:x:0:0:1:1:0\r\n"
               "dave:x:0:0:1:1:0:3:1\r\n");
  struct Case {
    const char* owner;
    const char* ratio;
  };
  for (const Case& c : std::vector<Case>{{"alice", "1"},
                                         {"bob", "Unlimited"},  // "0", and the name matched ignoring case
                                         {"carol", "1:3"},      // no field 7
                                         {"dave", "3"},
                                         {"nobody", "1:3"},
                                         {"", "1:3"}}) {
    EXPECT_EQ(tolmar::recheckRatio(folder.path("users.txt"), c.owner), c.ratio) << c.owner;
  }
  // A user file that cannot be read gives the default ratio, as a missing line does.
  EXPECT_EQ(tolmar::recheckRatio(folder.path("missing.txt"), "alice"), "1:3");
}

TEST(RecheckArgumentLine, NineFieldsOfTheUploadEvent) {
  EXPECT_EQ(tolmar::recheckArgumentLine("/ftp/mp3/rel/a.b.zip", "a.b.zip", ".ZIP", "alice", "Racers", "4711", "Unlimited"),
            "\"/ftp/mp3/rel/a.b.zip\"|\"/ftp/mp3/rel/a.b.zip\"|\".ZIP\"|\"a.b.zip\"|\"alice\"|\"Racers\"|\"0\"|\"4711+sc\"|"
            "\"Unlimited\"");
  // Read back as Brenvik reads an upload line: nine fields, none of them in doubt.
  auto line = platform::splitArgumentLine(
      tolmar::recheckArgumentLine("/ftp/a|b/x\"y.zip", "x\"y.zip", ".ZIP", "alice", "Racers", "4711", "1:3"), 10, {0, 1, 3});
  // The path holds both '|' and '"', yet every field is quoted, so the line splits back into the
  // same nine fields without ambiguity.
  EXPECT_FALSE(line.ambiguous);
  EXPECT_EQ(line.fields, (std::vector<std::string>{"/ftp/a|b/x\"y.zip", "/ftp/a|b/x\"y.zip", ".ZIP", "x\"y.zip", "alice",
                                                   "Racers", "0", "4711+sc", "1:3"}));
}

class RecheckTest : public ::testing::Test {
 protected:
  RecheckTest() {
    config.recheckAllowed = true;
    config.recheckUserLevel = 2;
    // recheck looks for the program at bin/Brenvik and for the record in bin/check/.
    config.BrenvikPath = handler.path("bin/");
    // With the root as the only section, a file in "here/" maps to the record name "here.crc".
    config.pathEntries = sections({handler.root()});
    config.userFileName = handler.path("users.txt");
    handler.services.serverControl = &control;
  }
  std::string recheck(const std::string& commandText) {
    auto run = handler.run(commandText, config);
    tolmar::siteRecheck(run);
    return handler.reply("site-RECHECK");
  }

  testsite::HandlerRun handler;
  records::AclFileServerControl control;
  tolmar::SiteConfig config;
};

// recheckAfterComplete is off and bin/check/here.crc is absent, so "a.zip" is treated as a
// completed release.
TEST_F(RecheckTest, RefusalsAreItsOnlyAnswers) {
  handler.write("outside.zip", "PK");
  handler.write("here/a.zip", "PK");
  struct Case {
    const char* command;
    const char* reply;
  };
  for (const Case& c : std::vector<Case>{{"RECHECK", "  Syntax:  SITE RECHECK <file>\r\n"},
                                         {"RECHECK x.zip", " No such file."},
                                         // Only a file of the caller's own folder.
                                         {"RECHECK ../outside.zip", " No such file."},
                                         {"RECHECK /etc/hostname", " No such file."},
                                         {"RECHECK a.zip", " Recheck of a completed release denied."}}) {
    // Clears the previous case's reply, so a case that writes no reply cannot pass on an old one.
    std::filesystem::remove(handler.path("Output/site-RECHECK.4711"));
    EXPECT_EQ(recheck(c.command), c.reply) << c.command;
  }
}

// The record lets the completed-release check pass, but bin/Brenvik does not exist. The step
// throws StepFailure, no reply is written, and one message names Brenvik.
TEST_F(RecheckTest, ABrenvikThatCannotRunIsReportedAndAnswersNothing) {
  handler.write("here/a.zip", "PK");
  handler.write("bin/check/here.crc", "alice|a.zip|2|Racers\r\n");  // the release's race runs
  EXPECT_EQ(recheck("RECHECK a.zip"), "");
  EXPECT_FALSE(handler.hasReply("site-RECHECK"));
  ASSERT_EQ(handler.messages.messages.size(), 1u);
  EXPECT_NE(handler.messages.messages[0].find("Brenvik"), std::string::npos);

  // With recheckAfterComplete on, no record is looked for; a name without extension starts nothing.
  config.recheckAfterComplete = true;
  // With recheckAfterComplete on, the record check is skipped. "Readme" has no dot, so siteRecheck
  // returns before the Brenvik step, and no second message appears.
  std::filesystem::remove(handler.path("bin/check/here.crc"));
  handler.write("here/Readme", "text");
  EXPECT_EQ(recheck("RECHECK Readme"), "");
  EXPECT_EQ(handler.messages.messages.size(), 1u);
}

}  // namespace
