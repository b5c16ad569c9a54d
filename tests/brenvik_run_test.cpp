// The upload checker as the server starts it: a real Brenvik process on a temporary site.
#include "tests/support/brenvik_site.h"

#include <gtest/gtest.h>

namespace {

using testsite::BrenvikSite;

TEST(BrenvikRun, WithoutArgumentsPrintsTheRegistrationLinesAndEnds) {
  BrenvikSite site;
  auto run = site.run("Brenvik", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Brenvik v2.1.944"), std::string::npos);
  // The registration lines name the program's real path, as the server is to start it.
  const std::string program = site.path("bin/Brenvik");
  EXPECT_NE(run.out.find("\n   onFileUploaded=ask://" + program +
                         " \"%G\"|\"%m\"|\".%+\"|\"%Q\"|\"%S\"|\"%g\"|\"%V\"|\"%@\"|\"%E\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n   onFileUploaded " + program + " \"%FILE\"|\"%FILEPATH\"|\"%FILEEXT\"|\"%FILENAME\"|\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("<installation dir>"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(site.read("raiden/Output/ask-onFileUploaded.").empty());
}

TEST(BrenvikRun, AskModeAnswersOneAndAnEmptyLine) {
  BrenvikSite site;
  site.write("elsewhere/file.bin", "x");
  auto run = site.upload("elsewhere/file.bin", "4711");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(site.askReply("4711"), "1\r\n\r\n");
  EXPECT_TRUE(site.exists("elsewhere/file.bin")) << "an upload outside every section stays untouched";
}

TEST(BrenvikRun, RecheckModeAnswersIntoTheRecheckFile) {
  BrenvikSite site;
  site.write("elsewhere/file.bin", "x");
  site.upload("elsewhere/file.bin", "4711+sc");
  EXPECT_EQ(site.read("raiden/Output/site-RECHECK.4711"), " > re-processing file...\r\n");
  EXPECT_FALSE(site.exists("raiden/Output/ask-onFileUploaded.4711"));
}

TEST(BrenvikRun, PercentIsDoubledOnlyInAskMode) {
  BrenvikSite site;
  site.write("ftp/apps/50%off.zip", "x");
  site.upload("ftp/apps/50%off.zip", "1");
  EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > 50%%off.zip accepted...\r\n"
                                " > 50%%off.zip not accepted here... deleting...\r\n > this directory is a root section.\r\n\r\n");
  site.write("ftp/apps/50%off.zip", "x");
  site.upload("ftp/apps/50%off.zip", "2+sc");
  EXPECT_EQ(site.read("raiden/Output/site-RECHECK.2"),
            " > re-processing file...\r\n > 50%off.zip accepted...\r\n"
            " > 50%off.zip not accepted here... deleting...\r\n > this directory is a root section.\r\n\r\n");
}

TEST(BrenvikRun, MissingConfigurationIsReportedAndTheRunGoesOn) {
  BrenvikSite site;
  std::remove(site.path("bin/Brenvik.ini").c_str());
  site.write("elsewhere/file.bin", "x");
  auto run = site.upload("elsewhere/file.bin", "5");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.rfind("Configuration file Brenvik.ini is missing\n"
                          "the parameter scriptPath is missing in config file\n"
                          "the parameter tempCheck is missing in config file\n",
                          0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("the parameter raidenFTPd is missing in config file\n"), std::string::npos);
  EXPECT_EQ(run.err.find("raidenPath"), std::string::npos) << "RaidenFTPD keys are read only in RaidenFTPD mode";
  EXPECT_TRUE(site.exists("elsewhere/file.bin"));
}

TEST(BrenvikRun, MalformedAndMissingKeysAreNamed) {
  BrenvikSite site;
  site.setting("RIP", "ripPath1", site.path("ftp/apps/") + "|APPS");
  site.setting("SITE", "SiteName", "");
  site.write("elsewhere/file.bin", "x");
  auto run = site.upload("elsewhere/file.bin", "6");
  EXPECT_EQ(run.err,
            "the parameter SiteName is missing in config file\n"
            "the parameter ripPath1 is misconfigured\n");
}

// A "|" or a quote in a file name must not move the fields: quoted fields are split on the
// quote-bar-quote boundary, and a line that still does not fit together is refused untouched.
TEST(BrenvikRun, ArgumentLinesThatCannotBeReadAreRefusedUntouched) {
  BrenvikSite site;
  site.write("ftp/apps/Some.Rel/a|b.zip", "x");
  // Quoted by the server: the name keeps its "|", the upload reaches its section.
  auto quoted = site.upload("ftp/apps/Some.Rel/a|b.zip", "7");
  EXPECT_EQ(quoted.exitCode, 0);
  EXPECT_NE(site.askReply("7").find(" > a|b.zip accepted..."), std::string::npos) << site.askReply("7");

  site.write("ftp/apps/Some.Rel/c|d.zip", "x");
  std::string full = site.path("ftp/apps/Some.Rel/c|d.zip");
  std::string unquoted = full + "|" + site.path("ftp/apps/Some.Rel/") + "|.ZIP|c|d.zip|alice|Racers|100|8|1:3";
  auto shifted = site.run("Brenvik", {unquoted});
  EXPECT_EQ(shifted.exitCode, 2);
  // The fixed fields at the end still give the event id: the server hears of the refusal at once.
  EXPECT_EQ(site.askReply("8"), "1\r\n\r\n > the argument line could not be read unambiguously... upload not checked.\r\n");
  EXPECT_TRUE(site.exists("ftp/apps/Some.Rel/c|d.zip"));

  // A shifted line whose end reads as no server line goes to the operator.
  auto unreadable = site.run("Brenvik", {full + "|" + site.path("ftp/apps/Some.Rel/") + "|.ZIP|c|d.zip|alice|Racers|100|8|x"});
  EXPECT_EQ(unreadable.exitCode, 2);
  EXPECT_EQ(unreadable.err, "Brenvik: the argument line could not be read unambiguously; nothing was checked\n");

  // An event id that is a path never names a file.
  auto badId = site.run("Brenvik", {testsite::raidenLine(site.path("elsewhere/x.zip"), "alice", "Racers", "../../evil")});
  EXPECT_EQ(badId.exitCode, 2);
  EXPECT_EQ(badId.err, "Brenvik: the event id is not a plain token; nothing was checked\n");
  EXPECT_FALSE(site.exists("raiden/Output/ask-onFileUploaded.../../evil"));
  EXPECT_FALSE(site.exists("evil"));

  // Readable event id, unreadable fields: the refusal goes to the server.
  site.write("elsewhere/e.zip", "x");
  std::string mismatched = testsite::raidenLine(site.path("elsewhere/e.zip"), "alice", "Racers", "9");
  mismatched.replace(mismatched.find("\"e.zip\""), 7, "\"f.zip\"");
  auto refused = site.run("Brenvik", {mismatched});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(site.askReply("9"), "1\r\n\r\n > the argument line could not be read unambiguously... upload not checked.\r\n");
}

}  // namespace
