#include "upload_check/unrecorded_files.h"

#include "platform/archive_tester.h"
#include "platform/file_use.h"
#include "platform/message_sink.h"
#include "platform/server_control.h"
#include "tests/support/full_disk.h"
#include "tests/support/sfv_files.h"
#include "upload_check/release_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// A release whose SFV lists nine volumes in every state a file can be in when a check of the release
// looks for good files the record lacks.
class UnrecordedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> volumes;
    for (int volume = 0; volume <= 8; ++volume) {
      std::string name = "a.r0" + std::to_string(volume);
      site.write(site.release() + name, std::string(1000 + volume, static_cast<char>('a' + volume)));
      volumes.push_back(site.path(site.release() + name));
    }
    testsite::makeSfv(site.path(site.release() + "a.sfv"), volumes);
    site.context.services.serverControl = &server;
    site.context.services.messages = &messages;
    platform::AclFileServerControl::Entry owner;
    owner.owner = "bob";
    owner.group = "Crew";
    owner.mode = "766";
    ASSERT_TRUE(platform::AclFileServerControl::storeEntry(site.path(site.release() + "a.r00"), owner));
    site.write("check/Some.Release-GRP.crc", kRecorded);
    site.write(site.release() + "a.r02-missing", "");           // its check has not passed yet
    site.write(site.release() + "a.r04", std::string(1004, 'z'));  // bad bytes
    std::filesystem::remove(site.path(site.release() + "a.r05"));  // not uploaded
    site.write(site.release() + "a.r07-not_tested", "");         // waits for its test
    site.upload("a.r06", site.read(site.release() + "a.r06"));  // this run's own upload
    brenvik::computeReleaseNames(site.context, site.context.isoStart);
  }

  const std::string kRecorded = "alice|a.r01|1001|Racers|812.5|1:3\r\n";
  testsite::SfvCheckSite site;
  platform::AclFileServerControl server;
  platform::CollectingMessageSink messages;
};

TEST_F(UnrecordedFilesTest, AddsTheGoodFilesNoCheckRecordsOnceWithTheServersOwner) {
  platform::FileUse checkRunning(site.path(site.release() + "a.r03"));  // its own check records it
  EXPECT_EQ(brenvik::recordGoodFilesOnDisk(site.context), 2);
  EXPECT_EQ(site.record(), kRecorded + "bob|a.r00|1000|Crew|0|Unlimited\r\n" + "unknown|a.r08|1008|NoGroup|0|Unlimited\r\n");
  // The run's own SFV entry is what the per-file check left.
  site.context.sfvEntryName = "a.r06";
  EXPECT_EQ(brenvik::recordGoodFilesOnDisk(site.context), 0) << "never twice";
  EXPECT_EQ(site.context.sfvEntryName, "a.r06");
  EXPECT_EQ(site.record(), kRecorded + "bob|a.r00|1000|Crew|0|Unlimited\r\n" + "unknown|a.r08|1008|NoGroup|0|Unlimited\r\n");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(UnrecordedFilesTest, ARecordTheDiskCannotHoldStaysAsItWasAndTheOperatorHearsWhy) {
  {
    testsite::FullDiskStandIn full;
    EXPECT_EQ(brenvik::recordGoodFilesOnDisk(site.context), 0);
  }
  EXPECT_EQ(site.record(), kRecorded);
  // error.log is on the same full disk: its record is said too.
  ASSERT_EQ(messages.messages.size(), 2u);
  const std::string& logged = messages.messages[0];
  EXPECT_EQ(logged.rfind("Brenvik: error.log cannot be written (No space left on device); ID recordGoodFilesOnDisk", 0), 0u) << logged;
  const std::string& said = messages.messages[1];
  EXPECT_EQ(said, "Brenvik: the upload record " + site.path("check/Some.Release-GRP.crc") +
                      " cannot be written (No space left on device); a.r00, a.r03, a.r08 not counted yet");
}

// Answers by the archive's name, as a tester that read them would.
class NamedArchiveTester : public platform::ArchiveTester {
 public:
  int test(const std::string& path) override {
    if (path.find("warn") != std::string::npos) return 526;  // sound, with warnings
    return path.find("bad") != std::string::npos ? platform::kArchiveDamaged : platform::kArchiveGood;
  }
};

TEST(UnrecordedArchives, AddsTheGoodArchivesNoCheckRecordsWithoutARatio) {
  testsite::SfvCheckSite site;
  NamedArchiveTester tester;
  site.context.services.archiveTester = &tester;
  for (const char* name : {"good.zip", "Warn.ZIP", "bad.zip", "busy.zip", "recorded.zip", "notes.nfo", "own.zip"}) {
    site.write(site.release() + name, std::string(10, 'z'));
  }
  site.write(site.release() + "bad.zip-bad", std::string(10, 'z'));
  site.write("check/Some.Release-GRP.crc", "alice|recorded.zip|10|Racers|812.5\r\n");
  site.upload("own.zip", std::string(10, 'z'));
  brenvik::computeReleaseNames(site.context, site.context.isoStart);
  platform::FileUse checkRunning(site.path(site.release() + "busy.zip"));

  EXPECT_EQ(brenvik::recordGoodArchivesOnDisk(site.context), 2);
  EXPECT_EQ(site.record(), "alice|recorded.zip|10|Racers|812.5\r\nunknown|good.zip|10|NoGroup|0\r\n"
                           "unknown|Warn.ZIP|10|NoGroup|0\r\n");
  EXPECT_EQ(brenvik::recordGoodArchivesOnDisk(site.context), 0) << "never twice";
}

}  // namespace
