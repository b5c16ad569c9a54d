/*
 * Tests the error log and the helpers that feed it. logError writes eight-line records to
 * error.log in the current folder, appendLineRetry adds one CRLF-ended line to a record file and
 * logs each failed try, and runStep runs a step and logs what it throws. Each test works in a
 * fresh site folder, and the RunContext it shares with these calls supplies the File line of every
 * record. logLines splits on CRLF, so a record's eight lines include its trailing empty one.
 */
#include "upload_check/error_log.h"

#include "platform/message_sink.h"
#include "tests/support/full_disk.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// error.log goes to the current folder: each test runs inside its own site folder.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inFolder_.emplace(site.root());
    // Every record below shows this path on its File line unless a test sets another.
    context.filePath = "/site/ftp/apps/Some.Release-GRP/disk1.zip";
  }
  void TearDown() override { inFolder_.reset(); }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::string text = site.read("error.log");
    // Only text ended by CRLF becomes a line: "a\r\n\r\nb" gives "a" and "", and the unended "b"
    // is dropped. A missing or empty log gives no lines.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  testsite::TemporarySite site;
  brenvik::RunContext context;

 private:
  std::optional<testsite::WorkingFolder> inFolder_;
};

TEST_F(ErrorLogTest, RecordHasEightLines) {
  // The description's own trailing CRLF is dropped, so this record still has eight lines and ends
  // its description at "File not found".
  brenvik::logError(context, "isoCheck_3", {53, "File not found\r\n"});
  // Set only after the first record, which therefore shows an empty Release line.
  context.flatReleaseName = "Some.Release-GRP";
  brenvik::logError(context, "crc_2", {70, "Permission denied"});

  auto lines = logLines();
  ASSERT_EQ(lines.size(), 16u);
  const std::vector<std::string> first = {"ID: isoCheck_3", "", "Release: ", "File: /site/ftp/apps/Some.Release-GRP/disk1.zip",
                                          "Error nummber : 53", "Error description : File not found", "-----", ""};
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The date changes from run to run, so only its shape is checked.
    if (i == 1) {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(Date: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"))) << lines[i];
    } else {
      EXPECT_EQ(lines[i], first[i]);
    }
  }
  // The second record starts at index 8, one record's length after the first.
  EXPECT_EQ(lines[8], "ID: crc_2");
  EXPECT_EQ(lines[10], "Release: Some.Release-GRP");
  EXPECT_EQ(lines[12], "Error nummber : 70");

  // An upload refused for a line break in its name is logged on its record's lines all the same.
  context.filePath = "/site/ftp/iso/Rel-GRP/a\r\nID: forged\nb.r00";
  // Line breaks in the path and the release name are removed, not escaped: "Rel\n-GRP" becomes
  // "Rel-GRP", and the third record keeps indices 16 to 23.
  context.flatReleaseName = "Rel\n-GRP";
  brenvik::logError(context, "removeDupeFileRow", {5, "busy"});
  lines = logLines();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[18], "Release: Rel-GRP");
  EXPECT_EQ(lines[19], "File: /site/ftp/iso/Rel-GRP/aID: forgedb.r00");
}

TEST_F(ErrorLogTest, AppendLineRetryAppendsOrCreatesOneLine) {
  site.write("work/existing.crc", "alice|a.rar|10|Racers\r\n");
  EXPECT_TRUE(brenvik::appendLineRetry(context, site.path("work/existing.crc"), "bob|b.rar|20|Racers", "crc_2"));
  // A file that does not exist yet is created holding just this line.
  EXPECT_TRUE(brenvik::appendLineRetry(context, site.path("work/new.crc"), "carol|c.rar\r\n|30|\nTeam", "nocrc_2"));
  EXPECT_EQ(site.read("work/existing.crc"), "alice|a.rar|10|Racers\r\nbob|b.rar|20|Racers\r\n");
  EXPECT_EQ(site.read("work/new.crc"), "carol|c.rar|30|Team\r\n");  // line breaks inside cannot split the record
  // An append that succeeds on the first try logs nothing.
  EXPECT_FALSE(site.exists("error.log"));
}

TEST_F(ErrorLogTest, AppendLineRetryGivesUpWhenTheFolderIsMissing) {
  EXPECT_FALSE(brenvik::appendLineRetry(context, site.path("missing/x.crc"), "line", "crc_2", std::chrono::milliseconds(1)));
  auto lines = logLines();
  // Every try fails the same way, and the function does not create the missing folder.
  ASSERT_EQ(lines.size(), 8u * brenvik::kAppendAttempts);  // one record per failed try, then no more
  for (std::size_t record = 0; record < lines.size(); record += 8) EXPECT_EQ(lines[record], "ID: crc_2");
  EXPECT_FALSE(site.exists("missing"));
}

TEST_F(ErrorLogTest, RunStepSkipsAFailingStepAndRecordsIt) {
  bool after = false;
  // The StepError's number and text become the record's error number and description.
  EXPECT_FALSE(brenvik::runStep(context, "processSFV_2", [] { throw brenvik::StepError(76, "Path not found"); }));
  // An empty ID runs the step and reports failure, but writes no record.
  EXPECT_FALSE(brenvik::runStep(context, "", [] { throw std::runtime_error("not recorded"); }));
  EXPECT_TRUE(brenvik::runStep(context, "never", [&] { after = true; }));
  // RunEnded is not swallowed and still leaves runStep, so a step can end the whole run.
  EXPECT_THROW(brenvik::runStep(context, "x", [] { throw brenvik::RunEnded{}; }), brenvik::RunEnded);
  EXPECT_TRUE(after);
  auto lines = logLines();
  // Of the four steps, only the one with an ID and a StepError left a record.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "ID: processSFV_2");
  EXPECT_EQ(lines[4], "Error nummber : 76");
  EXPECT_EQ(lines[5], "Error description : Path not found");
}

// A full disk is no file held for a moment: the append stops at the first failure, leaves the record
// as it was, and tells its caller why. The log on that disk cannot take its record either: the
// operator reads it on stderr.
TEST_F(ErrorLogTest, OnAFullDiskTheAppendStopsAtOnceAndTheLogGoesToStderr) {
  platform::CollectingMessageSink messages;
  context.services.messages = &messages;
  site.write("work/existing.crc", "alice|a.rar|10|Racers\r\n");
  {
    testsite::FullDiskStandIn full(6);
    // Cleared, so the check below sees only the errno left by the failed append.
    errno = 0;
    EXPECT_FALSE(brenvik::appendLineRetry(context, site.path("work/existing.crc"), "bob|b.rar|20|Racers", "crc_2"));
    EXPECT_EQ(errno, ENOSPC);
  }
  // The existing line stays whole, with no part of the new line written after it.
  EXPECT_EQ(site.read("work/existing.crc"), "alice|a.rar|10|Racers\r\n");
  EXPECT_FALSE(site.exists("error.log"));
  // One message carries both the log's own failure and the record it could not hold.
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Brenvik: error.log cannot be written (No space left on device); ID "
                                                        "crc_2, file /site/ftp/apps/Some.Release-GRP/disk1.zip: No space "
                                                        "left on device"});
}

}  // namespace
