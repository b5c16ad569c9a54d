#include "race/race_engine.h"

#include "platform/file_system.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CompletionCase {
  const char* name;
  bool messageIsFolder;
  std::string message;  // written when not empty (and not a folder)
  bool writeEmpty;
  bool raidenFTPd;
  bool endsRun;
  std::string reply;  // expected reply file content
  // What the completing race leaves beside the .message: its complete tag folder (empty), and no
  // upload record.
  bool completeTag = true;
  std::string inTag = "";   // a file put into the tag folder, when not empty
  bool recordLeft = false;  // the release's upload record is still there
};

TEST(SkipIfComplete, EndsTheRunOnlyForACompleteRelease) {
  const std::string complete = " | Status  : COMPLETE - [100.0%]                                       |\r\n";
  const std::string skipped = "1\r\n\r\n   Release already complete... skipping race...\r\n\r\n";
  const std::vector<CompletionCase> cases = {
      {"no .message", false, "", false, true, false, "1\r\n\r\n"},
      {"empty .message", false, "", true, true, false, "1\r\n\r\n"},
      {".message is a folder: unreadable counts as not complete", true, "", false, true, false, "1\r\n\r\n"},
      {"incomplete race", false, " | Status  : INCOMPLETE - [45.5%]\r\n", false, true, false, "1\r\n\r\n"},
      {"status in another letter case", false, "complete - [100.0%]", false, true, false, "1\r\n\r\n"},
      {"complete race, RaidenFTPD", false, "head\r\n" + complete + "tail", false, true, true, skipped},
      {"complete race, G6 writes no reply", false, complete, false, false, true, "1\r\n\r\n"},
      {"status at the end of the part read", false,
       std::string(race::kMessageStatusReadLimit - complete.size(), ' ') + complete, false, true, true, skipped},
      {"status past it: an uploaded file of that name", false, std::string(race::kMessageStatusReadLimit, ' ') + complete,
       false, true, false, "1\r\n\r\n"},
      // A .message anyone may upload or rename: the race's own record decides.
      {"no complete tag: a user's .message", false, complete, false, true, false, "1\r\n\r\n", false},
      {"a tag folder holding a file is none the tagger made", false, complete, false, true, false, "1\r\n\r\n", true,
       "sample.avi"},
      {"the upload record still there: the race is on", false, complete, false, true, false, "1\r\n\r\n", true, "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsite::TemporarySite site;
    site.makeFolder("ftp/Some.Release-GRP");
    if (c.messageIsFolder) site.makeFolder("ftp/Some.Release-GRP/.message");
    if (!c.message.empty() || c.writeEmpty) site.write("ftp/Some.Release-GRP/.message", c.message);
    const std::string tag = "ftp/Some.Release-GRP/[DEMO] - ( 30.00MB - 3F - COMPLETE ) - [DEMO]";
    if (c.completeTag) site.makeFolder(tag);
    if (!c.inTag.empty()) site.write(tag + "/" + c.inTag, "x");
    site.makeFolder("check");
    if (c.recordLeft) site.write("check/Some.Release-GRP.crc", "");

    brenvik::RunContext context;
    context.config.raidenFTPd = c.raidenFTPd;
    context.dirPath = site.path("ftp/Some.Release-GRP/");
    context.config.SiteName = "DEMO";
    context.config.tempCheck = site.path("check/");
    context.ripStart = static_cast<int>(site.path("ftp/").size());
    context.replyBase = site.path("Output/ask-onFileUploaded.");
    context.requestId = "42";
    context.askMode = true;
    context.runTimer.emplace([] { return 5; });
    site.write("Output/ask-onFileUploaded.42", "1\r\n\r\n");  // what the run frame answered first

    race::RaceEngine engine;
    bool ended = false;
    try {
      engine.skipIfComplete(context);
    } catch (const brenvik::RunEnded&) {
      ended = true;
    }
    EXPECT_EQ(ended, c.endsRun);
    EXPECT_EQ(site.read("Output/ask-onFileUploaded.42"), c.reply);
    // The test takes no flat name: a run it ends would leave the mark of its holder behind.
    EXPECT_EQ(platform::fs::listFiles(site.path("check")),
              c.recordLeft ? std::vector<std::string>{"Some.Release-GRP.crc"} : std::vector<std::string>{});
    // An ended run has released what it held; a run that goes on keeps it.
    EXPECT_EQ(context.runTimer.has_value(), !c.endsRun);
  }
}

}  // namespace
