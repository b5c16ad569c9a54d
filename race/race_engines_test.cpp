/*
 * Runs zipRace and sfvRace against a temporary site, then checks the three things each run leaves
 * behind: the returned "percent|files|bytes" result, the record text under work/, and the fields
 * the engine set in RaceState. The fixture places one release folder under ftp/rip and fills a
 * RunContext for a RaidenFTPd upload by alice of GRP. It then writes the uploaded file and,
 * optionally, a record together with the files that record names. Cases that share one fixture
 * reset state, and where it matters the record and sfvRaceDone, before each engine call, because
 * the engine reads and appends to what the previous case left.
 */
#include "race/race_engines.h"

#include "tests/support/temporary_folder.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A release in a RIP (or ISO) section of a temporary site, with the upload record folder. error.log
// goes to the current folder, so each test runs inside its own folder.
class RaceEngineTest : public ::testing::Test {
 protected:
  // Passed as checkPause, so a missing upload costs 21 looks of one millisecond each rather than
  // the ten seconds that kUploadCheckPause gives.
  static constexpr milliseconds kShortPause{1};

  void SetUp() override {
    // Entered before anything runs, so each test's error.log lands in its own temporary root.
    inFolder_.emplace(folder.root());
    folder.makeFolder("work");
    folder.makeFolder("Output");
    folder.makeFolder("ftp/rip/Some.Release-GRP");

    context.config.tempCheck = folder.path("work/");
    context.config.raidenFTPd = true;
    // ".NFX" is written in upper case on purpose: SfvExtensionGates shows that only lower-case
    // entries match, so a.nfx still races.
    context.config.noCRC = ".nfo .jpg .NFX";
    context.config.SiteName = "SITE";
    context.dirPath = folder.path("ftp/rip/Some.Release-GRP/");
    context.releasePath = "Some.Release-GRP";
    context.flatReleaseName = "Some.Release-GRP";
    // Together with requestId "7", this names the reply file Output/ask-onFileUploaded.7, which
    // the release-gone test reads back.
    context.replyBase = folder.path("Output/ask-onFileUploaded.");
    context.requestId = "7";
    context.runTimer.emplace([] { return 0; });
    context.userName = "alice";
    context.groupName = "GRP";
    context.uploadSpeed = "250";
    context.ratioText = "1:3";
    context.serverCrc = "1A2B3C4D";
    // Most cases count this upload as one file of 100 bytes. Against a total of 5 that gives
    // "20.0|1|100".
    setUpload("a.r00", 100);
  }
  void TearDown() override { inFolder_.reset(); }

  // The uploaded file, `size` bytes (none written for a negative size).
  void setUpload(const std::string& name, int size) {
    context.uploadName = name;
    // The extension is taken from the last dot ("a.r00" gives ".r00"). A name without a dot would
    // make substr throw, so every upload name here has one.
    context.fileExt = name.substr(name.rfind('.'));
    context.filePath = context.dirPath + name;
    // A negative size writes no file, which stands for an upload that has not yet shown under its
    // name.
    if (size >= 0) folder.write("ftp/rip/Some.Release-GRP/" + name, std::string(static_cast<std::size_t>(size), 'x'));
  }
  // The record, and in the release the files its lines name, as the checks leave them (an SFV race
  // counts only the lines whose files are there).
  void writeRecord(const std::string& text) {
    folder.write("work/Some.Release-GRP.crc", text);
    // Each named file is created empty only if it is missing. This lets an SFV race count the line
    // without overwriting the upload's own content.
    for (const std::string& line : brenvik::recordLines(text)) {
      const std::string file = "ftp/rip/Some.Release-GRP/" + brenvik::recordFields(line).at(brenvik::kRecordFile);
      if (!folder.exists(file)) folder.write(file, "");
    }
  }
  std::string record() const { return folder.read("work/Some.Release-GRP.crc"); }
  bool recordExists() const { return folder.exists("work/Some.Release-GRP.crc"); }
  std::int16_t startPos() const { return static_cast<std::int16_t>(folder.path("ftp/rip/").size()); }

  std::string zipRace(const std::string& diskTotal) {
    state.diskTotal = diskTotal;
    return race::zipRace(context, state, context.releasePath, startPos(), kShortPause);
  }
  std::string sfvRace(std::int16_t sfvCount) {
    context.sfvCount = sfvCount;
    return race::sfvRace(context, state, context.releasePath, startPos(), kShortPause);
  }

  int errorRecords(const std::string& id) const {
    std::vector<std::string> lines = brenvik::splitText(folder.read("error.log"), "\r\n");
    int count = 0;
    for (const auto& line : lines) count += line == "ID: " + id;
    return count;
  }

  testsite::TemporaryFolder folder{"race-engine"};
  brenvik::RunContext context;
  race::RaceState state;

 private:
  std::optional<testsite::WorkingFolder> inFolder_;
};

TEST_F(RaceEngineTest, AppendsTheRecordLineOfEngineAndMode) {
  struct Case {
    const char* name;
    bool zip, raidenFTPd, hasServerCrc;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"zip, RaidenFTPD: up to the speed", true, true, true, "alice|a.r00|100|GRP|250"},
      {"zip, G6", true, false, false, "alice|a.r00|100|GRP"},
      {"sfv, RaidenFTPD with the server's CRC", false, true, true, "alice|a.r00|100|GRP|250|1:3|1A2B3C4D"},
      {"sfv, RaidenFTPD without CRC", false, true, false, "alice|a.r00|100|GRP|250|1:3"},
      {"sfv, G6", false, false, true, "alice|a.r00|100|GRP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)::unlink(folder.path("work/Some.Release-GRP.crc").c_str());
    state = {};
    context.sfvRaceDone = false;
    context.config.raidenFTPd = c.raidenFTPd;
    context.hasServerCrc = c.hasServerCrc;
    std::string result = c.zip ? zipRace("5") : sfvRace(5);
    EXPECT_EQ(record(), c.line + "\r\n");
    // One file of five, 100 bytes, whatever the engine or the line format.
    EXPECT_EQ(result, "20.0|1|100");
    EXPECT_FALSE(state.recordHadContent);
    EXPECT_TRUE(state.raceRan);
    EXPECT_EQ(state.zipEngine, c.zip);
    EXPECT_EQ(state.expectedTotalText, "5");
    EXPECT_EQ(context.sfvRaceDone, !c.zip);
  }
}

TEST_F(RaceEngineTest, FileAlreadyInTheRecordIsNotAddedAgain) {
  struct Case {
    const char* name;
    std::string record;
    bool appended;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"same file by another racer, other letter case", "Bob|A.R00|300|XYZ|10\r\n", false, "20.0|1|300"},
      {"the name inside a longer file name", "Bob|xa.r00|300|XYZ|10\r\n", true, "40.0|2|400"},
      {"the name in another field", "a.r00|b.r00|300|XYZ|10\r\n", true, "40.0|2|400"},
      {"an empty record counts as none", "", true, "20.0|1|100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = {};
    writeRecord(c.record);
    // "05" is parsed as 5, but expectedTotalText keeps the text exactly as it was given.
    EXPECT_EQ(zipRace("05"), c.result);
    EXPECT_EQ(record(), c.record + (c.appended ? "alice|a.r00|100|GRP|250\r\n" : ""));
    EXPECT_EQ(state.recordHadContent, !c.record.empty());
    EXPECT_EQ(state.recordText, brenvik::lowerCase(c.record));  // as it stood before the append
    EXPECT_EQ(state.expectedTotalText, "05");
    EXPECT_EQ(state.expectedTotal, 5);
  }
}

TEST_F(RaceEngineTest, SfvExtensionGates) {
  struct Case {
    const char* name;
    std::string upload;
    const char* record;  // nullptr: no record file
    std::string result;
    bool sfvRaceDone;
    const char* recordAfter;  // nullptr: no record file
  };
  const std::string bob = "bob|b.r00|100|G|1|1:3\r\n";
  const std::string alice = "alice|a.nfx|100|GRP|250|1:3|1A2B3C4D\r\n";
  const std::vector<Case> cases = {
      {"SFV before any record: no race", "rel.SFV", nullptr, "||", false, nullptr},
      {"SFV with a record: counted, not recorded", "rel.sfv", bob.c_str(), "20.0|1|100", true, bob.c_str()},
      {"SFV with an empty record", "rel.SFV", "", "0|0|0", false, ""},
      {"listed extension: only the tags", "info.nfo", nullptr, "|0|", true, nullptr},
      {"listed extension in upper case matches lower-cased", "INFO.NFO", nullptr, "|0|", true, nullptr},
      {"only lower-case list entries match", "a.nfx", nullptr, "20.0|1|100", true, alice.c_str()},
  };
  context.hasServerCrc = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = {};
    context.sfvRaceDone = false;
    (void)::unlink(folder.path("work/Some.Release-GRP.crc").c_str());
    if (c.record) writeRecord(c.record);
    setUpload(c.upload, 100);
    EXPECT_EQ(sfvRace(5), c.result);
    EXPECT_EQ(context.sfvRaceDone, c.sfvRaceDone);
    EXPECT_EQ(recordExists(), c.recordAfter != nullptr);
    if (c.recordAfter) {
      EXPECT_EQ(record(), c.recordAfter);
    }
  }
}

TEST_F(RaceEngineTest, CompletionIsCountedAndCleansUp) {
  struct Case {
    const char* name;
    std::string diskTotal;
    int earlierFiles;
    std::string result;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"last file in", "2", 1, "100.0|2|200", true},
      {"one of three still missing", "3", 1, "66.7|2|200", false},
      {"more files than the total never complete", "2", 2, "150.0|3|300", false},
      {"one short of 2000 reads 99.9", "2000", 1998, "99.9|1999|199,900", false},
      {"all of 2000", "2000", 1999, "100.0|2000|200,000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = {};
    std::string earlier;
    // Every earlier line is a distinct 100-byte file b0.r01, b1.r01, and so on. Adding the upload,
    // the byte total is always files × 100.
    for (int file = 0; file < c.earlierFiles; ++file) earlier += "bob|b" + std::to_string(file) + ".r01|100|GRP|10\r\n";
    writeRecord(earlier);
    // The NFO excerpt cache in work/ makes nfoFound true. The cleanup takes it away together with
    // the record once the race is complete.
    folder.write("work/Some.Release-GRP.nfo", " | excerpt |\r\n");
    EXPECT_EQ(zipRace(c.diskTotal), c.result);
    int files = c.earlierFiles + 1;
    EXPECT_EQ(state.percentText, c.result.substr(0, c.result.find('|')));
    EXPECT_EQ(state.filesTotal, files);
    EXPECT_EQ(state.bytesTotal, static_cast<std::uint64_t>(files) * 100u);
    EXPECT_EQ(race::raceComplete(state), c.complete);
    // The record tells the race on until the tagger has made the complete tag; then its files go.
    EXPECT_TRUE(recordExists());
    EXPECT_TRUE(state.nfoFound);  // the excerpt cache was there when the race began
    // This plays the tagger's part: the files are removed only for a complete race, and only after
    // the engine has run.
    if (race::raceComplete(state)) race::removeCompletedRaceFiles(context);
    EXPECT_EQ(recordExists(), !c.complete);
    EXPECT_EQ(folder.exists("work/Some.Release-GRP.nfo"), !c.complete);
  }
}

TEST_F(RaceEngineTest, RaceResultGroupsTheBytes) {
  std::string earlier;
  for (int file = 0; file < 7; ++file) earlier += "bob|b" + std::to_string(file) + ".r01|300|GRP|10|1:3\r\n";
  writeRecord(earlier);
  setUpload("a.r00", 400);
  // Seven files of 300 bytes plus the 400-byte upload make 2,500 bytes in 8 files. Eight of twelve
  // gives 66.7, and the byte count is grouped with a comma.
  EXPECT_EQ(sfvRace(12), "66.7|8|2,500");
  EXPECT_EQ(state.bytesTotalText, "2,500");
  EXPECT_EQ(state.expectedTotalText, "12");
  EXPECT_FALSE(race::raceComplete(state));
}

// An SFV race counts the files that are there: a line whose file was deleted or renamed on the server,
// or waits as "-not_tested", counts nothing; a file the disk spells in another letter case counts.
TEST_F(RaceEngineTest, AnSfvRaceCountsOnlyTheLinesWhoseFilesAreThere) {
  // The four lines are then altered on disk: b is deleted, c is renamed to the -not_tested wait
  // name, and D.R00 is respelled in lower case. With the upload e.r00 that leaves a, d and e, so 3
  // of 4 files and 300 bytes gives 75.0.
  writeRecord("bob|a.r00|100|G|1|1:3\r\ncarol|b.r00|100|G|1|1:3\r\ndave|c.r00|100|G|1|1:3\r\neve|D.R00|100|G|1|1:3\r\n");
  const std::string release = "ftp/rip/Some.Release-GRP/";
  std::filesystem::remove(folder.path(release + "b.r00"));
  std::filesystem::rename(folder.path(release + "c.r00"), folder.path(release + "c.r00-not_tested"));
  std::filesystem::rename(folder.path(release + "D.R00"), folder.path(release + "d.r00"));
  setUpload("e.r00", 100);
  EXPECT_EQ(sfvRace(4), "75.0|3|300");
  EXPECT_FALSE(race::raceComplete(state));
  // The record keeps every line: a file that comes back counts again.
  EXPECT_TRUE(brenvik::recordNamesFile(record(), "b.r00"));
  // Restoring b.r00 brings its kept line back into the count: a, b, d, e and f make 5 of 5.
  folder.write(release + "b.r00", "");
  state = {};
  setUpload("f.r00", 100);
  EXPECT_EQ(sfvRace(5), "100.0|5|500");
}

TEST_F(RaceEngineTest, UploadThatNeverAppearsEndsTheRun) {
  constexpr milliseconds pause{4};
  setUpload("gone.r00", -1);
  state.diskTotal = "5";
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(race::zipRace(context, state, context.releasePath, startPos(), pause), brenvik::RunEnded);
  auto waited = std::chrono::steady_clock::now() - started;
  // Every one of the 21 looks pauses, so the wait is at least 84 ms. The five-second bound shows
  // that the given pause is used and not the default one.
  EXPECT_GE(waited, race::kUploadChecks * pause);  // every check had its pause
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_FALSE(recordExists());
  EXPECT_FALSE(folder.exists("ftp/rip/Some.Release-GRP/.message"));
}

TEST_F(RaceEngineTest, ReleaseDeletedDuringTheWaitEndsTheRunAtOnceAndTakesItsRecord) {
  // A pause no run that ends at its first look comes near; one that waited would take 21 of them.
  constexpr milliseconds kLongPause{3000};
  writeRecord("bob|b.r01|1|G|1\r\n");
  folder.write("work/Some.Release-GRP.nfo", "excerpt");
  setUpload("late.r00", -1);
  std::filesystem::remove_all(folder.path("ftp/rip/Some.Release-GRP"));
  state.diskTotal = "5";
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(race::zipRace(context, state, context.releasePath, startPos(), kLongPause), brenvik::RunEnded);
  // Finishing within one long pause shows that the engine ended at its first look instead of
  // waiting out the remaining looks.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLongPause);
  EXPECT_FALSE(recordExists());
  EXPECT_FALSE(folder.exists("work/Some.Release-GRP.nfo"));
  EXPECT_FALSE(folder.exists("ftp/rip/Some.Release-GRP"));
  // The reply file holds the release-gone text, and error.log gets exactly one releaseGone record.
  EXPECT_EQ(folder.read("Output/ask-onFileUploaded.7"), std::string(brenvik::kReleaseGoneReply) + "\r\n");
  EXPECT_EQ(errorRecords("releaseGone"), 1);
}

TEST_F(RaceEngineTest, UploadThatAppearsDuringTheWaitIsRecorded) {
  setUpload("late.r00", -1);
  // The writer creates the file after 60 ms, inside the engine's 21 looks spaced 50 ms apart. The
  // ten bytes then give "20.0|1|10".
  std::thread writer([this] {
    std::this_thread::sleep_for(milliseconds(60));
    folder.write("ftp/rip/Some.Release-GRP/late.r00", std::string(10, 'x'));
  });
  state.diskTotal = "5";
  // 21 looks 50 ms apart: a second for the writer, which may start late on a loaded machine.
  std::string result = race::zipRace(context, state, context.releasePath, startPos(), milliseconds(50));
  writer.join();
  EXPECT_EQ(result, "20.0|1|10");
  EXPECT_EQ(record(), "alice|late.r00|10|GRP|250\r\n");
}

TEST_F(RaceEngineTest, UnreadableSizeRestartsTheWaitABoundedNumberOfTimes) {
  struct Case {
    const char* name;
    std::string record;
    std::string errorId;
  };
  for (const auto& c : std::vector<Case>{{"no record yet", "", "nocrc_1"}, {"record with lines", "bob|b.r01|1|G|1\r\n", "crc_1"}}) {
    SCOPED_TRACE(c.name);
    (void)::unlink(folder.path("error.log").c_str());
    writeRecord(c.record);
    setUpload("folder.r00", -1);
    // A folder with the upload's name is there but has no readable size. The first wait plus 20
    // restarts gives 21 error records. The error id depends on whether the record holds lines, and
    // the record is left unchanged.
    folder.makeFolder("ftp/rip/Some.Release-GRP/folder.r00");  // there, but no size to read
    EXPECT_THROW(zipRace("5"), brenvik::RunEnded);
    EXPECT_EQ(errorRecords(c.errorId), race::kSizeReadRestarts + 1);
    EXPECT_EQ(record(), c.record);
  }
}

TEST_F(RaceEngineTest, DizTextAndReleaseName) {
  // Every CR, every LF and every <%BR%> becomes CRLF. For example, "d\n\re" turns into
  // "d\r\n\r\ne".
  folder.write("ftp/rip/Some.Release-GRP/file_id.diz", "a\r\nb\rc\nd\n\re<%BR%>f");
  zipRace("5");
  EXPECT_EQ(state.dizText, "a\r\nb\r\nc\r\nd\r\n\r\ne\r\nf");
  EXPECT_EQ(state.releaseName, "Some.Release-GRP");

  state = {};
  folder.write("ftp/rip/Some.Release-GRP/file_id.diz", "");
  setUpload("a.r01", 100);
  zipRace("5");
  EXPECT_EQ(state.dizText, "");
  // An empty diz gives empty text. The count is 2 because the first run already recorded a.r00,
  // and a.r01 is added to it.
  EXPECT_EQ(state.filesTotal, 2);
}

}  // namespace
