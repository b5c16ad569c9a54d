/*
 * Runs the four .message writers against a temporary site tree and compares the whole written text
 * with expected boxes built from row and valueRow. The fixture makes an ISO release folder, a
 * check folder for the caches and an Output folder for replies. Each test sets the excerpt and
 * missing-files switches, writes the cache, SFV or NFO files it needs, calls one writer, then
 * reads back the .message, the mode recorded for it and the reply file. excerpt() builds the
 * expected excerpt by running parseNFO on kNfo.
 */
#include "race/message_writers.h"

#include "race/nfo_excerpt.h"
#include "records/server_control.h"
#include "tests/support/golden_text.h"
#include "tests/support/temporary_folder.h"
#include "upload_check/text_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using testsite::row;
using testsite::valueRow;

const std::string kBlank = row(" |                                                                     |");
const std::string kRelease = row(" .--<<<  R E L E A S E  >>>--------------------------------------------.");
const std::string kMusic = row(" .--<<<  M U S I C  >>>------------------------------------------------.");
const std::string kRaceInfo = kBlank + row(" | Race Information                                                    |") +
                              row(" | ----------------                                                    |");
const std::string kStatus = row(" | Status  : INCOMPLETE - [0.0%]                                       |");
const std::string kUnknownFigures = row(" | #Files  : ?\?/?? files present                                       |") +
                                    row(" | Progress: [???]                                                     |") +
                                    row(" | RlsSize : ???                                                       |");
const std::string kUnknownSize = row(" | RlsSize : ???                                                       |");
// The head box's bottom, followed by the empty line every writer puts before the tables.
const std::string kHeadBottom = row(" `-------------------------------------------------[ Brenvik 2.1.944 ]-'") + "\r\n";
const std::string kMissingTitle = row(" | Missing/Unchecked Files                                             |") +
                                  row(" | -----------------------                                             |");
const std::string kNoSfv = row(" | Missing: [SFV file]                                                 |");
const std::string kNoNfo = row(" | Missing: [NFO file]                                                 |");
const std::string kNone = row(" | [none]                                                              |");
const std::string kUncheckedFirst = row(" | Unchecked: a.r00                                                    |");
// Written as the excerpt cache, it shows up in the message unchanged, so its position is easy to
// find.
const std::string kCache = row(" | cached excerpt                                                      |");

std::string emptyTable(const std::string& top) {
  return row(top) + row(" |  1 none               0F        0.0MB         0.0%          0.0KB/s |") +
         row(" | ------------------------------------------------------------------- |") +
         row(" |  1 Total              0F        0.0MB         0.0%          0.0KB/s |") +
         row(" `---------------------------------------------------------------------'");
}

// The racers and groups tables with their placeholder rows and an empty line between them.
const std::string kTables = emptyTable(" .--<<<  R A C E R S  >>>----------------------------------------------.") + "\r\n" +
                            emptyTable(" .--<<<  G R O U P S  >>>----------------------------------------------.");

// Its Release and Size lines match thePattern set in SetUp, so a scan finds this NFO. The NFO used
// in the test that leaves the message alone has no such line.
const std::string kNfo = "intro\r\nRelease: Some.Release\r\nSize: 1 GB\r\nend\r\n";
// The extracting notice as the reply file holds it after one announcement.
const std::string kExtracting = " > extracting info from NFO file...\r\n\r\n";

class MessageWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.makeFolder("ISO/Some.Release-GRP");
    site.makeFolder("check");
    site.makeFolder("Output");
    context.sectionKind = "iSO";
    // isoStart is the length of the section folder's path, so the name line shows
    // "Some.Release-GRP" with the trailing "/" removed.
    context.isoStart = static_cast<int>(site.path("ISO/").size());
    context.dirPath = site.path("ISO/Some.Release-GRP/");
    context.fileExt = ".r00";
    context.flatReleaseName = "Some.Release-GRP";
    context.config.tempCheck = site.path("check/");
    context.config.scriptPath = site.root();
    context.config.thePattern = "(Release|Size) *:";
    context.config.noCRC = ".nfo";
    // With raidenFTPd on, a writer that finds an NFO announces the extraction in the reply. Off,
    // the footer is written.
    context.config.raidenFTPd = true;
    context.config.msgFooter = "Footer of $FullName";
    context.config.FullName = "Full Site";
    // The reply file is this base plus requestId, "Output/ask-onFileUploaded.42", which reply()
    // reads.
    context.replyBase = site.path("Output/ask-onFileUploaded.");
    context.requestId = "42";
    context.askMode = true;
    context.userName = "alice";
    context.groupName = "Racers";
    // The server control records the mode set on each file, and mode() reads it back.
    context.services.serverControl = &server;
  }

  std::string message(const std::string& folder = "ISO/Some.Release-GRP/") const { return site.read(folder + ".message"); }
  std::string mode(const std::string& folder = "ISO/Some.Release-GRP/") const {
    auto entry = records::AclFileServerControl::entryOf(site.path(folder + ".message"));
    // "<unreadable>" only when there is no entry; an expected "" means an entry with an empty
    // mode.
    return entry ? entry->mode : "<unreadable>";
  }
  std::string reply() const { return site.read("Output/ask-onFileUploaded.42"); }
  void switches(bool extract, bool missing) {
    context.config.allowExtractNFOInfo = extract;
    context.config.AllowMissingFilesInMsg = missing;
  }
  // The excerpt block parseNFO makes of kNfo (its own tests check the block line by line).
  std::string excerpt() {
    // A separate state keeps the fixture's state untouched by this call.
    race::RaceState scratch;
    scratch.nfoText = kNfo;
    return race::parseNFO(context, scratch);
  }

  testsite::TemporaryFolder site{"writers"};
  records::AclFileServerControl server;
  brenvik::RunContext context;
  race::RaceState state;
};

TEST_F(MessageWritersTest, UncheckedMessageBeforeTheSfv) {
  switches(true, true);
  // The check cache lists a.r00 and a.r01 as uploaded. With no SFV both are Unchecked, and the SFV
  // and the NFO are both listed as Missing.
  site.write("check/Some.Release-GRP.crc", "alice|a.r00|100|Racers|250|1:3\r\nbob|a.r01|100|Other|300|1:3\r\n");
  state.nfoFound = true;  // the writer finds out itself: no cache, no NFO
  race::uncheckedMessage(context, state);
  EXPECT_FALSE(state.nfoFound);
  const std::string expected = "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus +
                               kUnknownFigures + kBlank + kMissingTitle + kNoSfv + kNoNfo +
                               kUncheckedFirst + row(" | Unchecked: a.r01                                                    |") + kBlank +
                               kHeadBottom + kTables + "\r\n";
  EXPECT_EQ(message(), expected);
  // "766" is the mode the writer gives the .message.
  EXPECT_EQ(mode(), "766");

  // With the excerpt cache in place the NFO counts as found and its excerpt shows.
  site.write("check/Some.Release-GRP.nfo", kCache);
  // Once the cache exists, the missing-NFO line is gone and the cached excerpt sits between the
  // blank line and the missing section.
  race::uncheckedMessage(context, state);
  EXPECT_TRUE(state.nfoFound);
  EXPECT_NE(message().find(kBlank + kCache + kMissingTitle + kNoSfv + kUncheckedFirst), std::string::npos);
}

TEST_F(MessageWritersTest, MusicSectionsUseTheMusicBox) {
  context.sectionKind = "MP3";
  // mp3Start also covers the "0102/" day folder, so the name line holds the release alone.
  context.mp3Start = static_cast<int>(site.path("MP3/0102/").size());
  context.dirPath = site.path("MP3/0102/Artist-Album-2026-GRP/");
  site.makeFolder("MP3/0102/Artist-Album-2026-GRP");
  // With both switches off there is no blank line, excerpt or missing section before the head
  // box's bottom.
  switches(false, false);
  race::uncheckedMessage(context, state);
  EXPECT_EQ(message("MP3/0102/Artist-Album-2026-GRP/"),
            "\r\n" + kMusic + kRaceInfo + valueRow(" | RlsName : ", "Artist-Album-2026-GRP") + kStatus + kUnknownFigures +
                kHeadBottom + kTables + "\r\n");
}

TEST_F(MessageWritersTest, SfvMessageWhenTheSfvArrives) {
  switches(true, true);
  // A count of 12 gives "0/12 files present" and a progress bar of 12 dashes.
  context.sfvCount = 12;
  // Left true, with the cache present, the NFO is not listed as Missing.
  state.nfoFound = true;  // as the race engine left it
  site.write("check/Some.Release-GRP.nfo", kCache);
  // The SFV lists a.r00 and a.r01, and the cache holds a.r00 only, so just a.r01 is Missing.
  site.write("ISO/Some.Release-GRP/some.sfv", "a.r00 11111111\r\na.r01 22222222\r\n");
  site.write("check/Some.Release-GRP.crc", "alice|a.r00|100|Racers|250|1:3\r\n");
  race::sfvMessage(context, state);
  EXPECT_EQ(message(), "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus +
                           valueRow(" | #Files  : ", "0/12 files present") +
                           valueRow(" | Progress: ", "[" + std::string(12, '-') + "]") + kUnknownSize + kBlank + kCache +
                           kMissingTitle + row(" | Missing: a.r01                                                      |") +
                           kBlank + kHeadBottom + kTables + "\r\n");

  // One entry, G6 mode with its footer, both switches off.
  switches(false, false);
  context.config.raidenFTPd = false;
  // A count of 1 takes the singular "#File" label and "[-]".
  context.sfvCount = 1;
  race::sfvMessage(context, state);
  EXPECT_EQ(message(), "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus +
                           valueRow(" | #File   : ", "0/1 file present") + valueRow(" | Progress: ", "[-]") +
                           kUnknownSize + kHeadBottom + kTables + "Footer of Full Site\r\n\r\n\r\n");

  // The race engine wrote the .message in this run: nothing is touched.
  context.sfvRaceDone = true;
  context.sfvCount = 5;
  race::sfvMessage(context, state);
  // The previous call's "0/1" text is still there, so the early return wrote nothing.
  EXPECT_NE(message().find("0/1 file present"), std::string::npos);
}

TEST_F(MessageWritersTest, NfoMessageForANewFolder) {
  // No NFO, both switches off: box top, title, name, bottom, footer.
  switches(false, false);
  context.config.raidenFTPd = false;
  race::nfoMessage(context, state);
  EXPECT_EQ(message(), "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kHeadBottom +
                           "Footer of Full Site\r\n\r\n\r\n");
  EXPECT_FALSE(context.nfoInfoAnnounced);
  // With no NFO nothing is announced, so no reply file is made.
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.42"));

  // An uploaded NFO: told once, excerpt cut afresh (a stale cache is not used).
  context.config.raidenFTPd = true;
  switches(true, false);
  context.fileExt = ".nfo";
  // A stale cache that must be ignored, since the excerpt is cut afresh from the uploaded NFO.
  site.write("check/Some.Release-GRP.nfo", kCache);
  site.write("ISO/Some.Release-GRP/some.nfo", kNfo);
  race::nfoMessage(context, state);
  EXPECT_EQ(reply(), kExtracting);
  EXPECT_TRUE(context.nfoInfoAnnounced);
  EXPECT_EQ(message(), "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kBlank +
                           excerpt() + kHeadBottom + "\r\n");
  EXPECT_EQ(mode(), "766");
}

// A .message as the placeholder writers leave it, with a chosen missing-files section.
std::string existingMessage(const std::string& missingSection) {
  // The layout the placeholder writers produce, with the missing section swapped in.
  return "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus + kUnknownFigures +
         kBlank + missingSection + kHeadBottom + kTables + "\r\n";
}

TEST_F(MessageWritersTest, AddNfoInfoPutsTheExcerptIntoAnExistingMessage) {
  switches(true, true);
  site.write("ISO/Some.Release-GRP/some.nfo", kNfo);
  const std::string unchecked = kUncheckedFirst;
  const std::string missingEntry = row(" | Missing: a.r01                                                      |");
  struct Case {
    const char* name;
    std::string before, after;  // the message text below the status line
  };
  const std::string head = "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus +
                           kUnknownFigures + kBlank;
  const std::string tail = kHeadBottom + kTables + "\r\n";
  // "EXCERPT" marks where the excerpt must land, replaced at comparison time. When the SFV line is
  // still listed, no "[none]" is added after the NFO line is removed. When the line after the
  // removed NFO line is neither Missing nor Unchecked, "[none]" takes its place. Without a missing
  // section, the excerpt goes right above the head box's bottom. An existing excerpt mark stops a
  // second excerpt.
  const std::vector<Case> cases = {
      {"before the missing section; the NFO line goes, the SFV line stays",
       kMissingTitle + kNoSfv + kNoNfo + unchecked + kBlank, "EXCERPT" + kMissingTitle + kNoSfv + unchecked + kBlank},
      {"the missing NFO was the only thing listed: [none]", kMissingTitle + kNoNfo + kBlank,
       "EXCERPT" + kMissingTitle + kNone + kBlank},
      {"other entries still missing: no [none]", kMissingTitle + kNoNfo + missingEntry + kBlank,
       "EXCERPT" + kMissingTitle + missingEntry + kBlank},
      {"no missing section: before the head box's bottom", "", "EXCERPT"},
      {"an excerpt already there stays the only one", excerpt() + kMissingTitle + kNoNfo + kBlank,
       excerpt() + kMissingTitle + kNone + kBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the .message afresh, so no case sees an earlier case's result.
    site.write("ISO/Some.Release-GRP/.message", head + c.before + tail);
    race::addNFOInfo(context, state);
    std::string expected = head + brenvik::replaceAll(c.after, "EXCERPT", excerpt()) + tail;
    EXPECT_EQ(message(), expected);
  }
  EXPECT_EQ(mode(), "766");
  std::string toldEachTime;
  // addNFOInfo never sets nfoInfoAnnounced, so every call adds one notice.
  for (std::size_t i = 0; i < cases.size(); ++i) toldEachTime += kExtracting;
  EXPECT_EQ(reply(), toldEachTime);
}

TEST_F(MessageWritersTest, AddNfoInfoLeavesAMessageAloneWithoutAMatchingNfo) {
  switches(true, true);
  const std::string before = existingMessage(kMissingTitle + kNoNfo + kBlank);
  site.write("ISO/Some.Release-GRP/.message", before);
  site.write("ISO/Some.Release-GRP/some.nfo", "no pattern in here\r\n");
  race::addNFOInfo(context, state);
  EXPECT_EQ(message(), before);
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.42"));
  // The NFO scan failed before any write, so no mode was recorded for the file.
  EXPECT_EQ(mode(), "");  // not even the access was set
}

TEST_F(MessageWritersTest, AddNfoInfoNeverCopiesALinkedFileIntoTheRelease) {
  testsite::WorkingFolder here(site.root());
  switches(true, true);
  site.write("outside", "secret of another file\r\n");
  // The .message is a link to a file outside the release.
  std::filesystem::create_symlink(site.path("outside"), site.path("ISO/Some.Release-GRP/.message"));
  site.write("ISO/Some.Release-GRP/some.nfo", kNfo);
  race::addNFOInfo(context, state);
  // Still a link, and the outside file is unchanged, so the target's text never went into the
  // release.
  EXPECT_TRUE(std::filesystem::is_symlink(site.path("ISO/Some.Release-GRP/.message"))) << "no .message made of its text";
  EXPECT_EQ(site.read("outside"), "secret of another file\r\n");
}

TEST_F(MessageWritersTest, AddNfoInfoFollowsTheExcerptSwitchAndTheAnnouncedFlag) {
  switches(false, true);
  context.nfoInfoAnnounced = true;
  site.write("ISO/Some.Release-GRP/some.nfo", kNfo);
  site.write("ISO/Some.Release-GRP/.message", existingMessage(kMissingTitle + kNoNfo + kBlank));
  race::addNFOInfo(context, state);
  // The excerpt switch is off, so no excerpt is added, but the missing-NFO line still becomes
  // "[none]".
  EXPECT_EQ(message(), existingMessage(kMissingTitle + kNone + kBlank));
  // nfoInfoAnnounced is already set, so the notice is not repeated.
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.42"));
}

TEST_F(MessageWritersTest, AddNfoInfoTargetsTheReleaseFolderOfAPartFolder) {
  switches(true, false);
  // CD1 is one of the part folders, so an NFO upload there targets the release folder's .message.
  context.config.multidir = "CD1 CD2";
  context.dirPath = site.path("ISO/Some.Release-GRP/CD1/");
  site.write("ISO/Some.Release-GRP/some.nfo", kNfo);
  const std::string plain = existingMessage("");
  site.write("ISO/Some.Release-GRP/.message", plain);
  site.write("ISO/Some.Release-GRP/CD1/.message", plain);
  site.write("ISO/Some.Release-GRP/Sample/.message", plain);

  race::addNFOInfo(context, state);  // from CD1: the release folder's .message
  const std::string withExcerpt = "\r\n" + kRelease + kRaceInfo + valueRow(" | RlsName : ", "Some.Release-GRP") + kStatus +
                                  kUnknownFigures + kBlank + excerpt() + kHeadBottom + kTables + "\r\n";
  EXPECT_EQ(message(), withExcerpt);
  // The part folder's own .message is not touched on this pass.
  EXPECT_EQ(message("ISO/Some.Release-GRP/CD1/"), plain);

  context.nfoInfoOwnFolder = true;  // the subfolder pass after a new release .message
  race::addNFOInfo(context, state);
  EXPECT_EQ(message("ISO/Some.Release-GRP/CD1/"), withExcerpt);

  context.dirPath = site.path("ISO/Some.Release-GRP/Sample/");  // its scan finds no NFO in it
  race::addNFOInfo(context, state);
  // The Sample folder's .message stays as written.
  EXPECT_EQ(message("ISO/Some.Release-GRP/Sample/"), plain);
}

}  // namespace
