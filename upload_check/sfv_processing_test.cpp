/*
 * Tests how an SFV's arrival is handled and how files waiting for an SFV are tested, on a scratch
 * site from SfvCheckSite. After each run the test reads back the site's reply, announce text,
 * upload record, credits and race call log. Each test first writes the release's files, the upload
 * record (check/Some.Release-GRP.crc) and the config. It then runs processSFV (through processSfv)
 * or testFilesWaitingForSfv, so each expectation reads the state that run left behind. A site
 * opens in the ISO section unless another section is named.
 */
#include "upload_check/sfv_processing.h"

#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsite::SfvCheckSite;

const std::string B(1, '\x02');  // IRC bold
const std::string kNine = "123456789";  // CRC-32 CBF43926

// The SFV goes into the release as the run's own upload before the call, so processSFV reads the
// text just written; a test that runs it twice uploads again first.
void processSfv(SfvCheckSite& site, const std::string& name, const std::string& text) {
  site.upload(name, text);
  brenvik::processSFV(site.context);
}

// The empty SFV is deleted with the bot on or off; only the announce line depends on allowSiteBot,
// and neither case gives a reply line or a race call.
TEST(ProcessSfv, AnEmptySfvIsAnnouncedAndDeleted) {
  for (bool allowSiteBot : {true, false}) {
    SCOPED_TRACE(allowSiteBot ? "bot on" : "bot off");
    SfvCheckSite site;
    site.context.config.allowSiteBot = allowSiteBot;
    processSfv(site, "release.sfv", "");
    EXPECT_FALSE(site.exists(site.release() + "release.sfv"));
    EXPECT_EQ(site.announced(), allowSiteBot ? "DemoSite .:SFV:. -" + B + "ISO" + B + "- " + B + "Some.Release-GRP" + B +
                                                   " SFV file " + B + "release.sfv" + B + " uploaded by " + B + "alice" +
                                                   B + "/Racers is 0byte... deleting...\r\n"
                                             : "");
    EXPECT_EQ(site.reply(), "");
    EXPECT_TRUE(site.race.calls.empty());
  }
}

TEST(ProcessSfv, AbsentEntriesGetPlaceholdersAndAreCounted) {
  struct Case {
    const char* name;
    std::string sfv;
    std::vector<std::string> placeholders;
    std::string reply;
    int count;
  };
  // The cases show the matching rules. "xa.r00" is its own entry, not a.r00. "A.R00" repeats
  // "a.r00" in another case and is neither counted nor given a placeholder. An extension like .jpg
  // counts for nothing. The reply says "file" for both 0 and 1.
  const std::vector<Case> cases{
      {"three entries", "a.r00 11111111\r\na.r01 22222222\r\na.r02 33333333\r\n", {"a.r00", "a.r01", "a.r02"},
       " > processing SFV file... waiting 3 files...\r\n\r\n", 3},
      {"one entry", "a.rar 11111111\r\n", {"a.rar"}, " > processing SFV file... waiting 1 file...\r\n\r\n", 1},
      {"nothing listed", "; only a comment\r\n", {}, " > processing SFV file... waiting 0 file...\r\n\r\n", 0},
      {"an entry twice, another inside a longer name", "xa.r00 11111111\r\na.r00 22222222\r\nA.R00 33333333\r\n",
       {"xa.r00", "a.r00"}, " > processing SFV file... waiting 2 files...\r\n\r\n", 2},
      {"noCRC extension text: neither placeholder nor count", "a.r00 11111111\r\ncover.jpg 22222222\r\n", {"a.r00"},
       " > processing SFV file... waiting 1 file...\r\n\r\n", 1},
      {"names holding two dots are files like any other", "x..r01 11111111\r\nSome..Rel.r02 22222222\r\n",
       {"x..r01", "Some..Rel.r02"}, " > processing SFV file... waiting 2 files...\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfvCheckSite site;
    processSfv(site, "release.sfv", c.sfv);
    for (const auto& name : c.placeholders) {
      EXPECT_TRUE(site.exists(site.release() + name + "-missing")) << name;
      EXPECT_EQ(site.read(site.release() + name + "-missing"), "");
    }
    // Checked in every case, not only where those entries appear, so no case may create either
    // name.
    EXPECT_FALSE(site.exists(site.release() + "A.R00-missing"));
    EXPECT_FALSE(site.exists(site.release() + "cover.jpg-missing"));
    EXPECT_EQ(site.reply(), c.reply);
    EXPECT_EQ(site.context.sfvCount, c.count);
    // The tagger is told in the same order whatever the count, even with no entry counted.
    EXPECT_EQ(site.race.calls, (std::vector<std::string>{"delIncompleteiSOTag", "updateSfvTags " + std::to_string(c.count),
                                                         "sfvMessage"}));
  }
}

// A file already under its entry name gets no placeholder; only the absent a.r01 gets one.
TEST(ProcessSfv, AFileAlreadyThereGetsNoPlaceholder) {
  SfvCheckSite site;
  site.write(site.release() + "a.r00", kNine);
  processSfv(site, "release.sfv", "a.r00 CBF43926\r\na.r01 11111111\r\n");
  EXPECT_FALSE(site.exists(site.release() + "a.r00-missing"));
  EXPECT_TRUE(site.exists(site.release() + "a.r01-missing"));
}

// Two files waited for the SFV: alice's a.r00 (good) and bob's a.r01 (bad), both recorded, each line
// with its file's size.
const std::string kWaitingSfv = "a.r00 CBF43926\r\na.r01 CBF43926\r\na.r02 33333333\r\n";
// Each line's size field (9 and 1048576) equals its waiting file's byte count, so both lines are
// the files' own lines that isOwnWaitingFile looks for.
const std::string kWaitingRecord = "alice|a.r00|9|Racers|812|1:3\r\nbob|a.r01|1048576|Crew|700|1:3\r\n";

// a.r00 holds the bytes whose CRC-32 is CBF43926, as its SFV entry says; a.r01 holds one MiB of
// 'n', which the tests expect to fail that same CRC.
std::unique_ptr<SfvCheckSite> siteWithWaitingFiles(const std::string& record) {
  auto site = std::make_unique<SfvCheckSite>();
  site->write(site->release() + "a.r00-not_tested", kNine);
  site->write(site->release() + "a.r01-not_tested", std::string(1048576, 'n'));  // not what the SFV says
  site->write("check/Some.Release-GRP.crc", record);
  return site;
}

// Renamed or deleted, the bad file leaves the same record, credits and announcement; only the
// "-bad" copy and the reply's last word differ.
TEST(WaitingFiles, GoodOnesComeBackBadOnesLoseTheirRecordAndCredits) {
  for (bool deleteBadFiles : {false, true}) {
    SCOPED_TRACE(deleteBadFiles ? "bad files deleted" : "bad files renamed");
    auto owned = siteWithWaitingFiles(kWaitingRecord + "\r\n");  // the blank line goes too
    SfvCheckSite& site = *owned;
    site.context.config.deleteBadFiles = deleteBadFiles;
    processSfv(site, "release.sfv", kWaitingSfv);

    // All three entries are counted, the two that waited included, and the test lines come after
    // the heading.
    EXPECT_EQ(site.reply(), std::string(" > processing SFV file... waiting 3 files...\r\n") +
                                 "   CRC check: a.r00, file is GOOD...\r\n" + "   CRC check: a.r01, file is BAD... " +
                                 (deleteBadFiles ? "deleting..." : "renaming...") + "\r\n\r\n");
    EXPECT_EQ(site.read(site.release() + "a.r00"), kNine);
    EXPECT_FALSE(site.exists(site.release() + "a.r00-not_tested"));
    EXPECT_FALSE(site.exists(site.release() + "a.r01-not_tested"));
    EXPECT_EQ(site.exists(site.release() + "a.r01-bad"), !deleteBadFiles);
    // The bad one's entry is missing now, as an absent one's is.
    EXPECT_EQ(site.read(site.release() + "a.r01-missing"), "");
    EXPECT_TRUE(site.exists(site.release() + "a.r02-missing"));
    // Only the bad file's line is taken out; the record's trailing blank line goes with it.
    EXPECT_EQ(site.record(), "alice|a.r00|9|Racers|812|1:3\r\n");
    // The bad file's uploader falls from 120.50 (the value left when nothing is tested, as in
    // AFileOurCheckCannotReadKeepsWaiting) to 117.50, while the good file's uploader keeps
    // 2500.00.
    EXPECT_EQ(site.credits("bob"), "117.50");
    EXPECT_EQ(site.credits("alice"), "2500.00");
    EXPECT_EQ(site.announced(), " Bad file detected: " + B + " a.r01" + B + " in " + B + "Some.Release-GRP" + B +
                                     " Uploaded by " + B + "bob" + B + "/Crew\r\n");
    EXPECT_EQ(site.race.calls,
              (std::vector<std::string>{"delIncompleteiSOTag", "updateSfvTags 3", "sfvMessage"}));
  }
}

// Another upload's check that finds the SFV before the SFV's own check has tested the waiting files
// tests them as that check would, with its test lines in the reply; its own count and SFV line stay
// its upload's, no placeholder is made and no race runs from here. Where nothing waits, nothing happens.
TEST(WaitingFiles, AnotherUploadsCheckThatFindsTheSfvFirstTestsThem) {
  // The checked upload is a.r02, and the context already holds its own SFV line as if its check
  // had read it, so the call must leave those fields alone.
  auto owned = siteWithWaitingFiles(kWaitingRecord);
  SfvCheckSite& site = *owned;
  site.write(site.release() + "release.sfv", kWaitingSfv);
  site.upload("a.r02", "the checked upload");
  site.context.sfvCount = 3;
  site.context.sfvEntryName = "a.r02";
  site.context.sfvEntryCrc = "33333333";
  brenvik::testFilesWaitingForSfv(site.context, site.path(site.release() + "release.sfv"));

  // Only test lines: the "processing SFV file" heading belongs to the SFV's own check.
  EXPECT_EQ(site.reply(), "   CRC check: a.r00, file is GOOD...\r\n   CRC check: a.r01, file is BAD... renaming...\r\n");
  EXPECT_EQ(site.read(site.release() + "a.r00"), kNine);
  EXPECT_FALSE(site.exists(site.release() + "a.r00-not_tested"));
  EXPECT_FALSE(site.exists(site.release() + "a.r01-not_tested"));
  EXPECT_TRUE(site.exists(site.release() + "a.r01-bad"));
  EXPECT_EQ(site.record(), "alice|a.r00|9|Racers|812|1:3\r\n");
  EXPECT_EQ(site.credits("bob"), "117.50");
  // Count and entry fields are still a.r02's own.
  EXPECT_EQ(site.context.sfvCount, 3);
  EXPECT_EQ(site.context.sfvEntryName, "a.r02");
  EXPECT_EQ(site.context.sfvEntryCrc, "33333333");
  // No placeholder for the bad file here, unlike processSFV, which leaves "a.r01-missing".
  EXPECT_FALSE(site.exists(site.release() + "a.r01-missing"));
  EXPECT_TRUE(site.race.calls.empty());

  // A second call finds no file waiting, so reply, announcement and credits stay as they were:
  // nothing is tested twice and no credits are taken back again.
  const std::string reply = site.reply(), announced = site.announced();
  brenvik::testFilesWaitingForSfv(site.context, site.path(site.release() + "release.sfv"));
  EXPECT_EQ(site.reply(), reply);
  EXPECT_EQ(site.announced(), announced);
  EXPECT_EQ(site.credits("bob"), "117.50");
}

// With a server CRC on hand the test lines read "on the fly CRC check"; whether the record's
// seventh field or the file's bytes decide depends on the record lines below.
TEST(WaitingFiles, TheServersCrcInTheRecordDecides) {
  struct Case {
    const char* name;
    std::string record;
    std::string reply;  // the test lines
    bool r00Good, r01Good;
  };
  // The bytes say a.r00 good and a.r01 bad; the record's seventh field says the opposite.
  const std::string opposite = "alice|a.r00|9|Racers|812|1:3|00000000\r\nbob|a.r01|1048576|Crew|700|1:3|cbf43926\r\n";
  const std::vector<Case> cases{
      {"seven fields: the record decides", opposite,
       "   on the fly CRC check: a.r00, file is BAD... renaming...\r\n   on the fly CRC check: a.r01, file is GOOD...", false,
       true},
      {"a line of six fields first: our own check decides",
       "carol|z.r09|1|Crew|700|1:3\r\n" + opposite,
       "   on the fly CRC check: a.r00, file is GOOD...\r\n   on the fly CRC check: a.r01, file is BAD... renaming...", true,
       false},
      // No check of ours made them wait: whoever put them there, nothing is tested.
      {"no line for the files: they are not tested", "carol|z.r09|1|Crew|700|1:3|00000000\r\n", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = siteWithWaitingFiles(c.record);
    SfvCheckSite& site = *owned;
    site.context.hasServerCrc = true;
    site.context.serverCrc = "0A1B2C3D";  // the SFV's own CRC, which nobody compares
    processSfv(site, "release.sfv", kWaitingSfv);
    // A case with no test lines adds nothing, not even a line end, before the closing blank line.
    const std::string testLines = c.reply.empty() ? "" : c.reply + "\r\n";
    EXPECT_EQ(site.reply(), " > processing SFV file... waiting 3 files...\r\n" + testLines + "\r\n");
    EXPECT_EQ(site.exists(site.release() + "a.r00"), c.r00Good);
    EXPECT_EQ(site.exists(site.release() + "a.r01"), c.r01Good);
  }
}

// A folder under a waiting name cannot be tested. It keeps waiting, and its uploader's record
// line, credits (120.50) and announcement are untouched; a.r00 still tests good.
TEST(WaitingFiles, AFileOurCheckCannotReadKeepsWaiting) {
  auto owned = siteWithWaitingFiles(kWaitingRecord);
  SfvCheckSite& site = *owned;
  std::filesystem::remove(site.path(site.release() + "a.r01-not_tested"));
  site.makeFolder(site.release() + "a.r01-not_tested");  // a folder has no CRC
  processSfv(site, "release.sfv", kWaitingSfv);
  EXPECT_EQ(site.reply(), " > processing SFV file... waiting 3 files...\r\n   CRC check: a.r00, file is GOOD...\r\n\r\n");
  EXPECT_TRUE(site.exists(site.release() + "a.r01-not_tested"));
  EXPECT_FALSE(site.exists(site.release() + "a.r01-bad"));
  EXPECT_EQ(site.record(), kWaitingRecord);
  EXPECT_EQ(site.credits("bob"), "120.50");
  EXPECT_EQ(site.announced(), "");
}

// A file of the name under its own name counts, not the one waiting beside it (that one is tested
// no more); an earlier "-bad" copy is never replaced.
TEST(WaitingFiles, AMoveNeverReplacesAFileThatAppearedMeanwhile) {
  // A new upload already sits under a.r00's own name and an earlier copy under a.r01's "-bad"
  // name, so neither move has a free target.
  auto owned = siteWithWaitingFiles(kWaitingRecord);
  SfvCheckSite& site = *owned;
  site.write(site.release() + "a.r00", "a new upload");
  site.write(site.release() + "a.r01-bad", "an earlier bad copy");
  processSfv(site, "release.sfv", kWaitingSfv);
  EXPECT_EQ(site.read(site.release() + "a.r00"), "a new upload");
  EXPECT_EQ(site.read(site.release() + "a.r00-not_tested"), kNine);
  EXPECT_EQ(site.read(site.release() + "a.r01-bad"), "an earlier bad copy");
  EXPECT_TRUE(site.exists(site.release() + "a.r01-not_tested"));
  // The refused move of the bad file is logged once as processSFV_4; a.r00 is not tested, so
  // nothing is logged for it.
  EXPECT_EQ(site.errorIds(), (std::vector<std::string>{"processSFV_4"}));
  // The bad one's line goes, and its credits with it; the new a.r00's line stays.
  EXPECT_EQ(site.credits("bob"), "117.50");
  EXPECT_EQ(site.record(), "alice|a.r00|9|Racers|812|1:3\r\n");
  // The reply says what became of the file tested.
  EXPECT_EQ(site.reply(), " > processing SFV file... waiting 3 files...\r\n"
                          "   CRC check: a.r01, file is BAD... could not be renamed, still waiting...\r\n\r\n");
}

// Entries reaching up, into a subfolder or to an absolute path count as nothing. The other
// release's waiting file keeps its name and bytes, and gets no "-missing" or "-bad" name beside
// it.
TEST(ProcessSfv, EntriesThatAreNoFileOfTheReleaseAreNeverUsedAsPaths) {
  SfvCheckSite site;
  site.write("ftp/iso/outside.r00-not_tested", "a file of another release");
  processSfv(site, "release.sfv", "../outside.r00 11111111\r\nsub/a.r00 22222222\r\n/tmp/a.r01 33333333\r\n");
  EXPECT_EQ(site.read("ftp/iso/outside.r00-not_tested"), "a file of another release");
  EXPECT_FALSE(site.exists("ftp/iso/outside.r00-missing"));
  EXPECT_FALSE(site.exists("ftp/iso/outside.r00-bad"));
  EXPECT_EQ(site.reply(), " > processing SFV file... waiting 0 file...\r\n\r\n");
}

TEST(ProcessSfv, AnMp3ReleaseGetsItsPlaylistOnce) {
  // MP3 section with playlists allowed. Only 02-track.mp3 waited, and its record line makes it
  // testable.
  SfvCheckSite site("MP3");
  site.context.config.allowAutoM3u = true;
  site.write(site.release() + "02-track.mp3-not_tested", kNine);
  site.write("check/Some.Release-GRP.crc", "alice|02-track.mp3|9|Racers|812|1:3\r\n");
  const std::string sfv = "01-track.mp3 11111111\r\n02-track.mp3 CBF43926\r\n01-track.mp3 11111111\r\ncover.jpg 22222222\r\n"
                          "03-track.mp3 33333333\r\n";
  processSfv(site, "album.sfv", sfv);
  // The playlist lists each .mp3 entry once, in SFV order. The repeated 01-track.mp3 and cover.jpg
  // are left out, which is also why the reply counts 3 files.
  EXPECT_EQ(site.read(site.release() + "album.m3u"), "01-track.mp3\r\n02-track.mp3\r\n03-track.mp3\r\n");
  EXPECT_EQ(site.reply(), " > processing SFV file... waiting 3 files...\r\n   CRC check: 02-track.mp3, file is GOOD...\r\n"
                          " > generating .m3u file...\r\n\r\n");

  std::filesystem::remove(site.path("Output/ask-onFileUploaded.7"));
  // A second SFV run in the same release finds the playlist and leaves it unchanged, with no
  // "generating" line in the reply.
  processSfv(site, "album.sfv", "99-other.mp3 44444444\r\n");
  EXPECT_EQ(site.read(site.release() + "album.m3u"), "01-track.mp3\r\n02-track.mp3\r\n03-track.mp3\r\n");
  EXPECT_EQ(site.reply(), " > processing SFV file... waiting 1 file...\r\n\r\n");

  // ISO releases get none.
  SfvCheckSite iso;
  iso.context.config.allowAutoM3u = true;
  processSfv(iso, "album.sfv", sfv);
  EXPECT_FALSE(iso.exists(iso.release() + "album.m3u"));
}

TEST(ProcessSfv, TheSiteNfoIsCopiedAndStamped) {
  SfvCheckSite site;
  // The template is the configured NFO name with "_" appended, read from script/.
  site.context.config.AllowSiteNFO = true;
  site.context.config.SiteNFO = "site.nfo";
  site.write("script/site.nfo_", "the site's own NFO");
  processSfv(site, "release.sfv", "a.r00 11111111\r\n");
  std::string nfo = site.read(site.release() + "site.nfo");
  // rfind at position 0 tests a prefix: the template's text, then the stamp's two empty lines and
  // its label.
  EXPECT_EQ(nfo.rfind("the site's own NFO\r\n\r\n    uPLoADED: ", 0), 0u) << nfo;
  // The last 11 characters are " by alice\r\n" (a space, 2 letters, a space, 5 letters, CR LF);
  // the date and time between are not compared.
  EXPECT_EQ(nfo.substr(nfo.size() - 11), " by alice\r\n");
  // The template keeps its text and no error id is logged.
  EXPECT_EQ(site.read("script/site.nfo_"), "the site's own NFO");
  EXPECT_TRUE(site.errorIds().empty());
}

TEST(ProcessSfv, TaggingDependsOnTheUploadRecord) {
  struct Case {
    const char* name;
    bool recordExists;
    std::string record;
    bool siteNfoTemplate;
    std::vector<std::string> calls;
    std::vector<std::string> errorIds;
  };
  const std::vector<std::string> all{"delIncompleteiSOTag", "updateSfvTags 1", "sfvMessage"};
  // An empty record drops only delIncompleteiSOTag. A site NFO without a template is logged as
  // processSFV_5 only when the record has lines.
  const std::vector<Case> cases{
      {"no record", false, "", true, all, {}},
      {"empty record: tags only", true, "", true, {"updateSfvTags 1", "sfvMessage"}, {}},
      {"record with lines", true, "bob|b.r00|1|Crew|700|1:3\r\n", true, all, {}},
      {"record with lines, site NFO failed", true, "bob|b.r00|1|Crew|700|1:3\r\n", false, all, {"processSFV_5"}},
      {"no record, site NFO failed: nothing logged", false, "", false, all, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfvCheckSite site;
    site.context.config.AllowSiteNFO = true;
    site.context.config.SiteNFO = "site.nfo";
    if (c.siteNfoTemplate) site.write("script/site.nfo_", "nfo");
    if (c.recordExists) site.write("check/Some.Release-GRP.crc", c.record);
    processSfv(site, "release.sfv", "a.r00 11111111\r\n");
    EXPECT_EQ(site.race.calls, c.calls);
    EXPECT_EQ(site.errorIds(), c.errorIds);
  }
}

}  // namespace

namespace {

// What an SFV run writes into the release (placeholder, site NFO copy, playlist), tried where that
// name is a symbolic link out of the site: to a file (which must keep its bytes) or dangling (no file
// may appear where it points).
TEST(ProcessSfv, WritesInTheReleaseNeverGoThroughALink) {
  struct Case {
    const char* name;
    std::string section;
    std::string linkName;
    std::string sfvName;
  };
  const std::vector<Case> cases{
      {"missing placeholder", "iSO", "b.r01-missing", "release.sfv"},
      {"site NFO copy", "iSO", "site.nfo", "release.sfv"},
      {"playlist", "MP3", "album.m3u", "album.sfv"},
  };
  for (const auto& c : cases) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling link" : ", link to a file"));
      SfvCheckSite site(c.section);
      site.context.config.AllowSiteNFO = true;
      site.context.config.SiteNFO = "site.nfo";
      site.context.config.allowAutoM3u = true;
      site.write("script/site.nfo_", "the site's own NFO");
      site.makeFolder("outside");
      if (!dangling) site.write("outside/target", "not the site's");
      // The link sits in the release under the name the run writes and points out to
      // outside/target, which exists only in the non-dangling case.
      ASSERT_EQ(::symlink(site.path("outside/target").c_str(), site.path(site.release() + c.linkName).c_str()), 0);
      // b.r01 is absent and so needs b.r01-missing; b.mp3 gives the MP3 section's playlist an
      // entry.
      processSfv(site, c.sfvName, "b.r01 11111111\r\nb.mp3 22222222\r\n");
      // Nothing the run wrote reached outside/target: a dangling target is still absent and a real
      // one keeps its text.
      EXPECT_EQ(site.exists("outside/target"), !dangling);
      if (!dangling) {
        EXPECT_EQ(site.read("outside/target"), "not the site's");
      }
    }
  }
}

}  // namespace
