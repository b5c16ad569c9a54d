/*
 * Drives the two .message steps, showsTrack and findReleaseTrack against a temporary site folder,
 * comparing what they build or write with golden rows. The fixture sets up an ISO release checked
 * in RaidenFTPD ask mode, with a stopwatch read from the fixture's `now` and race counts that
 * infoBlock() repeats. Tests that check the written .message run messageHeadStep (or fill
 * messageHead and messageBody by hand) before reportStep, because the report writes head, race
 * information and body in that order and only reads the two texts.
 */
#include "race/release_message.h"

#include "race/race_info.h"
#include "records/server_control.h"
#include "tests/support/golden_text.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsite::row;

const std::string kBlank = row(" |                                                                     |");
const std::string kRelease = row(" .--<<<  R E L E A S E  >>>--------------------------------------------.");
const std::string kMusic = row(" .--<<<  M U S I C  >>>------------------------------------------------.");
const std::string kBottom = row(" `-------------------------------------------------[ Brenvik 2.1.944 ]-'") + "\r\n";
// Written as check/Some.Release-GRP.nfo, the cached excerpt the head step is expected to copy into
// the body unchanged, right after the framed blank line.
const std::string kCache = row(" | cached excerpt                                                      |");

class ReleaseMessageTest : public ::testing::Test {
 protected:
  // RaidenFTPD mode makes reportStep write the reply and set the .message mode; askMode, replyBase
  // and requestId put the reply in Output/ask-onFileUploaded.42.
  void SetUp() override {
    site.makeFolder("ISO/Some.Release-GRP");
    site.makeFolder("check");
    site.makeFolder("Output");
    context.dirPath = site.path("ISO/Some.Release-GRP/");
    context.filePath = context.dirPath + "a.r00";
    context.fileExt = ".r00";
    context.config.tempCheck = site.path("check/");
    context.config.raidenFTPd = true;
    context.config.SiteName = "SITE";
    context.config.FullName = "Full Site";
    context.flatReleaseName = "Some.Release-GRP";
    context.replyBase = site.path("Output/ask-onFileUploaded.");
    context.requestId = "42";
    context.askMode = true;
    context.userName = "alice";
    context.groupName = "Racers";
    context.services.serverControl = &server;
    // The stopwatch reads `now` through this lambda, so a test sets the elapsed time by assigning
    // `now` between StartTimer and reportStep.
    context.runTimer.emplace([this] { return now; });
    context.runTimer->StartTimer();

    // The same values infoBlock() passes, so expected .message texts can be built from it; 10 *
    // 1024 * 1024 is 10485760 bytes.
    state.releaseName = "Some.Release-GRP";
    state.percentText = "66.7";
    state.expectedTotal = 3;
    state.filesTotal = 2;
    state.bytesTotal = 10 * 1024 * 1024;
  }

  std::string message() const { return site.read("ISO/Some.Release-GRP/.message"); }
  std::string messageMode() const {
    // The mode comes from the server control's access record for the file; "<unreadable>" stands
    // where it holds no entry.
    auto entry = records::AclFileServerControl::entryOf(site.path("ISO/Some.Release-GRP/.message"));
    return entry ? entry->mode : "<unreadable>";
  }
  std::string infoBlock() const { return race::raceInfoBlock("Some.Release-GRP", "66.7", 3, 2, 10 * 1024 * 1024); }

  testsite::TemporaryFolder site{"message"};
  records::AclFileServerControl server;
  std::int32_t now = 1000;
  brenvik::RunContext context;
  race::RaceState state;
};

// Elapsed counts thousandths of a second here: 2000 shows as "2", 250 as "0.25", 45 as "0.045".
TEST_F(ReleaseMessageTest, ReportEndsTheReplyWithTheCheckTime) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {{2000, "2"}, {250, "0.25"}, {45, "0.045"}};
  for (const auto& [elapsed, seconds] : cases) {
    SCOPED_TRACE(elapsed);
    // Each case answers its own request id, so each reply lands in its own file and an earlier
    // case's file cannot pass a later check.
    context.requestId = std::to_string(elapsed);
    context.replyText = " race box\r\n";
    now = 1000;
    context.runTimer->StartTimer();
    now = 1000 + elapsed;
    race::reportStep(context, state);
    // reportStep stops the stopwatch first, so moving the clock on afterwards must leave Elapsed
    // at the case's value.
    now += 5000;  // the stopwatch was stopped: later ticks do not count
    EXPECT_EQ(site.read("Output/ask-onFileUploaded." + context.requestId),
              " race box\r\n Checks completed in " + seconds + "s\r\n\r\n");
    EXPECT_EQ(context.runTimer->Elapsed(), elapsed);
  }
}

TEST_F(ReleaseMessageTest, ReportWritesTheWholeMessageInRaidenMode) {
  state.messageHead = "HEAD\r\n";
  state.messageBody = "BODY\r\n";
  site.write("ISO/Some.Release-GRP/.message", "an older and much longer message text\r\n");
  // A read-only .message: replaceByRename swaps in a new file by rename instead of writing into
  // this one, so the write still succeeds.
  std::filesystem::permissions(site.path("ISO/Some.Release-GRP/.message"), std::filesystem::perms::owner_read);

  race::reportStep(context, state);
  // The trailing line end is the kCrLf reportStep adds after siteFooter.
  EXPECT_EQ(message(), "HEAD\r\n" + infoBlock() + "BODY\r\n\r\n");  // no footer in RaidenFTPD mode
  EXPECT_EQ(messageMode(), "766");
  // The read-only file was replaced by a normal one.
  auto permissions = std::filesystem::status(site.path("ISO/Some.Release-GRP/.message")).permissions();
  EXPECT_NE(permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  // Nothing but the .message (and the server's access record) is left in the folder.
  std::vector<std::string> names;
  // Listing the folder shows the rename left no other file behind; .raidenftpd.acl is the access
  // record that holds the mode set by the chmod step.
  for (const auto& entry : std::filesystem::directory_iterator(site.path("ISO/Some.Release-GRP")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".message", ".raidenftpd.acl"}));
}

// With raidenFTPd off, reportStep writes no reply, appends the footer with $SiteName filled in
// from SiteName, and skips the chmod step, so no access record appears.
TEST_F(ReleaseMessageTest, G6ModeWritesNoReplyAddsTheFooterAndSetsNoMode) {
  context.config.raidenFTPd = false;
  context.config.msgFooter = "Visit $SiteName";
  context.replyText = " race box\r\n";
  state.messageBody = "BODY\r\n";
  race::reportStep(context, state);
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.42"));
  EXPECT_EQ(message(), infoBlock() + "BODY\r\nVisit SITE\r\n\r\n\r\n");
  EXPECT_FALSE(site.exists("ISO/Some.Release-GRP/.raidenftpd.acl"));
}

// Each part runs in its own runStep: without a stopwatch only the timing line is lost, and a race
// information that throws inside `build` stops replaceByRename, so the old text stays while the
// chmod step still runs.
TEST_F(ReleaseMessageTest, FailingStepsLeaveOutOnlyTheirPart) {
  // No stopwatch: the reply goes out without the timing line.
  context.runTimer.reset();
  context.replyText = " race box\r\n";
  site.write("ISO/Some.Release-GRP/.message", "old\r\n");
  state.percentText = "not a number";  // the race information fails: the old .message stays
  race::reportStep(context, state);
  EXPECT_EQ(site.read("Output/ask-onFileUploaded.42"), " race box\r\n\r\n");
  EXPECT_EQ(message(), "old\r\n");
  EXPECT_EQ(messageMode(), "766");  // the access step runs all the same

  // A .message that cannot be written (a folder of that name) is left alone.
  std::filesystem::remove(site.path("ISO/Some.Release-GRP/.message"));
  // A folder named .message cannot be replaced: writeMessageFile reports it and throws inside
  // runStep, and reportStep still returns normally.
  site.makeFolder("ISO/Some.Release-GRP/.message");
  state.percentText = "66.7";
  race::reportStep(context, state);
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ISO/Some.Release-GRP/.message")));
}

// One zip-engine case: the DIZ text, the excerpt switch, whether an NFO was found, whether the
// excerpt cache is written, and the expected head and body.
struct ZipHeadCase {
  const char* name;
  std::string diz;
  bool extract, nfoFound, cache;
  std::string head, body;
};

// Traced through messageHeadStep: an empty DIZ still gets its two kCrLf, so the head starts with
// two empty lines; with the excerpt switch off the body is the bottom line alone, whatever
// nfoFound says.
TEST_F(ReleaseMessageTest, ZipHead) {
  const std::vector<ZipHeadCase> cases = {
      {"DIZ, excerpt from the cache", "DIZ line\r\n", true, true, true, "DIZ line\r\n\r\n\r\n" + kRelease,
       kBlank + kCache + kBottom},
      {"no DIZ: two empty lines first", "", true, true, true, "\r\n\r\n" + kRelease, kBlank + kCache + kBottom},
      {"no NFO found: the blank line alone", "DIZ", true, false, true, "DIZ\r\n\r\n" + kRelease, kBlank + kBottom},
      {"switch off: the bottom follows at once", "DIZ", false, true, true, "DIZ\r\n\r\n" + kRelease, kBottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cache) site.write("check/Some.Release-GRP.nfo", kCache);
    state.zipEngine = true;
    state.dizText = c.diz;
    state.nfoFound = c.nfoFound;
    context.config.allowExtractNFOInfo = c.extract;
    context.config.AllowMissingFilesInMsg = true;  // the zip engine knows no missing-files block
    race::messageHeadStep(context, state);
    EXPECT_EQ(state.messageHead, c.head);
    EXPECT_EQ(state.messageBody, c.body);
  }
}

struct SfvHeadCase {
  const char* name;
  bool extract, missing, nfoFound;
  std::string body;
};

// The upload a.r00 is no track and the section is not MP3, so every case gets the RELEASE head;
// some.sfv lists a.r00, which is not in the folder, so the missing-files block names it, and it
// follows the excerpt.
TEST_F(ReleaseMessageTest, SfvHeadWithReleaseBox) {
  site.write("check/Some.Release-GRP.nfo", kCache);
  site.write("ISO/Some.Release-GRP/some.sfv", "a.r00 11111111\r\n");
  const std::string missing = row(" | Missing/Unchecked Files                                             |") +
                              row(" | -----------------------                                             |") +
                              row(" | Missing: a.r00                                                      |") + kBlank;
  const std::vector<SfvHeadCase> cases = {
      {"both switches", true, true, true, kBlank + kCache + missing + kBottom},
      {"missing files only", false, true, true, kBlank + missing + kBottom},
      {"excerpt only", true, false, true, kBlank + kCache + kBottom},
      {"excerpt switch on, no NFO", true, false, false, kBlank + kBottom},
      {"both off", false, false, true, kBottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.nfoFound = c.nfoFound;
    context.config.allowExtractNFOInfo = c.extract;
    context.config.AllowMissingFilesInMsg = c.missing;
    race::messageHeadStep(context, state);
    EXPECT_EQ(state.messageHead, "\r\n" + kRelease);
    EXPECT_EQ(state.messageBody, c.body);
  }
}

TEST_F(ReleaseMessageTest, SfvHeadWithMusicBox) {
  platform::Mp3Info info;
  info.artist = std::string(14, 'x') + std::string(56, 'A');  // 70 characters: the last 56 show
  info.album = "Album";
  info.year = "2026";
  info.genre = "Techno";
  info.firstHeaderText = "Joint Stereo";
  info.secondHeaderText = "MPEG 1 Layer III";
  info.sampleRate = 44100;
  // bitRate / 1000 truncates 1 to 0, so the stream line reads "0kbps" and setMp3Details later
  // gives "unknown ".
  info.bitRate = 1;  // no bit rate in the file
  const std::string stream = "MPEG 1 Layer III, Joint Stereo, 0kbps, 44100";
  // The stream text is padded on the left to 65 characters: its 44 characters get 21 spaces before
  // them, and "Hz |" closes the row.
  const std::string musicHead = "\r\n" + kMusic + row(" | " + std::string(65 - stream.size(), ' ') + stream + "Hz |") +
                                row(" | ID3v1 Tag from .MP3 file                                            |") +
                                row(" | ------------------------                                            |") +
                                row(" | Artist  : " + std::string(56, 'A') + "  |") +
                                row(" | Album   : Album" + std::string(52, ' ') + " |") +
                                row(" | Year    : 2026" + std::string(53, ' ') + " |") +
                                row(" | Genre   : Techno" + std::string(51, ' ') + " |");

  context.fileExt = ".MP3";
  // Preset values make the head step skip readMp3Info, which runs only while mp3Info is empty.
  state.mp3Info = info;
  race::messageHeadStep(context, state);
  EXPECT_EQ(state.messageHead, musicHead);
  EXPECT_EQ(state.messageBody, kBottom);
  race::reportStep(context, state);
  EXPECT_EQ(message(), musicHead + infoBlock() + kBottom + "\r\n");
  EXPECT_EQ(state.mp3BitRate, "unknown ");
  EXPECT_EQ(state.mp3Genre, "Techno");

  // Only ".MP3" and ".MPC" as written get the MUSIC box and the MP3 details.
  race::RaceState other;
  other.mp3Info = info;
  // ".mp3" is not a track extension as written, so the head is the RELEASE box and reportStep
  // skips setMp3Details, leaving mp3Genre empty.
  context.fileExt = ".mp3";
  race::messageHeadStep(context, other);
  EXPECT_EQ(other.messageHead, "\r\n" + kRelease);
  race::reportStep(context, other);
  EXPECT_EQ(other.mp3Genre, "");

  // Values that cannot be read leave the head empty: the .message starts with the race information.
  race::RaceState unreadable;
  context.fileExt = ".MPC";
  // No preset values and a track that is not on disk: the head step's second runStep finds no
  // mp3Info and throws, leaving the head empty.
  context.filePath = site.path("ISO/Some.Release-GRP/missing.mpc");
  race::messageHeadStep(context, unreadable);
  EXPECT_EQ(unreadable.messageHead, "");
  EXPECT_EQ(unreadable.messageBody, kBottom);
}

// An upload that is no track (the SFV) shows the release's track the race found, as that track's own
// check showed it: the MUSIC head and the MP3 details; without one the RELEASE head and no details.
TEST_F(ReleaseMessageTest, AnUploadThatIsNoTrackShowsTheReleasesTrack) {
  platform::Mp3Info info;
  info.artist = "Artist";
  info.album = "Album";
  info.year = "2026";
  info.genre = "Rock";
  info.firstHeaderText = "Joint Stereo";
  info.secondHeaderText = "MPEG 1 Layer III";
  info.sampleRate = 44100;
  info.bitRate = 192000;
  context.sectionKind = "MP3";
  context.fileExt = ".SFV";
  context.filePath = context.dirPath + "album.sfv";
  // The release's track is set by hand; its file need not exist because the preset mp3Info stops
  // any read.
  state.releaseTrack = context.dirPath + "01-track.mp3";
  state.mp3Info = info;
  EXPECT_TRUE(race::showsTrack(context, state));
  race::messageHeadStep(context, state);
  // rfind with position 0 can only match at the start, so this checks the head begins with the
  // MUSIC box.
  EXPECT_EQ(state.messageHead.rfind("\r\n" + kMusic, 0), 0u) << state.messageHead;
  race::reportStep(context, state);
  EXPECT_EQ(state.mp3Genre, "Rock");
  EXPECT_EQ(state.mp3Year, "2026");
  EXPECT_EQ(state.mp3BitRate, "192");

  race::RaceState noTrack;
  noTrack.mp3Info = info;
  // Without a release track an .SFV upload shows nothing, even with mp3Info filled.
  EXPECT_FALSE(race::showsTrack(context, noTrack));
  race::messageHeadStep(context, noTrack);
  EXPECT_EQ(noTrack.messageHead, "\r\n" + kRelease);
  race::reportStep(context, noTrack);
  EXPECT_EQ(noTrack.mp3Genre, "");

  // A track's own upload shows itself.
  context.fileExt = ".MP3";
  EXPECT_TRUE(race::showsTrack(context, noTrack));
}

TEST_F(ReleaseMessageTest, TheReleasesTrackIsTheLastCountedTrackThatIsThere) {
  site.makeFolder("MP3/Album-GRP");
  for (const char* name : {"01-first.mp3", "02-second.MPC", "cover.jpg"}) site.write(std::string("MP3/Album-GRP/") + name, "x");
  std::filesystem::create_symlink(site.path("MP3/Album-GRP/01-first.mp3"), site.path("MP3/Album-GRP/03-link.mp3"));
  site.makeFolder("MP3/Album-GRP/04-folder.mp3");
  const std::string folder = site.path("MP3/Album-GRP/");
  // A record line with the file name as its second field; the other fields are not read by
  // findReleaseTrack.
  const auto line = [](const std::string& file) { return "alice|" + file + "|1|Racers|100|1:3\r\n"; };
  struct Case {
    const char* name;
    std::string sectionKind, fileExt, record, track;
  };
  // Lines are walked from the last: cover.jpg is no track, so 02-second.MPC wins; 05-gone.mp3, the
  // link and the folder fail isRealFile and the walk moves on; blank and all-space lines are
  // passed by; an upload whose upper-cased extension is a track, or a section other than MP3,
  // gives an empty result.
  const std::vector<Case> cases{
      {"the last track of the record", "MP3", ".SFV", line("01-first.mp3") + line("02-second.MPC") + line("cover.jpg"),
       "02-second.MPC"},
      {"a name in another letter case: as the disk spells it", "MP3", ".SFV", line("01-FIRST.MP3"), "01-first.mp3"},
      {"a counted track no longer there is passed by", "MP3", ".SFV", line("01-first.mp3") + line("05-gone.mp3"),
       "01-first.mp3"},
      {"a link or a folder by a track's name is none", "MP3", ".SFV",
       line("01-first.mp3") + line("04-folder.mp3") + line("03-link.mp3"), "01-first.mp3"},
      {"LF line ends and blank lines", "MP3", ".SFV", "alice|02-second.MPC|1|Racers\n\n  \nalice|cover.jpg|1|Racers\n\n",
       "02-second.MPC"},
      {"another file of the SFV shows it too", "MP3", ".JPG", line("01-first.mp3") + line("cover.jpg"), "01-first.mp3"},
      {"no track counted", "MP3", ".SFV", line("cover.jpg"), ""},
      {"an empty record", "MP3", ".SFV", "", ""},
      {"a track's upload shows its own values", "MP3", ".MP3", line("01-first.mp3"), ""},
      {"a track passed in lower case shows none, as ever", "MP3", ".mp3", line("01-first.mp3"), ""},
      {"outside MP3 sections", "iSO", ".SFV", line("01-first.mp3"), ""},
  };
  // dirPath ends in a slash, as in SetUp, so entryPath can join it with record names.
  context.dirPath = folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.sectionKind = c.sectionKind;
    context.fileExt = c.fileExt;
    // An expected empty track stays empty; otherwise the result is the full path within the
    // folder.
    EXPECT_EQ(race::findReleaseTrack(context, c.record), c.track.empty() ? "" : folder + c.track);
  }
}

}  // namespace
