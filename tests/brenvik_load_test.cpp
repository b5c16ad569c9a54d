// Many uploads of one release finishing at the same moment, each checked by its own Brenvik process:
// the race must end complete with every volume counted once and nothing of the race left behind, and
// its once-only announce lines said once.
#include "tests/support/brenvik_site.h"
#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::BrenvikSite;

constexpr int kVolumes = 30;

std::string volumeName(int index) {
  // load.rar, load.r00 .. load.r28: the names an SFV of RAR volumes lists.
  if (index == 0) return "load.rar";
  const std::string number = std::to_string(index - 1);
  return "load.r" + std::string(number.size() < 2 ? 1 : 0, '0') + number;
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

// Rounds of a four-volume race (halfway at the second volume) whose checks meet the same count more
// than once: rechecks and a repeated upload of counted volumes, a damaged volume before its good copy,
// in half of the rounds volumes that wait for the SFV with a damaged one among them.
constexpr int kHalfwayRounds = 50;
// Releases raced side by side.
constexpr int kRoundsAtOnce = 5;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

void raceRound(const BrenvikSite& site, int round) {
  const std::string name = "Round" + std::to_string(round) + "-GRP";
  const std::string release = "ftp/iso/" + name + "/";
  const std::string prefix = "r" + std::to_string(round) + "-";
  auto put = [&](const std::string& volume, const std::string& bytes) { site.write(release + volume, bytes); };
  auto check = [&](const std::string& volume, const std::string& event, const std::string& user) {
    site.upload(release + volume, prefix + event, user, user == "alice" ? "Racers" : "Couriers");
  };
  std::vector<std::string> volumes;
  for (int index = 0; index < 4; ++index) {
    volumes.push_back("a.r0" + std::to_string(index));
    site.write("work/" + name + "/" + volumes.back(), std::string(4096 + index, static_cast<char>('k' + index)));
  }
  std::vector<std::string> paths;
  for (const auto& volume : volumes) paths.push_back(site.path("work/" + name + "/" + volume));
  testsite::makeSfv(site.path("work/" + name + "/a.sfv"), paths);
  auto good = [&](int index) { return site.read("work/" + name + "/" + volumes[index]); };
  std::string damaged = good(2);
  damaged[100] ^= 0x5a;

  if (round % 2 == 0) {
    // The SFV first, then two volumes: HALFWAY at the second.
    put("a.sfv", site.read("work/" + name + "/a.sfv"));
    check("a.sfv", "sfv", "alice");
    put(volumes[0], good(0));
    check(volumes[0], "v0", "alice");
  } else {
    // A good and a damaged volume wait for the SFV, which takes the damaged one's line away again.
    put(volumes[0], good(0));
    check(volumes[0], "v0", "alice");
    put(volumes[2], damaged);
    check(volumes[2], "bad-early", "bob");
    put("a.sfv", site.read("work/" + name + "/a.sfv"));
    check("a.sfv", "sfv", "alice");
  }
  put(volumes[1], good(1));
  check(volumes[1], "v1", "bob");

  std::vector<std::function<void()>> runs = {
      [&] { check(volumes[0], "re0+sc", "alice"); },
      [&] { check(volumes[1], "re1+sc", "bob"); },
      [&] { check(volumes[1], "again1", "bob"); },
      [&] {
        if (round % 2 == 0) {
          put(volumes[2], damaged);
          check(volumes[2], "bad", "bob");
        }
        put(volumes[2], good(2));
        check(volumes[2], "v2", "bob");
      },
      [&] {
        put(volumes[3], good(3));
        check(volumes[3], "v3", "alice");
      },
  };
  // Each round starts its runs in another order.
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < runs.size(); ++index) threads.emplace_back(runs[(index + round) % runs.size()]);
  for (auto& thread : threads) thread.join();
}

TEST(BrenvikLoad, HalfwayAndUpdateAreSaidOncePerRaceWhateverItsChecksRepeat) {
  BrenvikSite site;
  for (int first = 0; first < kHalfwayRounds; first += kRoundsAtOnce) {
    std::vector<std::thread> rounds;
    for (int round = first; round < first + kRoundsAtOnce && round < kHalfwayRounds; ++round) {
      rounds.emplace_back([&site, round] { raceRound(site, round); });
    }
    for (auto& round : rounds) round.join();
  }
  const std::string announced = site.announced();
  for (int round = 0; round < kHalfwayRounds; ++round) {
    const std::string name = "Round" + std::to_string(round) + "-GRP";
    SCOPED_TRACE(name);
    const std::string release = "\x02" + name + "\x02";
    EXPECT_EQ(occurrences(announced, " .:HALFWAY:. -\x02ISO\x02-  " + release + " "), 1u);
    EXPECT_EQ(occurrences(announced, " .:UPDATE:. -\x02ISO\x02-  " + release + " [Expecting \x02" "4"), 1u);
    EXPECT_EQ(occurrences(announced, " .:COMPLETE:. -\x02ISO\x02-  " + release + " "), 1u);
    std::string message = site.read("ftp/iso/" + name + "/.message");
    EXPECT_NE(message.find("4/4 files present"), std::string::npos) << message;
    for (const char* extension : {".crc", ".nfo", ".announced"}) EXPECT_FALSE(site.exists("check/" + name + extension));
  }
}


// Releases of one section checked at the same moment, each by another uploader: their checks rewrite
// the section's control record one after the other under its lock, so every kept marker's row names
// its own check's uploader, and the rows the server wrote meanwhile stay.
TEST(BrenvikLoad, ChecksOfOneSectionAtOnceEachLeaveTheirMarkersRow) {
  constexpr int kReleases = 12;
  BrenvikSite site;
  for (int volume = 0; volume < 2; ++volume) {
    site.write("work/a.r0" + std::to_string(volume), std::string(4096, static_cast<char>('a' + volume)));
  }
  testsite::makeSfv(site.path("work/a.sfv"), {site.path("work/a.r00"), site.path("work/a.r01")});
  const auto releaseOf = [](int index) { return "Side" + std::to_string(index) + "-GRP"; };
  for (int index = 0; index < kReleases; ++index) {
    const std::string release = "ftp/iso/" + releaseOf(index) + "/";
    site.makeFolder(release);
    testsite::recordUploader(site, "ftp/iso/" + releaseOf(index), "alice", "Racers");
    site.write(release + "a.sfv", site.read("work/a.sfv"));
    site.upload(release + "a.sfv", "sfv" + std::to_string(index), "alice", "Racers");
    site.write(release + "a.r00", site.read("work/a.r00"));
  }
  std::vector<std::thread> checks;
  for (int index = 0; index < kReleases; ++index) {
    checks.emplace_back([&, index] {
      const std::string racer = "racer" + std::to_string(index);
      site.upload("ftp/iso/" + releaseOf(index) + "/a.r00", "v" + std::to_string(index), racer, "Crew" + std::to_string(index));
    });
  }
  for (auto& check : checks) check.join();

  const std::string record = site.read("ftp/iso/.raidenftpd.acl");
  for (int index = 0; index < kReleases; ++index) {
    SCOPED_TRACE(releaseOf(index));
    const std::string number = std::to_string(index);
    EXPECT_NE(record.find(releaseOf(index) + "\talice\tRacers\t766\t0\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find(releaseOf(index) + ".--INCOMPLETE\tracer" + number + "\tCrew" + number + "\t544\t0\r\n"),
              std::string::npos)
        << record;
  }
  EXPECT_EQ(occurrences(record, "\r\n"), 2u * kReleases) << record;
}

}  // namespace
