/*
 * Tests run isoCheck on an SfvCheckSite, a site with a release folder, an upload record, a reply,
 * announce output, credits and a race side that logs its calls. They cover each path: waiting as
 * "-not_tested" without an SFV, waiting unrecorded beside an empty SFV, good, bad or unlisted
 * verdicts, failed renames, an unreadable file, ignored extensions, NFO uploads and SFV uploads.
 * check turns the RunEnded that ends a run into true, so a test can assert both whether the run
 * ended and what it left. Each case builds its own site, because the check moves and deletes files
 * in it.
 */
#include "upload_check/iso_check.h"

#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsite::SfvCheckSite;

const std::string B(1, '\x02');  // IRC bold
const std::string kNine = "123456789";  // CRC-32 CBF43926
const std::string kMebibyte(1024 * 1024, 'x');

// Runs the check; true when it ended the run.
bool check(SfvCheckSite& site) {
  // Any exception other than RunEnded leaves check and fails the test.
  try {
    brenvik::isoCheck(site.context);
  } catch (const brenvik::RunEnded&) {
    return true;
  }
  return false;
}

TEST(IsoCheckWithoutSfv, UploadsWaitAsNotTestedInTheUploadRecord) {
  SfvCheckSite site;
  site.upload("a.r00", "12345");
  // Waiting without an SFV does not end the run.
  EXPECT_FALSE(check(site));
  EXPECT_TRUE(site.exists(site.release() + "a.r00-not_tested"));
  EXPECT_FALSE(site.exists(site.release() + "a.r00"));
  EXPECT_EQ(site.record(), "alice|a.r00|5|Racers|812.5|1:3\r\n");
  // The final empty line is the empty reply written when no verdict was reached.
  EXPECT_EQ(site.reply(), " > a.r00 accepted...\r\n > CRC check skipped (no SFV)... renaming file...\r\n\r\n\r\n");
  EXPECT_EQ(site.announced(), "DemoSite .:UPDATE:. -" + B + "ISO" + B + "- " + B + "Some.Release-GRP" + B +
                                  " [Expecting " + B + "??" + B + "F, SFV is missing]  Uploaded by " + B + "alice" + B +
                                  "/Racers at " + B + "812.5" + B + "KB/s\r\n");
  // uncheckedMessage comes because no SFV stands, and skipIfComplete comes from the empty verdict.
  EXPECT_EQ(site.race.calls, (std::vector<std::string>{"uncheckedMessage", "skipIfComplete"}));
  EXPECT_EQ(site.context.flatReleaseName, "Some.Release-GRP");

  // The record exists now: a second file writes no UPDATE line.
  site.upload("a.r01", "1");
  site.context.userName = "bob";
  check(site);
  // The second upload is recorded, but since the upload record already exists, no UPDATE line is
  // announced.
  EXPECT_EQ(site.record(), "alice|a.r00|5|Racers|812.5|1:3\r\nbob|a.r01|1|Racers|812.5|1:3\r\n");
  EXPECT_EQ(site.announced().find("bob"), std::string::npos);

  // A repeated upload of a waiting name goes; the first one stays waiting and recorded once.
  site.upload("a.r00", "other bytes");
  check(site);
  EXPECT_FALSE(site.exists(site.release() + "a.r00"));
  // The first bytes stay under the waiting name, and the repeat, not the original, was removed.
  EXPECT_EQ(site.read(site.release() + "a.r00-not_tested"), "12345");
  EXPECT_EQ(site.record(), "alice|a.r00|5|Racers|812.5|1:3\r\nbob|a.r01|1|Racers|812.5|1:3\r\n");
  // Removing the repeat succeeded, so no error ID was logged.
  EXPECT_TRUE(site.errorIds().empty());
}

TEST(IsoCheckWithoutSfv, AnSfvThatLandsWhileTheReleaseIsTakenChecksTheUpload) {
  // The SFV's own run finished while this one waited for the release: the upload must not wait for
  // an SFV that has already been processed. Before, there was no SFV, or one still arriving.
  for (bool arriving : {false, true}) {
    // An empty file stands for an SFV the server is still writing, which counts as no SFV yet.
    SCOPED_TRACE(arriving ? "SFV still arriving" : "no SFV yet");
    SfvCheckSite site;
    if (arriving) site.write(site.release() + "release.sfv", "");
    site.upload("a.r01", kNine);
    // Runs when the check takes the release. The check then looks for the SFV again and finds it
    // whole.
    site.race.whileHolding = [&] { site.putSfv("release.sfv", "a.r01 CBF43926\r\n"); };
    EXPECT_FALSE(check(site));
    EXPECT_TRUE(site.exists(site.release() + "a.r01"));
    EXPECT_FALSE(site.exists(site.release() + "a.r01-not_tested"));
    EXPECT_EQ(site.reply(), " > a.r01 accepted...\r\n > release.sfv loaded...\r\n > CRC check... file is GOOD...\r\n\r\n");
    // The upload took the good path: no uncheckedMessage, no waiting name, and a count of 1.
    EXPECT_EQ(site.race.calls, (std::vector<std::string>{"skipIfComplete", "delIncompleteiSOTag", "updateSfvTags 1"}));
  }
}

TEST(IsoCheckWithoutSfv, G6LinesHaveNoSpeedAndNoReply) {
  SfvCheckSite site;
  site.context.config.raidenFTPd = false;
  site.context.uploadSpeed = "100";
  site.upload("a.r00", "12345");
  check(site);
  // Without RaidenFTPd the record has four fields, and the speed of "100" appears nowhere.
  EXPECT_EQ(site.record(), "alice|a.r00|5|Racers\r\n");
  EXPECT_EQ(site.reply(), "");
  EXPECT_EQ(site.announced(), "DemoSite .:UPDATE:. -" + B + "ISO" + B + "- " + B + "Some.Release-GRP" + B +
                                  " [Expecting " + B + "??" + B + "F, SFV is missing]  Uploaded by " + B + "alice" + B +
                                  "/Racers\r\n");
}

TEST(IsoCheckWithEmptySfv, UploadsWaitUnrecorded) {
  SfvCheckSite site;
  site.putSfv("release.sfv", "");
  site.upload("a.r00", "12345");
  check(site);
  EXPECT_TRUE(site.exists(site.release() + "a.r00-not_tested"));
  // An empty SFV leaves the upload out of the upload record.
  EXPECT_FALSE(site.exists("check/Some.Release-GRP.crc"));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  EXPECT_EQ(site.reply(), " > a.r00 accepted...\r\n\r\n");
  // Only the empty verdict reaches the race side.
  EXPECT_EQ(site.race.calls, std::vector<std::string>{"skipIfComplete"});

  site.upload("a.r00", "again");
  check(site);
  // A waiting name already exists, so the repeat is removed and the first copy kept.
  EXPECT_FALSE(site.exists(site.release() + "a.r00"));
  EXPECT_EQ(site.read(site.release() + "a.r00-not_tested"), "12345");
}

struct VerdictCase {
  const char* name;
  std::string sfv;            // the release's SFV
  std::string bytes;          // of the upload a.r01
  std::string serverCrc;      // empty: none sent
  bool deleteBadFiles;
  std::string twinBytes;      // a.r01-bad before the run, when not empty
  std::string reply;          // after " > a.r01 accepted..." and the SFV line
  std::vector<std::string> calls;
  std::string left;           // what a.r01 is after the run: "a.r01", "a.r01-bad" or "" (gone)
  std::string leftBytes;
  bool announcedBad;
  std::string aliceCredits;
};

// Of these entries only a.r00 and a.r01 count toward sfvCount: the comment line, cover.jpg and the
// later A.R00 do not. Each case expects a count of 2.
const std::string kListing = "; cksfv\r\na.r00 11111111\r\na.r01 CBF43926\r\ncover.jpg 22222222\r\nA.R00 33333333\r\n";
// The last call carries the count of racing files from compareWithSfv.
const std::vector<std::string> kRaced{"skipIfComplete", "delIncompleteiSOTag", "updateSfvTags 2"};

TEST(IsoCheckAgainstSfv, GoodBadOrNoVerdict) {
  const std::string bad = kMebibyte;  // its CRC is not CBF43926; one MiB at ratio 1:3 costs 3.00
  // A bad upload costs alice 3.00 (2500.00 down to 2497.00), unless the larger twin stays and the
  // upload goes.
  const std::vector<VerdictCase> cases{
      {"own check, good", kListing, kNine, "", false, "", " > CRC check... file is GOOD...\r\n\r\n", kRaced, "a.r01", kNine,
       false, "2500.00"},
      {"server CRC in other letter case, good", kListing, "whatever", "cbf43926", false, "",
       " > on the fly CRC check... file is GOOD...\r\n\r\n", kRaced, "a.r01", "whatever", false, "2500.00"},
      {"server CRC differs, bad, renamed", kListing, bad, "CBF43927", false, "",
       " > on the fly CRC check... file is BAD... renaming...\r\n\r\n", {}, "a.r01-bad", bad, true, "2497.00"},
      {"own check, bad, deleted", kListing, bad, "", true, "", " > CRC check... file is BAD... deleting...\r\n\r\n", {}, "",
       "", true, "2497.00"},
      {"bad, larger than its twin: replaces it", kListing, bad, "", false, "small",
       " > CRC check... file is BAD... renaming...\r\n\r\n", {}, "a.r01-bad", bad, true, "2497.00"},
      {"bad, not larger than its twin: goes", kListing, "tiny", "", false, "longer twin",
       " > CRC check... file is BAD... renaming...\r\n\r\n", {}, "a.r01-bad", "longer twin", true, "2500.00"},
      {"not listed: empty reply, no race", "a.r00 11111111\r\na.r02 22222222\r\n", kNine, "", false, "", "\r\n", {"skipIfComplete"}, "a.r01",
       kNine, false, "2500.00"},
      {"a name holding the upload's name is another file", "xa.r01 11111111\r\na.r01 CBF43926\r\n", kNine, "", false, "",
       " > CRC check... file is GOOD...\r\n\r\n",
       {"skipIfComplete", "delIncompleteiSOTag", "updateSfvTags 2"}, "a.r01", kNine, false, "2500.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfvCheckSite site;
    site.putSfv("release.sfv", c.sfv);
    // The placeholder exists before each run, so the check below can tell whether the verdict
    // removed it.
    site.write(site.release() + "a.r01-missing", "");
    if (!c.twinBytes.empty()) site.write(site.release() + "a.r01-bad", c.twinBytes);
    site.context.config.deleteBadFiles = c.deleteBadFiles;
    site.context.serverCrc = c.serverCrc;
    site.context.hasServerCrc = !c.serverCrc.empty();
    site.upload("a.r01", c.bytes);
    // No case ends the run, even where the bad upload is deleted.
    EXPECT_FALSE(check(site));

    EXPECT_EQ(site.reply(), " > a.r01 accepted...\r\n > release.sfv loaded...\r\n" + c.reply);
    EXPECT_EQ(site.race.calls, c.calls);
    // At most one of the two names remains, and it is the one the case names.
    for (const char* name : {"a.r01", "a.r01-bad"}) {
      EXPECT_EQ(site.exists(site.release() + name), c.left == name) << name;
    }
    if (!c.left.empty()) {
      EXPECT_EQ(site.read(site.release() + c.left), c.leftBytes);
    }
    // Only a good file takes the place of its placeholder.
    EXPECT_EQ(site.exists(site.release() + "a.r01-missing"), c.calls != kRaced);
    std::string badLine = "DemoSite -" + B + "ISO" + B + "- Bad file detected: " + B + " a.r01" + B + " in " + B +
                          "Some.Release-GRP" + B + " Uploaded by " + B + "alice" + B + "/Racers\r\n";
    EXPECT_EQ(site.announced(), c.announcedBad ? badLine : "");
    EXPECT_EQ(site.credits("alice"), c.aliceCredits);
    // The count is taken from the SFV whether the upload is good, bad or not listed.
    EXPECT_EQ(site.context.sfvCount, 2);
  }
}

// A rename that fails (a name of 255 bytes has no room for a suffix; a folder holds the "-bad" name)
// is never reported as done: the upload is deleted, the reply says so, and an untested file is never
// recorded.
TEST(IsoCheckRenames, AFailedRenameDeletesTheUploadAndSaysSo) {
  // 251 + 4 gives a 255-byte name.
  const std::string longName = std::string(251, 'a') + ".r01";
  struct Case {
    const char* name;
    std::string upload;
    std::string sfv;  // none when empty; "empty" for an empty SFV
    bool folderAsTwin;
    std::string reply;  // after the " accepted..." line
    bool announcedBad;
  };
  const std::vector<Case> cases{
      {"no SFV: no room for -not_tested", longName, "", false,
       " > CRC check skipped (no SFV)... file could not be renamed... deleting...\r\n\r\n", false},
      {"empty SFV: no room for -not_tested", longName, "empty", false, " > file could not be renamed... deleting...\r\n\r\n",
       false},
      {"bad: no room for -bad", longName, longName + " 11111111\r\n", false,
       " > release.sfv loaded...\r\n > CRC check... file is BAD... deleting...\r\n\r\n", true},
      {"bad: a folder holds the -bad name", "a.r01", "a.r01 11111111\r\n", true,
       " > release.sfv loaded...\r\n > CRC check... file is BAD... deleting...\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfvCheckSite site;
    if (!c.sfv.empty()) site.putSfv("release.sfv", c.sfv == "empty" ? "" : c.sfv);
    // A file inside the folder keeps it from being empty.
    if (c.folderAsTwin) site.makeFolder(site.release() + c.upload + "-bad/inside");
    site.upload(c.upload, "bytes");
    check(site);
    // In every case the upload is gone instead of kept under a failed new name.
    EXPECT_FALSE(site.exists(site.release() + c.upload));
    EXPECT_EQ(site.reply(), " > " + c.upload + " accepted...\r\n" + c.reply);
    EXPECT_FALSE(site.exists("check/Some.Release-GRP.crc")) << "an untested file is never recorded";
    // The no-SFV case ends the run before its UPDATE line is announced.
    EXPECT_EQ(site.announced().find("UPDATE"), std::string::npos);
    EXPECT_EQ(site.announced().find("Bad file") != std::string::npos, c.announcedBad);
  }
}

TEST(IsoCheckAgainstSfv, AFileOurCheckCannotReadGetsNoVerdict) {
  SfvCheckSite site;
  site.putSfv("release.sfv", kListing);
  site.upload("a.r01", kNine);
  site.makeFolder(site.release() + "a.r01-unreadable");
  // A folder gives the CRC check nothing to read, so the verdict is Unchecked.
  site.context.filePath = site.path(site.release() + "a.r01-unreadable");  // a folder has no CRC
  check(site);
  // An Unchecked verdict writes no further reply, not even the empty line.
  EXPECT_EQ(site.reply(), " > a.r01 accepted...\r\n > release.sfv loaded...\r\n");
  // No race call, no rename and no lost credits: the file is neither accepted nor punished.
  EXPECT_TRUE(site.race.calls.empty());
  EXPECT_TRUE(site.exists(site.release() + "a.r01-unreadable"));
  EXPECT_FALSE(site.exists(site.release() + "a.r01-bad"));
  EXPECT_EQ(site.credits("alice"), "2500.00");
}

TEST(IsoCheckAgainstSfv, TheLastSfvOfTheListingCounts) {
  SfvCheckSite site;
  // Two SFVs stand in the release. Only B.SFV is read, as the reply and its count of 1 show.
  site.putSfv("a.sfv", "a.r01 00000000\r\n");
  site.putSfv("B.SFV", "a.r01 CBF43926\r\n");
  site.upload("a.r01", kNine);
  check(site);
  EXPECT_EQ(site.reply(), " > a.r01 accepted...\r\n > B.SFV loaded...\r\n > CRC check... file is GOOD...\r\n\r\n");
  EXPECT_EQ(site.race.calls.back(), "updateSfvTags 1");
}

TEST(IsoCheckRoads, IgnoredExtensionsAndCompleteReleases) {
  SfvCheckSite site;
  site.upload("cover.jpg", "image");
  check(site);
  // cover.jpg's extension is in noCRC, so it is accepted without a CRC check and without reaching
  // the race side.
  EXPECT_EQ(site.reply(), " > cover.jpg accepted...\r\n > CRC check skipped (extension ignored)...\r\n\r\n");
  EXPECT_TRUE(site.race.calls.empty());

  // A good file of a release already complete reaches no tagger.
  SfvCheckSite complete;
  // Here skipIfComplete ends the run, so check returns true and no tagger is called.
  complete.race.releaseComplete = true;
  complete.putSfv("release.sfv", "a.r01 CBF43926\r\n");
  complete.upload("a.r01", kNine);
  EXPECT_TRUE(check(complete));
  EXPECT_EQ(complete.race.calls, std::vector<std::string>{"skipIfComplete"});

  // Without a race side the check still answers.
  SfvCheckSite alone;
  // Without a race side, callRace does nothing and the check still replies.
  alone.context.services.race = nullptr;
  alone.putSfv("release.sfv", "a.r01 CBF43926\r\n");
  alone.upload("a.r01", kNine);
  check(alone);
  EXPECT_EQ(alone.reply(), " > a.r01 accepted...\r\n > release.sfv loaded...\r\n > CRC check... file is GOOD...\r\n\r\n");
}

TEST(IsoCheckRoads, NfoUploadsRefreshTheReleaseMessages) {
  struct Call {
    std::string name, folder;  // folder below the release
  };
  struct Case {
    const char* name;
    std::string upload, fileExt;
    bool releaseMessage;
    std::vector<Call> calls;
    std::string reply;
  };
  const std::vector<Case> cases{
      {"no .message: new one, then the subfolders that have one", "x.nfo", ".NFO", false,
       {{"nfoMessage ", ""}, {"addNFOInfo own ", "CD1/"}}, " > x.nfo accepted...\r\n"},
      {".message there: excerpt refreshed", "x.nfo", ".NFO", true, {{"addNFOInfo ", ""}}, " > x.nfo accepted...\r\n"},
      {"named in NFOList", "IMDB.nfo", ".NFO", false, {}, ""},
      {"lower-case extension as passed", "x.nfo", ".nfo", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfvCheckSite site;
    site.makeFolder(site.release() + "CD2");
    site.write(site.release() + "CD1/.message", "race");
    if (c.releaseMessage) site.write(site.release() + ".message", "race");
    site.upload(c.upload, "nfo text");
    site.context.fileExt = c.fileExt;
    check(site);
    std::vector<std::string> expected;
    for (const auto& call : c.calls) expected.push_back(call.name + site.path(site.release() + call.folder));
    EXPECT_EQ(site.race.calls, expected);
    // noCRC lists .nfo: nothing is answered after the NFO step.
    EXPECT_EQ(site.reply(), c.reply);
    // The loop over subfolders changed dirPath, and RestoreOnExit puts it back.
    EXPECT_EQ(site.context.dirPath, site.path(site.release()));
  }
}

TEST(IsoCheckRoads, AnSfvUploadIsProcessedThenIgnored) {
  SfvCheckSite site;
  site.upload("release.sfv", "a.r00 11111111\r\n");
  check(site);
  // Being in noCRC, the SFV gets no check of its own against an SFV after processSFV has run.
  EXPECT_EQ(site.reply(), " > release.sfv accepted...\r\n > processing SFV file... waiting 1 file...\r\n\r\n");
  EXPECT_EQ(site.race.calls,
            (std::vector<std::string>{"skipIfComplete", "delIncompleteiSOTag", "updateSfvTags 1", "sfvMessage"}));
  // processSFV creates a placeholder for a listed file that has not arrived.
  EXPECT_TRUE(site.exists(site.release() + "a.r00-missing"));
}

}  // namespace
