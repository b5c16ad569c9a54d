// Many uploads of one release finishing at the same moment, each checked by its own Brenvik process:
// the race must end complete with every volume counted once and nothing of the race left behind.
#include "tests/support/brenvik_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::BrenvikSite;

constexpr int kVolumes = 30;

std::string volumeName(int index) {
  // load.rar, load.r00 .. load.r28: the names an SFV of RAR volumes lists.
  if (index == 0) return "load.rar";
  char name[16];
  std::snprintf(name, sizeof name, "load.r%02d", index - 1);
  return name;
}

// The folder's entries but the server's own access record.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != ".raidenftpd.acl") names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(BrenvikLoad, ThirtyVolumesFinishingTogetherCompleteTheRaceOnce) {
  BrenvikSite site;
  const std::string release = "ftp/iso/Load.Release-GRP/";
  std::vector<std::string> staged;
  for (int index = 0; index < kVolumes; ++index) {
    std::string data;
    for (int i = 0; i < 20000 + index; ++i) data += static_cast<char>((i * 31 + index * 7) % 256);
    site.write("work/" + volumeName(index), data);
    staged.push_back(volumeName(index));
  }
  std::vector<std::string> cksfv{"cksfv", "-b"};
  cksfv.insert(cksfv.end(), staged.begin(), staged.end());
  testsite::ProgramRun sfv = testsite::runToolOutput(cksfv, site.path("work"));
  ASSERT_EQ(sfv.exitCode, 0) << sfv.err;
  site.write(release + "load.sfv", sfv.out);
  site.upload(release + "load.sfv", "sfv", "alice", "Racers");
  ASSERT_TRUE(site.exists(release + "load.r00-missing"));

  for (const auto& name : staged) std::filesystem::copy_file(site.path("work/" + name), site.path(release + name));
  std::vector<std::thread> uploads;
  for (int index = 0; index < kVolumes; ++index) {
    uploads.emplace_back([&, index] {
      bool alice = index % 2 == 0;
      site.upload(release + volumeName(index), "up" + std::to_string(index), alice ? "alice" : "bob",
                  alice ? "Racers" : "Couriers");
    });
  }
  for (auto& upload : uploads) upload.join();

  std::vector<std::string> tags, missing;
  for (const auto& name : entriesOf(site.path(release))) {
    if (name.ends_with(") - [DEMO]")) tags.push_back(name);
    if (name.find("-missing") != std::string::npos || name.find("-not_tested") != std::string::npos) missing.push_back(name);
  }
  ASSERT_EQ(tags.size(), 1u) << "tags: " << ::testing::PrintToString(tags);
  EXPECT_NE(tags[0].find(" - 30F - COMPLETE "), std::string::npos) << tags[0];
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  // No incomplete marker beside the release, no upload record left in the work folder.
  EXPECT_EQ(entriesOf(site.path("ftp/iso")), std::vector<std::string>{"Load.Release-GRP"});
  EXPECT_FALSE(site.exists("check/Load.Release-GRP.crc"));
  std::string message = site.read(release + ".message");
  EXPECT_NE(message.find("COMPLETE - [100.0%]"), std::string::npos);
  EXPECT_NE(message.find("30/30 files present"), std::string::npos);
}

}  // namespace
