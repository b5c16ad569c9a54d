// A release deleted or nuked while the checks of its race run: the checks end at once without making
// anything of the release again, and its race record goes with it or follows it.
#include "tests/support/brenvik_site.h"
#include "tests/support/hook_site.h"
#include "tests/support/sanitizer_allowance.h"
#include "tests/support/sfv_files.h"
#include "upload_check/upload_record.h"

#include "platform/file_system.h"
#include "platform/folder_lock.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/server_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kVolumes = 30;
// Every check ends this soon after its release is gone (one that waited for its file would take 10 s
// and more; each of them now ends at its next step).
constexpr auto kCheckEndBound = 5s * testsite::kSanitizerSlowdown;
// Bounds of the test's own waits for the race to reach a state; far above what any run needs.
constexpr auto kRaceStateWait = 60s;
constexpr auto kPollPause = 10ms;

const std::string kGoneReply = " > release folder is gone... upload not counted...";
const std::string kCountedReply = " Checks completed in ";

std::string volumeName(int index) {
  if (index == 0) return "race.rar";
  char name[32];
  std::snprintf(name, sizeof name, "race.r%02d", index - 1);
  return name;
}

// Brenvik, Tolmar and the hooks on one site, ftp/iso a section of both.
class RaceSite : public testsite::HookSite {
 public:
  RaceSite() {
    testsite::installBrenvikBeside(*this);
    setting("PATHS", "nbPaths", "5");
    setting("PATHS", "Path5", path("ftp/iso") + "|/iso|ISO|3|1|0");
  }

  // Brenvik's MP3 section made dated: its releases lie in day folders.
  void dateMp3() const {
    write("bin/Brenvik.ini", platform::replaceAll(read("bin/Brenvik.ini"), "DaylyMP3Structure=0", "DaylyMP3Structure=1"));
  }

  // The release's SFV uploaded (placeholders for all volumes) and the volumes made in work/.
  void stage(const std::string& release, int volumes = kVolumes, int volumeBytes = 20000) {
    std::vector<std::string> names;
    for (int index = 0; index < volumes; ++index) {
      std::string data;
      for (int i = 0; i < volumeBytes + index; ++i) data += static_cast<char>((i * 31 + index * 7) % 256);
      write("work/" + volumeName(index), data);
      names.push_back(volumeName(index));
    }
    std::vector<std::string> cksfv{"cksfv", "-b"};
    cksfv.insert(cksfv.end(), names.begin(), names.end());
    testsite::ProgramRun sfv = testsite::runToolOutput(cksfv, path("work"));
    ASSERT_EQ(sfv.exitCode, 0) << sfv.err;
    write(release + "race.sfv", sfv.out);
    upload(release + "race.sfv", "sfv");
    ASSERT_TRUE(exists(release + "race.r00-missing"));
  }
  void bringIn(const std::string& release, int index) const {
    stdfs::copy_file(path("work/" + volumeName(index)), path(release + volumeName(index)));
  }
  testsite::ProgramRun upload(const std::string& relative, const std::string& eventId) const {
    return run("Brenvik", {testsite::raidenLine(path(relative), "alice", "Racers", eventId)});
  }
  std::string askReply(const std::string& eventId) const { return read("raiden/Output/ask-onFileUploaded." + eventId); }

  // Waits (bounded) until the condition holds.
  template <typename Condition>
  bool waitFor(Condition condition) const {
    for (auto deadline = Clock::now() + kRaceStateWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollPause)) {
      if (condition()) return true;
    }
    return condition();
  }

  // The runs that use a folder, and those that wait for its users.
  int usesOf(const std::string& relative) const { return testsite::folderByteLocks(path(relative), 0); }
  int waitsOn(const std::string& relative) const { return testsite::folderByteLocks(path(relative), 1); }
};

// The checks of some volumes, each in its own thread; notes when each ended.
class Checks {
 public:
  Checks(const RaceSite& site, const std::string& release, const std::vector<int>& volumes, const std::string& prefix) {
    for (int index : volumes) {
      threads_.emplace_back([&, index, release, prefix] {
        site.upload(release + volumeName(index), prefix + std::to_string(index));
        std::lock_guard<std::mutex> guard(mutex_);
        ends_.push_back(Clock::now());
      });
    }
  }
  // Joins them; the time the last one ended.
  Clock::time_point join() {
    for (auto& thread : threads_) thread.join();
    Clock::time_point last{};
    for (auto end : ends_) last = std::max(last, end);
    return last;
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<Clock::time_point> ends_;
};

std::set<std::string> recordedNames(const std::string& record) {
  std::set<std::string> names;
  for (const std::string& line : platform::splitText(record, "\r\n")) {
    std::vector<std::string> fields = platform::splitText(line, "|");
    if (fields.size() > 1) names.insert(fields[1]);
  }
  return names;
}

TEST(ReleaseGone, DeletedMidRaceEveryCheckEndsAtOnceAndNothingOfTheReleaseStays) {
  RaceSite site;
  const std::string release = "ftp/iso/Race.Release-GRP/";
  site.stage(release);
  std::vector<int> all;
  for (int index = 0; index < kVolumes; ++index) {
    site.bringIn(release, index);
    all.push_back(index);
  }
  Checks checks(site, release, all, "del");
  // As soon as the race has begun (its first upload recorded), the release is deleted as the server
  // deletes a folder: again while a check still writes into it meanwhile.
  ASSERT_TRUE(site.waitFor([&] { return site.exists("check/Race.Release-GRP.crc"); }));
  ASSERT_TRUE(site.waitFor([&] {
    std::error_code ignored;
    stdfs::remove_all(site.path(release), ignored);
    return !site.exists(release);
  }));
  const Clock::time_point deleted = Clock::now();
  site.runHook("Sundrel", {testsite::serverLine({"alice", "Racers", site.path("ftp/iso/Race.Release-GRP"), "9"})});
  const Clock::time_point lastEnd = checks.join();

  EXPECT_LT(lastEnd - deleted, kCheckEndBound);
  EXPECT_FALSE(site.exists(release));
  EXPECT_FALSE(site.exists("check/Race.Release-GRP.crc"));
  EXPECT_FALSE(site.exists("check/Race.Release-GRP.nfo"));
  // No check answers both: a check that found the release gone never says its upload was counted.
  // (One that met the release half deleted, its SFV already gone, answers as for a release without
  // one.)
  int goneAnswers = 0;
  for (int index = 0; index < kVolumes; ++index) {
    std::string reply = site.askReply("del" + std::to_string(index));
    bool counted = reply.find(kCountedReply) != std::string::npos;
    bool gone = reply.find(kGoneReply) != std::string::npos;
    EXPECT_FALSE(counted && gone) << volumeName(index) << ": " << reply;
    goneAnswers += gone;
  }
  EXPECT_GT(goneAnswers, 0);
}

TEST(ReleaseGone, NukedMidRaceChecksFinishFirstOrFindItNukedAndUnnukeBringsTheRaceBack) {
  RaceSite site;
  const std::string release = "ftp/iso/Race.Release-GRP/";
  const std::string nuked = "ftp/iso/[NUKED]-Race.Release-GRP-[NUKED]/";
  site.stage(release);
  std::vector<int> before, after;
  for (int index = 0; index < kVolumes; ++index) (index % 3 == 2 ? after : before).push_back(index);
  for (int index : before) site.bringIn(release, index);

  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  Clock::time_point nukeStarted;
  std::string nukeReply;
  {
    // The checks start while the release is held, so all of them are running when the nuke comes.
    auto hold = std::make_unique<platform::FolderLock>(site.path(release));
    ASSERT_TRUE(hold->held());
    Checks checks(site, release, before, "up");
    // (Not an ASSERT: the checks' threads must be joined whatever happens.)
    EXPECT_TRUE(site.waitFor([&] { return site.usesOf(release) == static_cast<int>(before.size()); }));
    std::thread nuke([&] {
      nukeStarted = Clock::now();
      nukeReply = site.siteCommand("NUKE Race.Release-GRP 2 mid race", nuker);
    });
    hold.reset();
    nuke.join();
    const Clock::time_point lastEnd = checks.join();
    EXPECT_LT(lastEnd - nukeStarted, kCheckEndBound);
  }
  EXPECT_NE(nukeReply.find(" Nuke Completed."), std::string::npos) << nukeReply;
  EXPECT_EQ(site.lastRun().err, "");
  ASSERT_TRUE(site.exists(nuked));
  EXPECT_FALSE(site.exists(release));

  // Uploads finished after the nuke find it nuked: nothing is made under the old name.
  for (int index : after) {
    site.upload(release + volumeName(index), "late" + std::to_string(index));
    EXPECT_NE(site.askReply("late" + std::to_string(index)).find(kGoneReply), std::string::npos);
  }
  EXPECT_FALSE(site.exists(release));
  EXPECT_FALSE(site.exists("check/Race.Release-GRP.crc"));

  // The checks that started before the nuke all finished first: no placeholder beside a present file.
  std::set<std::string> counted;
  for (int index : before) {
    EXPECT_NE(site.askReply("up" + std::to_string(index)).find(kCountedReply), std::string::npos) << volumeName(index);
    counted.insert(volumeName(index));
  }
  for (const auto& entry : stdfs::directory_iterator(site.path(nuked))) {
    std::string name = entry.path().filename().string();
    if (name.ends_with("-missing")) {
      EXPECT_FALSE(site.exists(nuked + name.substr(0, name.size() - 8))) << name;
    }
  }
  // The race record followed the release, and the list of what its race said with it.
  EXPECT_EQ(recordedNames(site.read("check/[NUKED]-Race.Release-GRP-[NUKED].crc")), counted);
  EXPECT_EQ(site.read("check/[NUKED]-Race.Release-GRP-[NUKED].announced"), "UPDATE\r\nHALFWAY\r\n");

  std::string unnukeReply = site.siteCommand("UNNUKE Race.Release-GRP back", nuker);
  EXPECT_NE(unnukeReply.find(" UnNuke Completed."), std::string::npos) << unnukeReply;
  EXPECT_FALSE(site.exists("check/[NUKED]-Race.Release-GRP-[NUKED].crc"));
  EXPECT_EQ(recordedNames(site.read("check/Race.Release-GRP.crc")), counted);
  EXPECT_TRUE(site.exists("check/Race.Release-GRP.announced"));

  // A recheck of each other file completes the race; a counted one checked again says nothing new.
  site.run("Brenvik", {testsite::raidenLine(site.path(release + volumeName(before.front())), "alice", "Racers", "again+sc")});
  for (int index : after) {
    site.bringIn(release, index);
    site.run("Brenvik", {testsite::raidenLine(site.path(release + volumeName(index)), "bob", "Couriers",
                                              std::to_string(index) + "+sc")});
  }
  std::string message = site.read(release + ".message");
  EXPECT_NE(message.find("COMPLETE - [100.0%]"), std::string::npos) << message;
  EXPECT_NE(message.find("30/30 files present"), std::string::npos);
  EXPECT_FALSE(site.exists("check/Race.Release-GRP.crc"));
  EXPECT_FALSE(site.exists("check/Race.Release-GRP.announced"));
  const std::string announced = site.read("sitebot/announce.txt");
  for (const char* once : {" .:UPDATE:. ", " .:HALFWAY:. ", " .:COMPLETE:. "}) {
    std::size_t count = 0;
    for (auto at = announced.find(once); at != std::string::npos; at = announced.find(once, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << once;
  }
}

}  // namespace

namespace {

// The checker's file of a flat name in check/, named as the checker names it.
std::string checkerFile(const std::string& flatName, const char* extension) {
  return "check/" + records::checkerFileName(flatName, extension);
}

// A 245-byte release: its nuked name is cut to the name limit, and the nuked flat name with ".crc"
// would pass it. The race's record follows the release into the nuked name and back.
TEST(ReleaseGone, AReleaseNearTheNameLimitKeepsItsRaceThroughNukeAndUnnuke) {
  RaceSite site;
  // A two-byte character across the byte where the nuked name is cut.
  const std::string name = std::string(238, 'a') + "\xC3\xA9" + "bbbbb";
  ASSERT_EQ(name.size(), 245u);
  const std::string nukedName = "[NUKED]-" + std::string(238, 'a') + "-[NUKED]";
  const std::string release = "ftp/iso/" + name + "/", nuked = "ftp/iso/" + nukedName + "/";
  constexpr int kLongVolumes = 4;
  site.stage(release, kLongVolumes);
  for (int index : {0, 1}) {
    site.bringIn(release, index);
    site.upload(release + volumeName(index), "up" + std::to_string(index));
  }
  ASSERT_EQ(recordedNames(site.read(checkerFile(name, ".crc"))), (std::set<std::string>{"race.rar", "race.r00"}));

  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  std::string nukeReply;
  {
    // A check running in the release when the nuke comes: the nuke waits for it.
    site.bringIn(release, 2);
    auto hold = std::make_unique<platform::FolderLock>(site.path(release));
    ASSERT_TRUE(hold->held());
    Checks check(site, release, {2}, "up");
    EXPECT_TRUE(site.waitFor([&] { return site.usesOf(release) == 1; }));
    std::thread nuke([&] { nukeReply = site.siteCommand("NUKE " + name + " 2 too long", nuker); });
    EXPECT_TRUE(site.waitFor([&] { return site.waitsOn(release) == 1; }));
    hold.reset();
    nuke.join();
    check.join();
  }
  EXPECT_EQ(nukeReply.substr(0, nukeReply.find("\r\n")), " Nuke Completed.") << nukeReply;
  EXPECT_NE(site.askReply("up2").find(kCountedReply), std::string::npos) << site.askReply("up2");
  ASSERT_TRUE(site.exists(nuked));
  const std::set<std::string> counted{"race.rar", "race.r00", "race.r01"};
  const std::string nukedRecord = checkerFile(nukedName, ".crc");
  EXPECT_GT(nukedName.size() + 4, platform::fs::kNameLimit);
  EXPECT_EQ(recordedNames(site.read(nukedRecord)), counted);
  for (const char* extension : {".crc", ".nfo", ".announced"}) EXPECT_FALSE(site.exists(checkerFile(name, extension)));

  // A check that comes after the nuke finds the release gone under its name: nothing of the race is lost.
  site.upload(release + volumeName(3), "late");
  EXPECT_FALSE(site.exists(release));
  EXPECT_NE(site.askReply("late").find(kGoneReply), std::string::npos) << site.askReply("late");
  EXPECT_EQ(recordedNames(site.read(nukedRecord)), counted);

  const std::string unnukeReply = site.siteCommand("UNNUKE " + name + " back", nuker);
  EXPECT_EQ(unnukeReply.substr(0, unnukeReply.find("\r\n")), " UnNuke Completed.") << unnukeReply;
  EXPECT_FALSE(site.exists(nukedRecord));
  EXPECT_EQ(recordedNames(site.read(checkerFile(name, ".crc"))), counted);

  // The last volume completes the count where the race stood.
  site.bringIn(release, 3);
  site.upload(release + volumeName(3), "last");
  EXPECT_NE(site.askReply("last").find(kCountedReply), std::string::npos) << site.askReply("last");
  const std::string message = site.read(release + ".message");
  EXPECT_NE(message.find("COMPLETE - [100.0%]"), std::string::npos) << message;
  EXPECT_NE(message.find("4/4 files present"), std::string::npos) << message;
  EXPECT_FALSE(site.exists(checkerFile(name, ".crc")));
}

// A CD1 inside a 250-byte release: its flat name with ".crc" passes the name limit.
TEST(ReleaseGone, ACdInsideAReleaseNearTheNameLimitRecordsItsUploads) {
  RaceSite site;
  const std::string name = std::string(246, 'c') + "-GRP";
  ASSERT_EQ(name.size(), 250u);
  const std::string disc = "ftp/iso/" + name + "/CD1/";
  const std::string record = checkerFile(name + "-CD1", ".crc");
  site.stage(disc, 3);
  for (int index : {0, 1}) {
    site.bringIn(disc, index);
    site.upload(disc + volumeName(index), "cd" + std::to_string(index));
    EXPECT_NE(site.askReply("cd" + std::to_string(index)).find(kCountedReply), std::string::npos)
        << site.askReply("cd" + std::to_string(index));
  }
  EXPECT_EQ(recordedNames(site.read(record)), (std::set<std::string>{"race.rar", "race.r00"}));
  EXPECT_NE(site.read(disc + ".message").find("2/3 files present"), std::string::npos) << site.read(disc + ".message");

  site.bringIn(disc, 2);
  site.upload(disc + volumeName(2), "cd2");
  EXPECT_NE(site.read(disc + ".message").find("COMPLETE - [100.0%]"), std::string::npos) << site.read(disc + ".message");
  EXPECT_FALSE(site.exists(record));
}

}  // namespace

namespace {

TEST(ReleaseGone, WipedReleasesTakeTheirRecordsAlong) {
  RaceSite site;
  testsite::SiteCaller wiper;
  wiper.currentDir = site.path("ftp/iso");
  for (const char* name : {"Wiped-GRP", "Wiped-GRP/CD1", "[NUKED]-Old-GRP-[NUKED]", "Kept-GRP"}) {
    site.write("ftp/iso/" + std::string(name) + "/a.r00", "data");
    site.write("check/" + platform::replaceAll(name, "/", "-") + ".crc", "alice|a.r00|4|Racers\r\n");
  }
  // Nuked by a NUKE: it holds the marker the nuke locked.
  const std::string marker = "ftp/iso/[NUKED]-Old-GRP-[NUKED]/NUKED 1x by nuker - old";
  site.makeFolder(marker);
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(site.path(marker), {"", "nuker", "Nukers", "000", "0"}));
  EXPECT_NE(site.siteCommand("WIPE Wiped-GRP", wiper).find(" Wipe completed."), std::string::npos);
  EXPECT_NE(site.siteCommand("WIPENUKES", wiper).find(" Wipenukes completed."), std::string::npos);
  EXPECT_FALSE(site.exists("check/Wiped-GRP.crc"));
  EXPECT_FALSE(site.exists("check/Wiped-GRP-CD1.crc"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Old-GRP-[NUKED].crc"));
  EXPECT_TRUE(site.exists("check/Kept-GRP.crc"));
  EXPECT_TRUE(site.exists("ftp/iso/Kept-GRP/a.r00"));
}

}  // namespace

namespace {

TEST(ReleaseGone, ANukeWaitsForTheChecksInFoldersInsideTheRelease) {
  RaceSite site;
  const std::string release = "ftp/iso/Disc.Release-GRP/";
  const std::string disc = release + "CD1/";
  site.stage(disc);
  site.bringIn(disc, 0);
  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  std::string nukeReply;
  {
    // The check of CD1 waits at its hold of CD1 while it uses the release.
    auto hold = std::make_unique<platform::FolderLock>(site.path(disc));
    Checks check(site, disc, {0}, "cd");
    EXPECT_TRUE(site.waitFor([&] { return site.usesOf(release) == 1; }));
    std::thread nuke([&] { nukeReply = site.siteCommand("NUKE Disc.Release-GRP 1 wrong disc", nuker); });
    // Time for the nuke to come first if it did not wait (on a slow machine it merely comes later).
    std::this_thread::sleep_for(500ms);
    hold.reset();
    nuke.join();
    check.join();
  }
  EXPECT_NE(nukeReply.find(" Nuke Completed."), std::string::npos) << nukeReply;
  EXPECT_NE(site.askReply("cd0").find(kCountedReply), std::string::npos) << site.askReply("cd0");
  EXPECT_FALSE(site.exists("ftp/iso/[NUKED]-Disc.Release-GRP-[NUKED]/CD1/race.rar-missing"));
  EXPECT_EQ(recordedNames(site.read("check/[NUKED]-Disc.Release-GRP-[NUKED]-CD1.crc")), std::set<std::string>{"race.rar"});
}

}  // namespace

namespace {

// Rounds of a nuke among late uploads: each round is a new chance for a check to come between the
// nuke's steps.
constexpr int kNukeRounds = 20;
constexpr int kRoundVolumes = 23;
constexpr int kCountedBeforeTheNuke = 3;
constexpr int kLateChecks = 17;
constexpr int kSmallVolumeBytes = 2000;
// The pause between the starts of the late checks: with it some come while the nuke holds the release.
constexpr auto kLateCheckSpacing = 12ms;

std::string nukedRecord(const std::string& name) { return "check/[NUKED]-" + name + "-[NUKED].crc"; }

TEST(ReleaseGone, ANukeAmongLateUploadsCountsExactlyTheUploadsAnsweredAsCounted) {
  RaceSite site;
  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  for (int round = 0; round < kNukeRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "Round" + std::to_string(round) + "-GRP";
    const std::string release = "ftp/iso/" + name + "/";
    const std::string events = "r" + std::to_string(round) + "-";
    site.stage(release, kRoundVolumes, kSmallVolumeBytes);
    std::vector<int> late;
    for (int index = 0; index < kCountedBeforeTheNuke + kLateChecks; ++index) {
      site.bringIn(release, index);
      if (index < kCountedBeforeTheNuke) {
        site.upload(release + volumeName(index), events + std::to_string(index));
      } else {
        late.push_back(index);
      }
    }
    std::string nukeReply;
    {
      // The late checks start one after another while the nuke runs, so some come while it holds.
      std::thread nuke([&] { nukeReply = site.siteCommand("NUKE " + name + " 1 test", nuker); });
      std::vector<std::unique_ptr<Checks>> checks;
      for (int index : late) {
        checks.push_back(std::make_unique<Checks>(site, release, std::vector<int>{index}, events));
        std::this_thread::sleep_for(kLateCheckSpacing);
      }
      nuke.join();
      for (auto& check : checks) check->join();
    }
    EXPECT_NE(nukeReply.find(" Nuke Completed."), std::string::npos) << nukeReply;
    std::set<std::string> counted;
    for (int index = 0; index < kCountedBeforeTheNuke + kLateChecks; ++index) {
      if (site.askReply(events + std::to_string(index)).find(kCountedReply) != std::string::npos) {
        counted.insert(volumeName(index));
      }
    }
    EXPECT_GE(counted.size(), static_cast<std::size_t>(kCountedBeforeTheNuke));
    ASSERT_TRUE(site.exists(nukedRecord(name)));
    // Every upload is counted by its own check, which says so, or not at all: none by another check.
    EXPECT_EQ(recordedNames(site.read(nukedRecord(name))), counted);
    EXPECT_FALSE(site.exists("check/" + name + ".crc"));
    EXPECT_FALSE(site.exists("ftp/iso/" + name + ".--INCOMPLETE"));
  }
}

// Uploaders streaming into one release, as their checks use it: each check overlaps the others, so at
// no moment is the release free of checks.
constexpr int kStreamers = 4;
constexpr auto kCheckLength = 20ms;

TEST(ReleaseGone, ANukeIntoStreamingUploadsCompletesWhileTheyStream) {
  RaceSite site;
  const std::string release = "ftp/iso/Stream-GRP/";
  site.write(release + "a.r00", "data");
  std::atomic<bool> stop{false};
  std::atomic<int> checks{0};
  std::vector<std::thread> streamers;
  for (int streamer = 0; streamer < kStreamers; ++streamer) {
    streamers.emplace_back([&, streamer] {
      std::this_thread::sleep_for(kCheckLength * streamer / kStreamers);
      while (!stop) {
        platform::FolderUse check(site.path(release));
        ++checks;
        std::this_thread::sleep_for(kCheckLength);
      }
    });
  }
  EXPECT_TRUE(site.waitFor([&] { return checks >= 2 * kStreamers; }));
  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  // The uploads go on until the nuke has answered.
  std::string nukeReply = site.siteCommand("NUKE Stream-GRP 1 test", nuker);
  stop = true;
  for (auto& streamer : streamers) streamer.join();
  EXPECT_NE(nukeReply.find(" Nuke Completed."), std::string::npos) << nukeReply;
  EXPECT_TRUE(site.exists("ftp/iso/[NUKED]-Stream-GRP-[NUKED]/a.r00"));
}

TEST(ReleaseGone, NukeAndWipeTakeTheIncompleteMarkersAlongAndACheckMakesItAgainAfterUnnuke) {
  RaceSite site;
  site.dateMp3();  // its markers lie in the day folder
  testsite::SiteCaller caller;
  caller.currentDir = site.path("ftp/iso");
  site.stage("ftp/iso/Marked-GRP/", 3, kSmallVolumeBytes);
  site.stage("ftp/iso/Disc-GRP/CD1/", 3, kSmallVolumeBytes);
  site.stage("ftp/mp3/1215/Dated-GRP/", 3, kSmallVolumeBytes);
  for (const char* marker : {"ftp/iso/Marked-GRP.--INCOMPLETE", "ftp/iso/Disc-GRP-CD1.--INCOMPLETE",
                             "ftp/mp3/1215/Dated-GRP.--INCOMPLETE"}) {
    ASSERT_TRUE(site.exists(marker)) << marker;
  }

  EXPECT_NE(site.siteCommand("NUKE Marked-GRP 1 test", caller).find(" Nuke Completed."), std::string::npos);
  EXPECT_NE(site.siteCommand("NUKE Disc-GRP 1 test", caller).find(" Nuke Completed."), std::string::npos);
  EXPECT_FALSE(site.exists("ftp/iso/Marked-GRP.--INCOMPLETE"));
  EXPECT_FALSE(site.exists("ftp/iso/Disc-GRP-CD1.--INCOMPLETE"));
  EXPECT_FALSE(site.exists("ftp/iso/[NUKED]-Marked-GRP-[NUKED].--INCOMPLETE"));
  // A check in the nuked folder marks it under the nuked name; that marker goes with UNNUKE.
  site.bringIn("ftp/iso/[NUKED]-Marked-GRP-[NUKED]/", 1);
  site.upload("ftp/iso/[NUKED]-Marked-GRP-[NUKED]/" + volumeName(1), "nuked");
  EXPECT_TRUE(site.exists("ftp/iso/[NUKED]-Marked-GRP-[NUKED].--INCOMPLETE"));

  // Unnuked, the release is incomplete again: its next check makes the marker again.
  EXPECT_NE(site.siteCommand("UNNUKE Marked-GRP back", caller).find(" UnNuke Completed."), std::string::npos);
  EXPECT_FALSE(site.exists("ftp/iso/[NUKED]-Marked-GRP-[NUKED].--INCOMPLETE"));
  EXPECT_FALSE(site.exists("ftp/iso/Marked-GRP.--INCOMPLETE"));
  site.bringIn("ftp/iso/Marked-GRP/", 0);
  site.upload("ftp/iso/Marked-GRP/" + volumeName(0), "back");
  EXPECT_NE(site.askReply("back").find(kCountedReply), std::string::npos) << site.askReply("back");
  EXPECT_TRUE(site.exists("ftp/iso/Marked-GRP.--INCOMPLETE"));

  EXPECT_NE(site.siteCommand("WIPE Marked-GRP", caller).find(" Wipe completed."), std::string::npos);
  EXPECT_FALSE(site.exists("ftp/iso/Marked-GRP.--INCOMPLETE"));
  caller.currentDir = site.path("ftp/mp3/1215");
  EXPECT_NE(site.siteCommand("WIPE Dated-GRP", caller).find(" Wipe completed."), std::string::npos);
  EXPECT_FALSE(site.exists("ftp/mp3/1215/Dated-GRP.--INCOMPLETE"));
  EXPECT_TRUE(site.exists("ftp/mp3/1215"));
}

TEST(ReleaseGone, AWipeWaitsForTheChecksOfTheReleasesInAndAroundIt) {
  RaceSite site;
  site.dateMp3();
  struct Case {
    const char* name;
    std::string current, command, used, wiped;
  };
  const std::vector<Case> cases = {
      {"a folder inside a release", "ftp/iso", "WIPE Rel-GRP/CD1", "ftp/iso/Rel-GRP", "ftp/iso/Rel-GRP/CD1"},
      {"a day folder", "ftp/mp3", "WIPE 1215", "ftp/mp3/1215/Rel-GRP", "ftp/mp3/1215"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.write(c.wiped + "/a.r00", "data");
    site.makeFolder(c.used);
    testsite::SiteCaller wiper;
    wiper.currentDir = site.path(c.current);
    std::string reply;
    {
      // A check running in the release.
      auto check = std::make_unique<platform::FolderUse>(site.path(c.used));
      std::thread wipe([&] { reply = site.siteCommand(c.command, wiper); });
      EXPECT_TRUE(site.waitFor([&] { return site.waitsOn(c.used) == 1; }));
      EXPECT_TRUE(site.exists(c.wiped + "/a.r00"));
      check.reset();
      wipe.join();
    }
    EXPECT_NE(reply.find(" Wipe completed."), std::string::npos) << reply;
    EXPECT_FALSE(site.exists(c.wiped));
  }
}

// A release of four volumes (staged with their SFV) whose first three are uploaded and counted.
void countThreeOfFourVolumes(RaceSite& site, const std::string& release) {
  site.stage(release, 4, kSmallVolumeBytes);
  for (int index : {0, 1, 2}) {
    site.bringIn(release, index);
    site.upload(release + volumeName(index), "up" + std::to_string(index));
  }
}

// Makes a file immutable for the object's life: it stands for an upload that arrives while a wipe
// runs, which the wipe cannot delete. held() is false where the file system has no such flag.
class HeldFromTheWipe {
 public:
  explicit HeldFromTheWipe(std::string path)
      : path_(std::move(path)), held_(testsite::runTool({"chattr", "+i", path_}) == 0) {}
  ~HeldFromTheWipe() {
    if (held_) testsite::runTool({"chattr", "-i", path_});
  }
  HeldFromTheWipe(const HeldFromTheWipe&) = delete;
  HeldFromTheWipe& operator=(const HeldFromTheWipe&) = delete;
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_;
};

// A file the wipe cannot delete (made immutable: it stands for an upload that arrives while the wipe
// runs) stops it part-way. The release that is left keeps an upload record that names only what is
// left: no line of a file that is gone, and no record at all when none of its files is left.
TEST(ReleaseGone, APartialWipeLeavesARecordOfWhatIsLeft) {
  struct Case {
    const char* name;
    std::string held;                     // the file the wipe cannot delete
    std::set<std::string> recordedAfter;  // empty: the record is gone
  };
  const std::vector<Case> cases = {
      {"a counted volume stays", "race.r00", {"race.r00"}},
      {"only a newly arrived file stays", "race.r09", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    const std::string release = "ftp/iso/Partly-GRP/";
    const std::string record = "check/Partly-GRP.crc";
    countThreeOfFourVolumes(site, release);
    ASSERT_EQ(recordedNames(site.read(record)), (std::set<std::string>{"race.rar", "race.r00", "race.r01"}));
    if (!site.exists(release + c.held)) site.write(release + c.held, "arriving");
    const HeldFromTheWipe arriving(site.path(release + c.held));
    if (!arriving.held()) GTEST_SKIP() << "no immutable files here";

    testsite::SiteCaller wiper;
    wiper.currentDir = site.path("ftp/iso");
    EXPECT_EQ(site.siteCommand("WIPE Partly-GRP", wiper), " This directory cannot be wiped. Maybe another user using it...");
    EXPECT_TRUE(site.exists(release + c.held));
    EXPECT_FALSE(site.exists(release + "race.sfv"));
    if (c.recordedAfter.empty()) {
      EXPECT_FALSE(site.exists(record)) << site.read(record);
    } else {
      EXPECT_EQ(recordedNames(site.read(record)), c.recordedAfter) << site.read(record);
    }
  }
}

// A check appends its upload's line holding the record's lock, its file already on disk. A partial
// wipe that comes to the record while such a check holds it lists what is left only once it has the
// lock, so the line of a file that landed meanwhile is kept with the file.
TEST(ReleaseGone, APartialWipeKeepsTheLineOfAnUploadCountedWhileItWaitedForTheRecord) {
  RaceSite site;
  const std::string release = "ftp/iso/Partly-GRP/";
  const std::string record = "check/Partly-GRP.crc";
  countThreeOfFourVolumes(site, release);
  const HeldFromTheWipe arriving(site.path(release + "race.r00"));
  if (!arriving.held()) GTEST_SKIP() << "no immutable files here";
  std::string counted;
  for (const std::string& line : platform::splitText(site.read(record), "\r\n")) {
    if (line.find("|race.r00|") != std::string::npos) counted = platform::replaceAll(line, "race.r00", "race.r02") + "\r\n";
  }
  ASSERT_FALSE(counted.empty()) << site.read(record);

  // The record's lock, as the check of race.r02 takes it to append its line.
  const int lock = ::open(site.path(record).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::string answer;
  std::thread wiper([&] {
    testsite::SiteCaller caller;
    caller.currentDir = site.path("ftp/iso");
    answer = site.siteCommand("WIPE Partly-GRP", caller);
  });
  // Bounded: the wipe deletes what it can, then comes to the record.
  for (int pause = 0; pause < 1000 && (site.exists(release + "race.sfv") || site.exists(release + "race.rar") || site.exists(release + "race.r01")); ++pause) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(300ms);
  site.write(release + "race.r02", "arrived");
  ASSERT_EQ(::write(lock, counted.data(), counted.size()), static_cast<ssize_t>(counted.size()));
  ::close(lock);
  wiper.join();

  EXPECT_EQ(answer, " This directory cannot be wiped. Maybe another user using it...");
  EXPECT_EQ(recordedNames(site.read(record)), (std::set<std::string>{"race.r00", "race.r02"})) << site.read(record);
}

// The lines a full disk kept out of the record keep to what a partial wipe leaves, as the record's do:
// a kept line of a wiped file would count a later upload of that name for the wiped one's uploader,
// and a kept line of a file that is left stays for the next check even when no recorded line is left.
TEST(ReleaseGone, APartialWipeLeavesTheLinesKeptAsideOfWhatIsLeft) {
  struct Case {
    const char* name;
    std::string held;                     // the file the wipe cannot delete
    std::set<std::string> recordedAfter;  // the names the record still gives
    bool markKept;
  };
  const std::vector<Case> cases = {
      {"the file kept aside is wiped", "race.r00", {"race.r00"}, false},
      {"only the file kept aside stays", "race.r02", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    const std::string release = "ftp/iso/Partly-GRP/";
    const std::string record = "check/Partly-GRP.crc";
    const std::string mark = "check/Partly-GRP.unrecorded";
    countThreeOfFourVolumes(site, release);
    ASSERT_EQ(recordedNames(site.read(record)), (std::set<std::string>{"race.rar", "race.r00", "race.r01"}));
    // race.r02 is on disk, its line kept aside by a full disk.
    site.write(release + "race.r02", "kept aside");
    const std::string kept = "race.r02/bob|race.r02|10|Crew|100|1:3\r\n";
    site.write(mark, kept);
    const HeldFromTheWipe arriving(site.path(release + c.held));
    if (!arriving.held()) GTEST_SKIP() << "no immutable files here";

    testsite::SiteCaller wiper;
    wiper.currentDir = site.path("ftp/iso");
    EXPECT_EQ(site.siteCommand("WIPE Partly-GRP", wiper), " This directory cannot be wiped. Maybe another user using it...");
    ASSERT_TRUE(site.exists(record));
    EXPECT_EQ(recordedNames(site.read(record)), c.recordedAfter) << site.read(record);
    if (c.markKept) {
      EXPECT_EQ(site.read(mark), kept);
    } else {
      EXPECT_FALSE(site.exists(mark)) << site.read(mark);
    }
  }
}

}  // namespace

namespace {

// How often a once-only line of the race stands in the announce file.
std::size_t timesSaid(const std::string& announced, const std::string& line) {
  std::size_t count = 0;
  for (auto at = announced.find(line); at != std::string::npos; at = announced.find(line, at + 1)) ++count;
  return count;
}

// A release whose name is near the name limit: its nuked name is cut, and no record file can take the
// nuked flat name. What the race kept must not stay under the release's own name, where a new release
// of that name would count on the nuked one's lines and keep still what its race already said.
TEST(ReleaseGone, RecordsTheNukedNameCannotHoldDoNotStayUnderTheReleasesName) {
  RaceSite site;
  const std::string name = "Long." + std::string(231, 'x') + "-GRP";
  ASSERT_EQ(name.size(), 240u);
  const std::string release = "ftp/iso/" + name + "/";
  site.stage(release, 4);
  for (int index : {0, 1}) {
    site.bringIn(release, index);
    site.upload(release + volumeName(index), "up" + std::to_string(index));
  }
  ASSERT_EQ(recordedNames(site.read("check/" + name + ".crc")), (std::set<std::string>{"race.rar", "race.r00"}));
  ASSERT_EQ(site.read("check/" + name + ".announced"), "UPDATE\r\nHALFWAY\r\n");

  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  const std::string nukeReply = site.siteCommand("NUKE " + name + " 2 too long", nuker);
  EXPECT_NE(nukeReply.find(" Nuke Completed."), std::string::npos) << nukeReply;
  EXPECT_FALSE(site.exists(release));
  for (const char* file : {".crc", ".nfo", ".announced"}) EXPECT_FALSE(site.exists("check/" + name + file)) << file;

  // A new release of the name races on its own.
  site.stage(release, 4);
  site.bringIn(release, 2);
  site.upload(release + volumeName(2), "new2");
  EXPECT_EQ(recordedNames(site.read("check/" + name + ".crc")), std::set<std::string>{"race.r01"});
  EXPECT_EQ(timesSaid(site.read("sitebot/announce.txt"), " .:UPDATE:. "), 2u);
  EXPECT_TRUE(site.read(release + ".message").find("1/4 files present") != std::string::npos)
      << site.read(release + ".message");
}

// Unnuked, such a release counts its files again at its next check.
TEST(ReleaseGone, AReleaseWhoseRecordsCouldNotFollowItsNukeCountsItsFilesAgainAfterUnnuke) {
  RaceSite site;
  const std::string name = "Long." + std::string(231, 'x') + "-GRP";
  const std::string release = "ftp/iso/" + name + "/";
  site.stage(release, 4);
  for (int index : {0, 1}) {
    site.bringIn(release, index);
    site.upload(release + volumeName(index), "up" + std::to_string(index));
  }
  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  EXPECT_NE(site.siteCommand("NUKE " + name + " 2 too long", nuker).find(" Nuke Completed."), std::string::npos);
  const std::string unnuke = site.siteCommand("UNNUKE " + name + " back", nuker);
  EXPECT_NE(unnuke.find(" UnNuke Completed."), std::string::npos) << unnuke;
  ASSERT_TRUE(site.exists(release));
  site.bringIn(release, 2);
  site.upload(release + volumeName(2), "after");
  EXPECT_EQ(recordedNames(site.read("check/" + name + ".crc")), (std::set<std::string>{"race.rar", "race.r00", "race.r01"}));
  EXPECT_NE(site.read(release + ".message").find("3/4 files present"), std::string::npos) << site.read(release + ".message");
}

}  // namespace

namespace {

// Checks of the volumes that passed but could not write their lines to the record (it stood at its
// bound, as a full disk stops it) and kept them aside; then the record has room again.
void keepLinesAside(RaceSite& site, const std::string& release, const std::string& record, const std::vector<int>& volumes) {
  site.write(record, std::string(brenvik::kUploadRecordLimit - 2, '#') + "\r\n");
  for (int index : volumes) {
    site.bringIn(release, index);
    site.upload(release + volumeName(index), "aside" + std::to_string(index));
    EXPECT_NE(site.askReply("aside" + std::to_string(index)).find(brenvik::kNotRecordedReply), std::string::npos)
        << site.askReply("aside" + std::to_string(index));
  }
  site.write(record, "");
}

// Volumes whose checks kept their lines aside, and the next check that adds them while a NUKE or WIPE
// comes: the command waits for the check, and the record it leaves with every line the check added
// follows the release (or goes with it), the list of once-only lines with it.
class RepairingCheck {
 public:
  RepairingCheck(RaceSite& site, const std::string& release) : site_(site), release_(release) {
    site.stage(release, 4);
    keepLinesAside(site, release, "check/Repaired.Race-GRP.crc", {0, 1});
    EXPECT_TRUE(site.exists("check/Repaired.Race-GRP.unrecorded"));
    site.bringIn(release, 2);
  }

  // The check of volume 2 counts volumes 0 and 1 too, while `command` comes; gives its reply.
  std::string meet(const std::string& command) {
    testsite::SiteCaller caller;
    caller.currentDir = site_.path("ftp/iso");
    std::string reply;
    auto hold = std::make_unique<platform::FolderLock>(site_.path(release_));
    EXPECT_TRUE(hold->held());
    Checks check(site_, release_, {2}, "repair");
    EXPECT_TRUE(site_.waitFor([&] { return site_.usesOf(release_) == 1; }));
    std::thread commandRun([&] { reply = site_.siteCommand(command, caller); });
    EXPECT_TRUE(site_.waitFor([&] { return site_.waitsOn(release_) == 1; }));
    hold.reset();
    commandRun.join();
    check.join();
    EXPECT_NE(site_.askReply("repair2").find(kCountedReply), std::string::npos) << site_.askReply("repair2");
    return reply;
  }

 private:
  RaceSite& site_;
  std::string release_;
};

// The mark of lines kept aside belongs to the release like its record: it follows a NUKE and an UNNUKE
// and goes with a WIPE, and the release's next check adds its lines where the release is then.
TEST(ReleaseGone, LinesKeptAsideFollowTheirReleaseThroughNukeAndUnnukeAndGoWithAWipe) {
  RaceSite site;
  testsite::SiteCaller caller;
  caller.currentDir = site.path("ftp/iso");
  const std::string release = "ftp/iso/Aside.Race-GRP/";
  site.stage(release, 4);
  keepLinesAside(site, release, "check/Aside.Race-GRP.crc", {0, 1});
  const std::string mark = site.read("check/Aside.Race-GRP.unrecorded");
  EXPECT_EQ(platform::splitText(mark, "\r\n").size(), 3u) << mark;

  EXPECT_NE(site.siteCommand("NUKE Aside.Race-GRP 2 aside", caller).find(" Nuke Completed."), std::string::npos);
  EXPECT_FALSE(site.exists("check/Aside.Race-GRP.unrecorded"));
  EXPECT_EQ(site.read("check/[NUKED]-Aside.Race-GRP-[NUKED].unrecorded"), mark);
  EXPECT_NE(site.siteCommand("UNNUKE Aside.Race-GRP back", caller).find(" UnNuke Completed."), std::string::npos);
  EXPECT_FALSE(site.exists("check/[NUKED]-Aside.Race-GRP-[NUKED].unrecorded"));
  EXPECT_EQ(site.read("check/Aside.Race-GRP.unrecorded"), mark);

  site.bringIn(release, 2);
  site.upload(release + volumeName(2), "next");
  EXPECT_EQ(recordedNames(site.read("check/Aside.Race-GRP.crc")), (std::set<std::string>{"race.rar", "race.r00", "race.r01"}));
  EXPECT_FALSE(site.exists("check/Aside.Race-GRP.unrecorded"));
  EXPECT_NE(site.read(release + ".message").find("3/4 files present"), std::string::npos) << site.read(release + ".message");

  keepLinesAside(site, release, "check/Aside.Race-GRP.crc", {3});
  ASSERT_TRUE(site.exists("check/Aside.Race-GRP.unrecorded"));
  EXPECT_NE(site.siteCommand("WIPE Aside.Race-GRP", caller).find(" Wipe completed."), std::string::npos);
  for (const char* file : {".crc", ".announced", ".unrecorded"}) {
    EXPECT_FALSE(site.exists("check/Aside.Race-GRP" + std::string(file))) << file;
  }
}

TEST(ReleaseGone, ANukeAfterACheckThatCountedWhatAFullDiskKeptOutTakesItsLinesAlong) {
  RaceSite site;
  const std::string release = "ftp/iso/Repaired.Race-GRP/";
  RepairingCheck repairing(site, release);
  const std::string reply = repairing.meet("NUKE Repaired.Race-GRP 2 repaired");
  EXPECT_NE(reply.find(" Nuke Completed."), std::string::npos) << reply;
  const std::set<std::string> counted{"race.rar", "race.r00", "race.r01"};
  EXPECT_EQ(recordedNames(site.read(nukedRecord("Repaired.Race-GRP"))), counted);
  EXPECT_EQ(site.read("check/[NUKED]-Repaired.Race-GRP-[NUKED].announced"), "UPDATE\r\nHALFWAY\r\n");
  for (const char* file : {".crc", ".announced"}) EXPECT_FALSE(site.exists("check/Repaired.Race-GRP" + std::string(file)));

  // Back, and its last volume completes it: each once-only line said once.
  testsite::SiteCaller caller;
  caller.currentDir = site.path("ftp/iso");
  const std::string unnuke = site.siteCommand("UNNUKE Repaired.Race-GRP back", caller);
  EXPECT_NE(unnuke.find(" UnNuke Completed."), std::string::npos) << unnuke;
  EXPECT_EQ(recordedNames(site.read("check/Repaired.Race-GRP.crc")), counted);
  site.bringIn(release, 3);
  site.upload(release + volumeName(3), "last");
  EXPECT_NE(site.read(release + ".message").find("4/4 files present"), std::string::npos) << site.read(release + ".message");
  const std::string announced = site.read("sitebot/announce.txt");
  for (const char* once : {" .:UPDATE:. ", " .:HALFWAY:. ", " .:COMPLETE:. "}) EXPECT_EQ(timesSaid(announced, once), 1u) << once;
  for (const char* file : {".crc", ".announced"}) EXPECT_FALSE(site.exists("check/Repaired.Race-GRP" + std::string(file)));
}

TEST(ReleaseGone, AWipeAfterACheckThatCountedWhatAFullDiskKeptOutLeavesNoRecordForTheNextReleaseOfTheName) {
  RaceSite site;
  const std::string release = "ftp/iso/Repaired.Race-GRP/";
  RepairingCheck repairing(site, release);
  const std::string reply = repairing.meet("WIPE Repaired.Race-GRP");
  EXPECT_NE(reply.find(" Wipe completed."), std::string::npos) << reply;
  EXPECT_FALSE(site.exists(release));
  for (const char* file : {".crc", ".nfo", ".announced"}) EXPECT_FALSE(site.exists("check/Repaired.Race-GRP" + std::string(file))) << file;

  site.stage(release, 4);
  site.bringIn(release, 0);
  site.upload(release + volumeName(0), "again");
  EXPECT_EQ(recordedNames(site.read("check/Repaired.Race-GRP.crc")), std::set<std::string>{"race.rar"});
  EXPECT_EQ(timesSaid(site.read("sitebot/announce.txt"), " .:UPDATE:. "), 2u);
}

}  // namespace

namespace {

// Uploads deleted before their checks came (the checks start, the uploader's DELE has removed the
// files): each such check waits its bounded time for its file (kUploadChecks looks half a second
// apart), holding nothing of the release meanwhile. A check of a present file and a NUKE take their
// usual time however many of them wait, and the waiting checks then find the release nuked.
constexpr int kDeletedUploads = 4;
// Far below one wait for a file (10.5 s), far above what a check or a nuke takes.
constexpr auto kUsualTime = 4s;

TEST(ReleaseGone, UploadsDeletedBeforeTheirChecksHoldUpNeitherACheckNorANuke) {
  RaceSite site;
  const std::string release = "ftp/iso/Deleted.Uploads-GRP/";
  site.stage(release, kDeletedUploads + 2, kSmallVolumeBytes);
  std::vector<std::thread> waiting;
  for (int index = 0; index < kDeletedUploads; ++index) {
    // The server's CRC passes the check; the file is gone.
    const std::string line = testsite::raidenLineWithCrc(site.path(release + volumeName(index)), "bob", "Couriers",
                                                         "deleted" + std::to_string(index),
                                                         testsite::crcText(site.read("work/" + volumeName(index))));
    waiting.emplace_back([&site, line] { site.run("Brenvik", {line}); });
  }
  const auto allWaiting = [&] {
    for (int index = 0; index < kDeletedUploads; ++index) {
      if (site.askReply("deleted" + std::to_string(index)).find("file is GOOD") == std::string::npos) return false;
    }
    return true;
  };
  EXPECT_TRUE(site.waitFor(allWaiting));
  std::this_thread::sleep_for(500ms);  // each in its wait for the file

  site.bringIn(release, kDeletedUploads);
  Clock::time_point start = Clock::now();
  site.upload(release + volumeName(kDeletedUploads), "present");
  EXPECT_LT(Clock::now() - start, kUsualTime);
  EXPECT_NE(site.askReply("present").find(kCountedReply), std::string::npos) << site.askReply("present");

  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  start = Clock::now();
  const std::string reply = site.siteCommand("NUKE Deleted.Uploads-GRP 1 deleted", nuker);
  EXPECT_LT(Clock::now() - start, kUsualTime);
  EXPECT_NE(reply.find(" Nuke Completed."), std::string::npos) << reply;

  for (auto& check : waiting) check.join();
  for (int index = 0; index < kDeletedUploads; ++index) {
    EXPECT_NE(site.askReply("deleted" + std::to_string(index)).find(kGoneReply), std::string::npos)
        << site.askReply("deleted" + std::to_string(index));
  }
  EXPECT_EQ(recordedNames(site.read("check/[NUKED]-Deleted.Uploads-GRP-[NUKED].crc")),
            std::set<std::string>{volumeName(kDeletedUploads)});
}

// A check that starts a moment before its file shows, and the SFV's check that runs while it waits
// unheld and marks the file missing: once the file shows and is counted, no placeholder of it stays.
TEST(ReleaseGone, AnSfvCheckedWhileAVolumesCheckWaitsLeavesNoPlaceholderOfTheVolume) {
  RaceSite site;
  const std::string release = "ftp/iso/Late.Volume-GRP/";
  site.stage(release, 2, kSmallVolumeBytes);
  const std::string line = testsite::raidenLineWithCrc(site.path(release + volumeName(0)), "bob", "Couriers", "late",
                                                       testsite::crcText(site.read("work/" + volumeName(0))));
  std::thread late([&site, line] { site.run("Brenvik", {line}); });
  EXPECT_TRUE(site.waitFor([&] { return site.askReply("late").find("file is GOOD") != std::string::npos; }));
  std::this_thread::sleep_for(300ms);
  site.upload(release + "race.sfv", "sfv2");
  site.bringIn(release, 0);
  late.join();
  EXPECT_NE(site.askReply("late").find(kCountedReply), std::string::npos) << site.askReply("late");
  EXPECT_EQ(recordedNames(site.read("check/Late.Volume-GRP.crc")), std::set<std::string>{volumeName(0)});
  EXPECT_FALSE(site.exists(release + volumeName(0) + "-missing"));
  EXPECT_TRUE(site.exists(release + volumeName(1) + "-missing"));
}

// A check waiting unheld for its file while its release is nuked and a new folder of the old name
// made, the file then landing there: the check never takes the new folder for its release, so it
// counts nothing there and makes no record of the old name.
TEST(ReleaseGone, ACheckThatWaitedNeverTakesANewFolderOfItsReleasesNameForItsRelease) {
  RaceSite site;
  const std::string release = "ftp/iso/Made.Again-GRP/";
  site.stage(release, 2, kSmallVolumeBytes);
  const std::string line = testsite::raidenLineWithCrc(site.path(release + volumeName(0)), "bob", "Couriers", "waiting",
                                                       testsite::crcText(site.read("work/" + volumeName(0))));
  std::thread waiting([&site, line] { site.run("Brenvik", {line}); });
  EXPECT_TRUE(site.waitFor([&] { return site.askReply("waiting").find("file is GOOD") != std::string::npos; }));
  testsite::SiteCaller nuker;
  nuker.currentDir = site.path("ftp/iso");
  EXPECT_NE(site.siteCommand("NUKE Made.Again-GRP 1 again", nuker).find(" Nuke Completed."), std::string::npos);
  stdfs::create_directory(site.path(release));
  site.bringIn(release, 0);
  waiting.join();
  EXPECT_NE(site.askReply("waiting").find(kGoneReply), std::string::npos) << site.askReply("waiting");
  EXPECT_FALSE(site.exists("check/Made.Again-GRP.crc")) << site.read("check/Made.Again-GRP.crc");
}

// A check waiting for its deleted file while the file is uploaded again and checked: whichever of the
// two comes first counts it and completes the race; the other adds nothing (no second line, no record
// of a race begun again) and the release stays complete.
TEST(ReleaseGone, AnUploadCheckedAgainWhileItsFirstCheckWaitsCountsOnce) {
  RaceSite site;
  const std::string release = "ftp/iso/Again.Upload-GRP/";
  site.stage(release, 2, kSmallVolumeBytes);
  site.bringIn(release, 1);
  site.upload(release + volumeName(1), "first1");
  const std::string line = testsite::raidenLineWithCrc(site.path(release + volumeName(0)), "bob", "Couriers", "waiting",
                                                       testsite::crcText(site.read("work/" + volumeName(0))));
  std::thread waiting([&site, line] { site.run("Brenvik", {line}); });
  EXPECT_TRUE(site.waitFor([&] { return site.askReply("waiting").find("file is GOOD") != std::string::npos; }));
  std::this_thread::sleep_for(300ms);
  site.bringIn(release, 0);
  site.upload(release + volumeName(0), "again");
  waiting.join();
  EXPECT_NE(site.read(release + ".message").find("COMPLETE - [100.0%]"), std::string::npos) << site.read(release + ".message");
  EXPECT_NE(site.read(release + ".message").find("2/2 files present"), std::string::npos);
  EXPECT_FALSE(site.exists("check/Again.Upload-GRP.crc")) << site.read("check/Again.Upload-GRP.crc");
  int counted = 0;
  for (const char* event : {"waiting", "again"}) {
    if (site.askReply(event).find(kCountedReply) != std::string::npos) ++counted;
  }
  EXPECT_EQ(counted, 1) << site.askReply("waiting") << "\n" << site.askReply("again");
}

}  // namespace
