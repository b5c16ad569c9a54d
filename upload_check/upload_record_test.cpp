#include "upload_check/upload_record.h"

#include "platform/locked_file.h"
#include "upload_check/release_names.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using brenvik::RunContext;

class UploadRecordTest : public ::testing::Test {
 protected:
  UploadRecordTest() {
    context.config.tempCheck = folder.path("check/");
    folder.makeFolder("check");
    folder.makeFolder("release");
    context.flatReleaseName = "Some.Release-GRP";
    context.dirPath = folder.path("release/");
    context.userName = "alice";
    context.groupName = "Racers";
    context.uploadSpeed = "812";
    context.ratioText = "1:3";
    context.config.noCRC = ".nfo,.sfv,.jpg";
  }

  void upload(const std::string& name, const std::string& waitingBytes) {
    context.uploadName = name;
    context.filePath = context.dirPath + name;
    context.fileExt = name.substr(name.find_last_of('.'));
    for (char& c : context.fileExt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!waitingBytes.empty()) folder.write("release/" + name + "-not_tested", waitingBytes);
  }

  std::string record() const { return folder.read("check/Some.Release-GRP.crc"); }

  testsite::TemporaryFolder folder{"upload-record-test"};
  RunContext context;
};

TEST_F(UploadRecordTest, AppendsTheWaitingUploadOnceWithTheFieldsOfTheMode) {
  struct Case {
    const char* name;
    bool raidenFTPd, hasServerCrc;
    std::string before, upload, waitingBytes, after;
  };
  const std::vector<Case> cases{
      {"G6: four fields", false, false, "", "a.r01", "12345", "alice|a.r01|5|Racers\r\n"},
      {"RaidenFTPD: speed and ratio", true, false, "", "a.r01", "12345", "alice|a.r01|5|Racers|812|1:3\r\n"},
      {"RaidenFTPD with the server's CRC", true, true, "", "a.r01", "12345", "alice|a.r01|5|Racers|812|1:3|0A1B2C3D\r\n"},
      {"waiting file gone: size 0", true, false, "", "a.r01", "", "alice|a.r01|0|Racers|812|1:3\r\n"},
      {"appended after the lines already there", false, false, "bob|a.r00|9|Crew\r\n", "a.r01", "1",
       "bob|a.r00|9|Crew\r\nalice|a.r01|1|Racers\r\n"},
      {"a longer name holding it is another file", false, false, "bob|xa.r01|9|Crew\r\n", "a.r01", "1",
       "bob|xa.r01|9|Crew\r\nalice|a.r01|1|Racers\r\n"},
      {"a user or group of that text is no file name", false, false, "a.r01|b.r00|9|a.r01\r\n", "a.r01", "1",
       "a.r01|b.r00|9|a.r01\r\nalice|a.r01|1|Racers\r\n"},
      {"recorded already, other letter case", false, false, "bob|A.R01|9|Crew\r\n", "a.r01", "1", "bob|A.R01|9|Crew\r\n"},
      {"recorded already, LF line ends", false, false, "bob|a.r00|9|Crew\nbob|a.r01|9|Crew\n", "a.r01", "1",
       "bob|a.r00|9|Crew\nbob|a.r01|9|Crew\n"},
      {"noCRC lists the lower-cased extension", false, false, "", "cover.jpg", "1", ""},
      // A "|" in a name must not shift the size and group a racer is counted with.
      {"a bar in the name is written as _", false, false, "", "x|9999|EVIL.r01", "1", "alice|x_9999_EVIL.r01|1|Racers\r\n"},
      {"and found again as such", false, false, "alice|x_9999_EVIL.r01|1|Racers\r\n", "x|9999|EVIL.r01", "1",
       "alice|x_9999_EVIL.r01|1|Racers\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path("release"));
    folder.makeFolder("release");
    std::filesystem::remove(folder.path("check/Some.Release-GRP.crc"));
    if (!c.before.empty()) folder.write("check/Some.Release-GRP.crc", c.before);
    context.config.raidenFTPd = c.raidenFTPd;
    context.hasServerCrc = c.hasServerCrc;
    context.serverCrc = c.hasServerCrc ? "0A1B2C3D" : "";
    upload(c.upload, c.waitingBytes);
    brenvik::addUploadRecord(context);
    EXPECT_EQ(record(), c.after);
  }
}

// The run's own upload waits: a line of its name that is not of this upload (another user, another
// size) is an earlier upload's, deleted since, and this upload's line takes its place; the same upload
// recorded already stays single, and the other files' lines stay as they were.
TEST_F(UploadRecordTest, TheWaitingUploadsLineTakesThePlaceOfAnEarlierUploadsOfItsName) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  const std::string alice = "alice|a.r01|5|Racers\r\n";
  const std::vector<Case> cases{
      {"another user's line", "bob|a.r00|9|Crew\r\nbob|A.R01|5|Crew\r\ncarol|a.r02|9|Crew\r\n",
       "bob|a.r00|9|Crew\r\ncarol|a.r02|9|Crew\r\n" + alice},
      {"the user's own line of another size", "alice|a.r01|9|Racers\r\n", alice},
      {"this upload's line", "bob|a.r00|9|Crew\n" + alice, "bob|a.r00|9|Crew\n" + alice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("check/Some.Release-GRP.crc", c.before);
    upload("a.r01", "12345");
    brenvik::addUploadRecord(context, brenvik::WaitingUpload::kThisRun);
    EXPECT_EQ(record(), c.after);
    // An earlier upload waiting (the run's own repeat deleted) keeps its line, whatever it holds.
    folder.write("check/Some.Release-GRP.crc", c.before);
    brenvik::addUploadRecord(context, brenvik::WaitingUpload::kEarlier);
    EXPECT_EQ(record(), c.before);
  }
}

TEST_F(UploadRecordTest, SizesPastFourGigabytesAreWrittenWhole) {
  upload("big.r00", "x");
  // A sparse file: the size is what counts, not the bytes on disk.
  std::filesystem::resize_file(folder.path("release/big.r00-not_tested"), 5ull * 1024 * 1024 * 1024 + 7);
  brenvik::addUploadRecord(context);
  EXPECT_EQ(record(), "alice|big.r00|5368709127|Racers\r\n");
}

// Every check reads the record whole, and users grow it by uploading: a line that would take it past
// its bound is not written, and one that grew past it otherwise is read to its last whole line within.
TEST_F(UploadRecordTest, TheRecordIsKeptWithinItsBound) {
  const std::string first = "bob|a.r00|9|Crew\r\n";
  auto padded = [&](std::size_t size) { return first + std::string(size - first.size() - 2, '#') + "\r\n"; };
  const std::string line = "alice|a.r01|1|Racers\r\n";
  upload("a.r01", "1");

  folder.write("check/Some.Release-GRP.crc", padded(brenvik::kUploadRecordLimit - line.size()));
  brenvik::addUploadRecord(context);
  EXPECT_EQ(record().size(), brenvik::kUploadRecordLimit);
  EXPECT_TRUE(record().ends_with("#\r\n" + line));

  folder.write("check/Some.Release-GRP.crc", padded(brenvik::kUploadRecordLimit - line.size() + 1));
  brenvik::addUploadRecord(context);
  EXPECT_EQ(record().size(), brenvik::kUploadRecordLimit - line.size() + 1) << "the line was written past the bound";

  folder.write("check/Some.Release-GRP.crc", padded(brenvik::kUploadRecordLimit - 1) + line);
  auto text = brenvik::readUploadRecord(brenvik::uploadRecordPath(context));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, padded(brenvik::kUploadRecordLimit - 1));
  EXPECT_TRUE(brenvik::recordNamesFile(*text, "a.r00"));
  EXPECT_FALSE(brenvik::recordNamesFile(*text, "a.r01"));
}

TEST_F(UploadRecordTest, RemovesTheLinesOfOneFileAndBlankLines) {
  folder.write("check/Some.Release-GRP.crc",
               "alice|a.r00|10|Racers|812|1:3\r\n"
               "\r\n"
               "bob|A.R01|20|Crew|700|unlimited\r\n"
               "carol|xa.r01|30|Crew|500|1:2\n"
               "dave|a.r01|40|Other\r\n");
  auto removed = brenvik::removeRecordLines(brenvik::uploadRecordPath(context), "a.r01");
  ASSERT_TRUE(removed.has_value());
  const std::vector<std::vector<std::string>> expected{{"bob", "A.R01", "20", "Crew", "700", "unlimited"},
                                                       {"dave", "a.r01", "40", "Other"}};
  EXPECT_EQ(*removed, expected);
  EXPECT_EQ(record(), "alice|a.r00|10|Racers|812|1:3\r\ncarol|xa.r01|30|Crew|500|1:2\r\n");

  // A record that does not exist is not made.
  context.flatReleaseName = "Other.Release-GRP";
  EXPECT_FALSE(brenvik::removeRecordLines(brenvik::uploadRecordPath(context), "a.r01").has_value());
  EXPECT_FALSE(folder.exists("check/Other.Release-GRP.crc"));
}

TEST_F(UploadRecordTest, LinesAppendedDuringRewritesAreKept) {
  // Racers append their lines while another run keeps taking a bad file's line out: a rewrite that
  // did not hold the lock from its read to its write would lose some of them.
  const std::string path = brenvik::uploadRecordPath(context);
  constexpr int kRacers = 4;
  constexpr int kLinesEach = 300;
  std::atomic<int> racing{kRacers};
  std::vector<std::thread> racers;
  for (int racer = 0; racer < kRacers; ++racer) {
    racers.emplace_back([&, racer] {
      for (int i = 0; i < kLinesEach; ++i) {
        platform::appendLocked(path, "racer" + std::to_string(racer) + "|f" + std::to_string(i) + ".r00|1|Crew\r\n");
      }
      --racing;
    });
  }
  while (racing > 0) {
    platform::appendLocked(path, "bad|gone.r00|1|Crew\r\n");
    brenvik::removeRecordLines(path, "gone.r00");
  }
  for (auto& racer : racers) racer.join();
  brenvik::removeRecordLines(path, "gone.r00");
  EXPECT_EQ(brenvik::recordLines(record()).size(), static_cast<std::size_t>(kRacers * kLinesEach));
}

}  // namespace

namespace {

TEST(RecordField, EachFieldOrNothingPastTheLast) {
  struct Case {
    std::string line;
    std::size_t index;
    std::string field;
  };
  const std::vector<Case> cases{
      {"bob|a.r00|1000|Crew|250|1:3", 0, "bob"},  {"bob|a.r00|1000|Crew|250|1:3", 1, "a.r00"},
      {"bob|a.r00|1000|Crew|250|1:3", 3, "Crew"}, {"bob|a.r00|1000|Crew|250|1:3", 5, "1:3"},
      {"bob|a.r00|1000|Crew|250|1:3", 6, ""},     {"bob", 0, "bob"},
      {"bob", 1, ""},                             {"bob||1000", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(brenvik::recordField(c.line, c.index), c.field) << c.line << " " << c.index;
}

}  // namespace
