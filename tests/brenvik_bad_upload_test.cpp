// A check of a bad upload killed at any point between taking back its credits and renaming or deleting
// the file: the credits are taken once, by the killed run's journal or by the file's next check, never
// twice, and a file its user uploads again meanwhile is never taken for the bad one. Whatever check
// comes next, the release's record never counts the bad file.
#include "tests/support/background_process.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/kill_points.h"
#include "tests/support/sfv_files.h"

#include "platform/kill_point.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "records/whole_upload.h"
#include "upload_check/sfv_line.h"
#include "upload_check/upload_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kVolumeSize = 1024 * 1024;  // one MiB at ratio 1:3 costs 3.00 credits
// A volume of the release that its SFV does not list.
const std::string kUnlisted(kVolumeSize, '5');
const std::vector<std::string> kPoints{"credit journal written", "credit step made", "credits in place"};

// The point at which the forked check below dies, as a kill would end it there.
std::string stopAt;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point) ::_exit(9);
}

// A site with an ISO release whose SFV is there (listing a.r00 and a.r01; its check has begun, and left
// its mark on it) and a RIP release, both waiting for bob's uploads.
class BadUploadSite : public testsite::BrenvikSite {
 public:
  BadUploadSite() {
    write("work/a.r00", std::string(kVolumeSize, 'a'));
    write("work/a.r01", std::string(kVolumeSize, 'b'));
    testsite::makeSfv(path("ftp/iso/Rel-GRP/rel.sfv"), {path("work/a.r00"), path("work/a.r01")});
    if (!records::readAndMarkChecked(path("ftp/iso/Rel-GRP/rel.sfv"), brenvik::kSfvSizeLimit).checked) throw std::runtime_error("cannot mark rel.sfv");
    makeFolder("ftp/apps/App-GRP");
    makeFolder("run");
  }

  // The upload at `relative` as the server has it, then its check: in this process, dying at the kill
  // point `point` (true when it died there), or run to its end by the real program.
  bool checkKilledAt(const std::string& point, const std::string& relative, const std::string& bytes,
                     const std::string& user = "bob") const {
    write(relative, bytes);
    stopAt = point;
    const std::string line = testsite::raidenLine(path(relative), user, "Crew", "7");
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(path("run").c_str()) != 0) ::_exit(1);
      platform::setKillPointHook(&dieAtTheChosenPoint);
      testsite::checkInThisProcess(*this, line);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }
  void check(const std::string& relative, const std::string& bytes, const std::string& eventId) const {
    write(relative, bytes);
    upload(relative, eventId, "bob", "Crew");
  }
  // The next change of credits of any program, which finishes a killed one's journal.
  void nextCreditChange() const { ASSERT_TRUE(records::settleCreditJournal(path("raiden/users.txt"))); }
};

// Killed at each point, then the file's next check (the upload again, or a RECHECK) and the next
// change of credits: bob pays once, the file took its "-bad" name or went, and no journal is left.
TEST(BrenvikBadUpload, ACheckKilledAtAnyPointTakesTheCreditsOnce) {
  struct Case {
    const char* what;
    std::string file;  // below the site root
    bool deleteBadFiles;
    std::string twin;  // a "-bad" copy there before, when not empty
    std::string badAfter;  // what "-bad" holds after; empty: nothing by that name
    std::string good = "";  // a file marked good there before, when not empty
  };
  const std::string bad(kVolumeSize, 'x');
  const std::vector<Case> cases{
      {"ISO volume renamed", "ftp/iso/Rel-GRP/a.r01", false, "", bad},
      {"ISO volume deleted", "ftp/iso/Rel-GRP/a.r01", true, "", ""},
      {"ISO volume over a smaller twin", "ftp/iso/Rel-GRP/a.r01", false, "small", bad},
      {"ISO volume beside a larger twin", "ftp/iso/Rel-GRP/a.r01", false, std::string(2 * kVolumeSize, 'y'),
       std::string(2 * kVolumeSize, 'y')},
      {"RIP archive renamed", "ftp/apps/App-GRP/x.zip", false, "", bad},
      // Refused uploads, deleted with their credits.
      {"forced upload over a file marked good", "ftp/apps/App-GRP/x..zip", false, "", "", "ftp/apps/App-GRP/x.zip"},
      {"volume whose waiting name is too long", "ftp/iso/NoSfv-GRP/" + std::string(246, 'v') + ".r01", false, "", ""},
  };
  for (const Case& c : cases) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(std::string(c.what) + " killed at " + point);
      BadUploadSite site;
      site.setting("SCRIPT", "deleteBadFiles", c.deleteBadFiles ? "1" : "0");
      if (!c.twin.empty()) site.write(c.file + "-bad", c.twin);
      if (!c.good.empty()) {
        site.write(c.good, "the good copy");
        site.markGood(c.good);
      }
      site.makeFolder("ftp/iso/NoSfv-GRP");
      ASSERT_EQ(site.credits("bob"), "120.50");
      ASSERT_TRUE(site.checkKilledAt(point, c.file, bad));
      // The file's next check: the file under its name is the same bad upload.
      if (site.exists(c.file)) site.upload(c.file, "8", "bob", "Crew");
      site.nextCreditChange();

      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_FALSE(site.exists(c.file));
      EXPECT_EQ(site.exists(c.file + "-bad") ? site.read(c.file + "-bad") : "", c.badAfter);
      EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
      // A change settled once stays settled.
      site.nextCreditChange();
      EXPECT_EQ(site.credits("bob"), "117.50");
    }
  }
}

// The user uploads the file again, good this time, while the killed check's change waits in its
// journal: the new file is never renamed or charged for the bad one, whose credits are taken once.
TEST(BrenvikBadUpload, AFileUploadedAgainBeforeTheKilledChangeIsFinishedIsLeftAlone) {
  for (const std::string& point : kPoints) {
    SCOPED_TRACE(point);
    BadUploadSite site;
    const std::string volume = "ftp/iso/Rel-GRP/a.r01";
    ASSERT_TRUE(site.checkKilledAt(point, volume, std::string(kVolumeSize, 'x')));
    site.check(volume, site.read("work/a.r01"), "8");
    ASSERT_TRUE(site.askReply("8").find("file is GOOD") != std::string::npos) << site.askReply("8");
    site.nextCreditChange();

    EXPECT_EQ(site.read(volume), site.read("work/a.r01"));
    EXPECT_EQ(site.credits("bob"), "117.50");
    EXPECT_FALSE(site.exists(volume + "-bad"));
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
  }
}

// bob's file came before its SFV and waits; the SFV that finds it bad comes from alice, and its check
// is killed at each point, then the SFV's next check and the next change of credits: bob pays once for
// his file, which took its "-bad" name or went.
TEST(BrenvikBadUpload, AnSfvCheckKilledAtAnyPointTakesAWaitingFilesCreditsOnce) {
  const std::string bad(kVolumeSize, 'x');
  const std::string release = "ftp/iso/Wait-GRP/";
  for (bool deleteBadFiles : {false, true}) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(std::string(deleteBadFiles ? "deleted" : "renamed") + ", killed at " + point);
      BadUploadSite site;
      site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
      site.makeFolder(release);
      site.write(release + "a.r01", bad);
      testsite::recordUploader(site, release + "a.r01", "bob", "Crew");
      site.upload(release + "a.r01", "6", "bob", "Crew");
      ASSERT_TRUE(site.exists(release + "a.r01-not_tested"));
      ASSERT_EQ(site.credits("bob"), "120.50");

      ASSERT_TRUE(site.checkKilledAt(point, release + "rel.sfv", site.read("ftp/iso/Rel-GRP/rel.sfv"), "alice"));
      if (site.exists(release + "a.r01-not_tested")) site.upload(release + "rel.sfv", "8", "alice", "Racers");
      site.nextCreditChange();

      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_EQ(site.credits("alice"), "2500.00");
      EXPECT_FALSE(site.exists(release + "a.r01-not_tested"));
      EXPECT_EQ(site.exists(release + "a.r01-bad") ? site.read(release + "a.r01-bad") : "", deleteBadFiles ? "" : bad);
      EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    }
  }
}

// A release of three volumes (v.r00 .. v.r02) whose race a killed check must never complete with a bad
// file: carol and dave race with alice and bob.
class KilledRaceSite : public testsite::BrenvikSite {
 public:
  static constexpr const char* kRelease = "ftp/iso/Kill-GRP/";
  static constexpr const char* kRecord = "check/Kill-GRP.crc";
  static constexpr const char* kMark = "check/Kill-GRP.unrecorded";

  KilledRaceSite() {
    write("raiden/users.txt", read("raiden/users.txt") + "carol:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n" +
                                  "dave:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n");
    for (char volume : {'0', '1', '2'}) write(std::string("work/v.r0") + volume, std::string(kVolumeSize, volume));
    testsite::makeSfv(path("work/v.sfv"), {path("work/v.r00"), path("work/v.r01"), path("work/v.r02")});
    makeFolder(kRelease);
    makeFolder("run");
  }

  // The file at the release's `name` as the server has it after `user`'s upload, holding `bytes`.
  void arrive(const std::string& name, const std::string& bytes, const std::string& user) const {
    write(kRelease + name, bytes);
    testsite::recordUploader(*this, kRelease + name, user, "Crew");
  }
  std::string line(const std::string& name, const std::string& user, const std::string& eventId) const {
    return testsite::raidenLine(path(kRelease + name), user, "Crew", eventId);
  }
  // The check of `user`'s upload `name` by the real program.
  void put(const std::string& name, const std::string& user, const std::string& eventId) const {
    run("Brenvik", {line(name, user, eventId)}, "run");
  }
  // The check of `user`'s upload `name`, run to its end in this process.
  void check(const std::string& name, const std::string& user, const std::string& eventId) const {
    testsite::WorkingFolder here{path("run")};
    testsite::checkInThisProcess(*this, line(name, user, eventId));
  }
  // The kill points that `user`'s check of `name` reaches when it runs to its end on a site `prepared`.
  static std::vector<std::string> pointsOf(const std::function<void(KilledRaceSite&)>& prepared, const std::string& name,
                                           const std::string& user) {
    KilledRaceSite site;
    prepared(site);
    return testsite::killPointsPassed([&] { site.check(name, user, "points"); });
  }
  // The same check killed at the `index`-th point it reaches (true when it died there).
  bool checkKilledAt(std::size_t index, const std::string& name, const std::string& user) const {
    return testsite::runKilledAt(index, path("run"),
                                 [&] { testsite::checkInThisProcess(*this, line(name, user, "killed")); });
  }
  // The record counts no line of `name`, and the release is not complete.
  void expectNotCounted(const std::string& name) const {
    if (exists(kRecord)) {
      EXPECT_FALSE(brenvik::recordNamesFile(read(kRecord), name)) << read(kRecord);
    }
    const std::string message = read(std::string(kRelease) + ".message");
    EXPECT_EQ(message.find(" COMPLETE - ["), std::string::npos) << message;
    EXPECT_EQ(announced().find(" .:COMPLETE:. "), std::string::npos) << announced();
  }
  void nextCreditChange() const { ASSERT_TRUE(records::settleCreditJournal(path("raiden/users.txt"))); }
  // carol's good v.r00 and bob's bad v.r01 came before their SFV, and wait for it.
  void waitingVolumes(bool realProgram) const {
    arrive("v.r00", read("work/v.r00"), "carol");
    arrive("v.r01", std::string(kVolumeSize, 'x'), "bob");
    for (const auto& [name, user, eventId] : {std::tuple{"v.r00", "carol", "1"}, std::tuple{"v.r01", "bob", "2"}}) {
      if (realProgram) {
        put(name, user, eventId);
      } else {
        check(name, user, eventId);
      }
    }
  }
  // What no check may leave once one has found the SFV: carol's v.r00 back under its name and counted,
  // bob's bad v.r01 under its "-bad" name (or gone) and paid for once, no volume waiting beside the SFV
  // that names it, and the race at 2 of 3, never complete.
  // A check killed between the credits and the Bad file line leaves the line unsaid (`killed`).
  void expectEveryWaitingVolumeTested(bool deleteBadFiles, bool killed = false) const {
    const std::string release = kRelease;
    for (const char* volume : {"v.r00", "v.r01", "v.r02"}) {
      EXPECT_FALSE(exists(release + volume + "-not_tested")) << volume;
    }
    EXPECT_EQ(read(release + "v.r00"), read("work/v.r00"));
    EXPECT_FALSE(exists(release + "v.r01"));
    EXPECT_EQ(exists(release + "v.r01-bad") ? read(release + "v.r01-bad") : "",
              deleteBadFiles ? "" : std::string(kVolumeSize, 'x'));
    EXPECT_EQ(credits("bob"), "117.50");
    EXPECT_EQ(credits("carol"), "100.00");
    EXPECT_EQ(credits("dave"), "100.00");
    EXPECT_EQ(credits("alice"), "2500.00");
    expectNotCounted("v.r01");
    ASSERT_TRUE(exists(kRecord));
    EXPECT_NE(read(kRecord).find("carol|v.r00|"), std::string::npos) << read(kRecord);
    EXPECT_NE(read(kRecord).find("dave|v.r02|"), std::string::npos) << read(kRecord);
    EXPECT_NE(read(release + ".message").find("2/3 files present"), std::string::npos) << read(release + ".message");
    const std::string announce = announced();
    std::size_t badLines = 0;
    for (std::size_t at = announce.find("Bad file detected"); at != std::string::npos;
         at = announce.find("Bad file detected", at + 1)) {
      ++badLines;
    }
    EXPECT_EQ(badLines, killed && badLines == 0 ? 0u : 1u) << announce;
    EXPECT_EQ(announce.find("Race won by"), std::string::npos) << announce;
    EXPECT_FALSE(exists(kMark)) << read(kMark);
    EXPECT_FALSE(exists("raiden/.users.txt.journal"));
  }
};

// carol's v.r00 and bob's bad v.r01 wait for their SFV (bob's line recorded, or kept aside while the
// record had no room); alice's SFV check is killed at each point it reaches. dave's v.r02 then comes,
// and the SFV is checked again: bob's file is never counted (the race stays at 2 of 3), he pays for it
// once, it took its "-bad" name or went, and nothing of it is left in the mark.
TEST(BrenvikBadUpload, AnSfvCheckKilledAtAnyPointNeverLeavesABadWaitingFileCounted) {
  const struct {
    bool deleteBadFiles, keptAside;
  } variants[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& variant : variants) {
    const bool deleteBadFiles = variant.deleteBadFiles, keptAside = variant.keptAside;
    const auto prepared = [&](KilledRaceSite& site) {
      site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
      site.arrive("v.r00", site.read("work/v.r00"), "carol");
      site.check("v.r00", "carol", "1");
      site.arrive("v.r01", std::string(kVolumeSize, 'x'), "bob");
      {
        std::optional<testsite::FullDiskStandIn> full;
        if (keptAside) full.emplace(testsite::FullDiskStandIn::OneFile{site.path(KilledRaceSite::kRecord)});
        site.check("v.r01", "bob", "2");
      }
      ASSERT_EQ(site.exists(KilledRaceSite::kMark), keptAside);
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
    };
    const std::vector<std::string> points = KilledRaceSite::pointsOf(prepared, "v.sfv", "alice");
    ASSERT_GE(points.size(), 4u);
    for (std::size_t index = 0; index < points.size(); ++index) {
      SCOPED_TRACE(std::string(deleteBadFiles ? "deleted" : "renamed") + (keptAside ? ", line kept aside" : "") +
                   ", killed at point " + std::to_string(index) + " (" + points[index] + ")");
      KilledRaceSite site;
      prepared(site);
      ASSERT_EQ(site.credits("bob"), "120.50");
      ASSERT_TRUE(site.checkKilledAt(index, "v.sfv", "alice"));
      site.arrive("v.r02", site.read("work/v.r02"), "dave");
      site.check("v.r02", "dave", "3");
      site.expectNotCounted("v.r01");
      site.check("v.sfv", "alice", "4");
      site.nextCreditChange();

      site.expectNotCounted("v.r01");
      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_EQ(site.credits("carol"), "100.00");
      EXPECT_FALSE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-not_tested"));
      EXPECT_EQ(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-bad"), !deleteBadFiles);
      EXPECT_FALSE(site.exists(KilledRaceSite::kMark)) << site.read(KilledRaceSite::kMark);
      EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    }
  }
}

// carol's good v.r01 was checked while the record had no room (its line kept aside); she deleted it and
// sent a corrupt one of the same size, whose check is killed at each point it reaches. dave's v.r02
// comes, then her file's next check where it is still there: her new file is never counted for the
// line kept for the deleted one, and she pays for it once.
TEST(BrenvikBadUpload, ABadUploadsCheckKilledAtAnyPointNeverLeavesItCounted) {
  const auto prepared = [](KilledRaceSite& site) {
    site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
    site.check("v.sfv", "alice", "1");
    site.arrive("v.r00", site.read("work/v.r00"), "alice");
    site.check("v.r00", "alice", "2");
    site.arrive("v.r01", site.read("work/v.r01"), "carol");
    {
      testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(KilledRaceSite::kRecord)});
      site.check("v.r01", "carol", "3");
    }
    ASSERT_TRUE(site.exists(KilledRaceSite::kMark));
    std::filesystem::remove(site.path(std::string(KilledRaceSite::kRelease) + "v.r01"));
    records::AclFileServerControl().forgetPath(site.path(std::string(KilledRaceSite::kRelease) + "v.r01"));
    site.arrive("v.r01", std::string(kVolumeSize, 'x'), "carol");
  };
  const std::vector<std::string> points = KilledRaceSite::pointsOf(prepared, "v.r01", "carol");
  ASSERT_GE(points.size(), 3u);
  for (std::size_t index = 0; index < points.size(); ++index) {
    SCOPED_TRACE("killed at point " + std::to_string(index) + " (" + points[index] + ")");
    KilledRaceSite site;
    prepared(site);
    ASSERT_TRUE(site.checkKilledAt(index, "v.r01", "carol"));
    site.arrive("v.r02", site.read("work/v.r02"), "dave");
    site.check("v.r02", "dave", "4");
    site.expectNotCounted("v.r01");
    if (site.exists(std::string(KilledRaceSite::kRelease) + "v.r01")) site.check("v.r01", "carol", "5");
    site.nextCreditChange();

    site.expectNotCounted("v.r01");
    EXPECT_EQ(site.credits("carol"), "97.00");
    EXPECT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-bad"));
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
  }
}

// alice's SFV check is killed once bob's bad v.r01 is marked bad, before it moves: the volume keeps
// waiting. bob sends v.r01 again, good this time, its line as the bad one's (the same size and speed).
// The mark keeps the bad volume's line out of the record only while no file stands under its name:
// the line of bob's good v.r01 is that file's, and dave's v.r02 completes the race.
TEST(BrenvikBadUpload, AWaitingBadVolumesMarkNeverTakesOutTheLineOfAFileSentAgainUnderItsName) {
  const auto prepared = [](KilledRaceSite& site) {
    site.arrive("v.r00", site.read("work/v.r00"), "carol");
    site.check("v.r00", "carol", "1");
    site.arrive("v.r01", std::string(kVolumeSize, 'x'), "bob");
    site.check("v.r01", "bob", "2");
    site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
  };
  const std::vector<std::string> points = KilledRaceSite::pointsOf(prepared, "v.sfv", "alice");
  const auto marked = std::find(points.begin(), points.end(), "bad line marked");
  ASSERT_NE(marked, points.end());
  KilledRaceSite site;
  prepared(site);
  ASSERT_TRUE(site.checkKilledAt(static_cast<std::size_t>(marked - points.begin()), "v.sfv", "alice"));
  ASSERT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-not_tested"));
  ASSERT_TRUE(site.exists(KilledRaceSite::kMark));

  site.arrive("v.r01", site.read("work/v.r01"), "bob");
  site.check("v.r01", "bob", "3");
  site.arrive("v.r02", site.read("work/v.r02"), "dave");
  site.check("v.r02", "dave", "4");
  const std::string message = site.read(std::string(KilledRaceSite::kRelease) + ".message");
  EXPECT_NE(message.find(" COMPLETE - ["), std::string::npos) << message;
  EXPECT_NE(site.announced().find(" .:COMPLETE:. "), std::string::npos) << site.announced();
}

}  // namespace

namespace {

// What a race leaves in the release: its entries, each file with its bytes, and its upload record.
// Left out: the server's record (rows in the order the checks made them, the .message and tag owned
// by whichever check wrote last), the site NFO (stamped with the time) and the SFV (as uploaded; its
// comments hold the times of the files it was made of).
std::map<std::string, std::string> raceLeftovers(const KilledRaceSite& site) {
  std::map<std::string, std::string> left;
  const std::string release = KilledRaceSite::kRelease;
  for (const auto& entry : std::filesystem::directory_iterator(site.path(release))) {
    const std::string name = entry.path().filename().string();
    if (name == ".raidenftpd.acl" || name == "demosite.nfo" || name == "v.sfv") continue;
    left[name] = entry.is_regular_file() ? site.read(release + name) : "(folder)";
  }
  left["(record)"] = site.read(KilledRaceSite::kRecord);
  return left;
}

// alice's SFV and dave's v.r02 land together while carol's v.r00 and bob's bad v.r01 wait for the SFV;
// the real program checks them one after the other in either order, and both at once. Whichever check
// finds the SFV first tests the waiting volumes (its reply says so, with the SFV check's own lines): no
// race counts one untested, and every order leaves the same release, bob paying for his volume once.
TEST(BrenvikBadUpload, WaitingVolumesAreTestedBeforeARaceCountsThemInEitherOrderOfTheChecks) {
  enum class Order { davesCheckFirst, sfvCheckFirst, together };
  constexpr auto kCheckWait = std::chrono::seconds(30);
  constexpr int kRoundsTogether = 3;
  const std::string testLines = "   CRC check: v.r00, file is GOOD...\r\n   CRC check: v.r01, file is BAD... ";
  for (bool deleteBadFiles : {false, true}) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> left;
    std::vector<Order> orders{Order::davesCheckFirst, Order::sfvCheckFirst};
    orders.insert(orders.end(), kRoundsTogether, Order::together);
    for (Order order : orders) {
      const std::string what = order == Order::davesCheckFirst ? "dave's check first"
                               : order == Order::sfvCheckFirst ? "the SFV's check first"
                                                               : "both checks at once";
      SCOPED_TRACE(std::string(deleteBadFiles ? "deleted, " : "renamed, ") + what);
      KilledRaceSite site;
      site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
      site.waitingVolumes(true);
      ASSERT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-not_tested"));
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
      site.arrive("v.r02", site.read("work/v.r02"), "dave");
      if (order == Order::together) {
        std::vector<int> checks;
        for (const auto& [name, user, eventId] : {std::tuple{"v.sfv", "alice", "3"}, std::tuple{"v.r02", "dave", "4"}}) {
          checks.push_back(testsite::startLogged({site.path("bin/Brenvik"), site.line(name, user, eventId)}, site.path("run"),
                                                 site.path("run/" + std::string(eventId) + ".log")));
        }
        for (int check : checks) {
          ASSERT_GT(check, 0);
          ASSERT_TRUE(testsite::waitForEnd(check, kCheckWait));
        }
      } else if (order == Order::sfvCheckFirst) {
        site.put("v.sfv", "alice", "3");
        site.put("v.r02", "dave", "4");
      } else {
        site.put("v.r02", "dave", "4");
        site.put("v.sfv", "alice", "3");
      }
      site.nextCreditChange();

      site.expectEveryWaitingVolumeTested(deleteBadFiles);
      const std::string outcome = deleteBadFiles ? "deleting...\r\n" : "renaming...\r\n";
      const std::string sfvReply = site.askReply("3"), daveReply = site.askReply("4");
      const std::string sfvTests = "1\r\n\r\n > v.sfv accepted...\r\n > processing SFV file... waiting 3 files...\r\n" +
                                   testLines + outcome;
      const std::string daveTests = "1\r\n\r\n > v.r02 accepted...\r\n > v.sfv loaded...\r\n" + testLines + outcome +
                                    " > CRC check... file is GOOD...\r\n";
      // One of the two tested the volumes, and said so: whichever held the release first (the SFV, whole
      // once the server has let go of it, counts for dave's check without its own check's mark).
      const bool sfvTested = sfvReply.rfind(sfvTests, 0) == 0, daveTested = daveReply.rfind(daveTests, 0) == 0;
      EXPECT_NE(sfvTested, daveTested) << sfvReply << daveReply;
      EXPECT_EQ(daveReply.find("CRC check: v.r0") == std::string::npos, sfvTested) << daveReply;
      if (order == Order::davesCheckFirst) {
        EXPECT_TRUE(daveTested) << daveReply;
      }
      if (order == Order::sfvCheckFirst) {
        EXPECT_TRUE(sfvTested) << sfvReply;
      }
      if (daveTested) {
        EXPECT_EQ(sfvReply.rfind("1\r\n\r\n > v.sfv accepted...\r\n > processing SFV file... waiting 3 files...\r\n\r\n", 0),
                  0u) << sfvReply;
      }
      // bob's bad volume leaves its entry missing whichever check tested it.
      EXPECT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r01-missing"));
      left.emplace_back(what, raceLeftovers(site));
    }
    for (const auto& [what, files] : left) EXPECT_EQ(files, left.front().second) << what;
  }
}

// alice's SFV is there whole, but its own check never ran (the server did not start it, or it was
// killed before it read the SFV). carol's v.r00 and bob's bad v.r01 wait for it: dave's check tests them
// against it, bob pays for his volume once, and carol's good v.r01 sent after completes the race.
TEST(BrenvikBadUpload, ARaceWhoseSfvsOwnCheckNeverRanStillCompletes) {
  KilledRaceSite site;
  site.waitingVolumes(true);
  site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
  site.arrive("v.r02", site.read("work/v.r02"), "dave");
  site.put("v.r02", "dave", "3");
  const std::string daveReply = site.askReply("3");
  EXPECT_EQ(daveReply.rfind("1\r\n\r\n > v.r02 accepted...\r\n > v.sfv loaded...\r\n   CRC check: v.r00, file is GOOD...\r\n"
                            "   CRC check: v.r01, file is BAD... renaming...\r\n > CRC check... file is GOOD...\r\n",
                            0),
            0u)
      << daveReply;
  site.nextCreditChange();
  EXPECT_EQ(site.credits("bob"), "117.50");
  site.expectNotCounted("v.r01");
  EXPECT_NE(site.read(std::string(KilledRaceSite::kRelease) + ".message").find("2/3 files present"), std::string::npos);

  site.arrive("v.r01", site.read("work/v.r01"), "carol");
  site.put("v.r01", "carol", "4");
  EXPECT_NE(site.askReply("4").find(" > CRC check... file is GOOD..."), std::string::npos) << site.askReply("4");
  const std::string message = site.read(std::string(KilledRaceSite::kRelease) + ".message");
  EXPECT_NE(message.find(" COMPLETE - ["), std::string::npos) << message;
  EXPECT_EQ(site.read(std::string(KilledRaceSite::kRelease) + "v.r01"), site.read("work/v.r01"));
  site.nextCreditChange();
  EXPECT_EQ(site.credits("bob"), "117.50");
  EXPECT_EQ(site.credits("carol"), "100.00");
}

// A release an earlier version completed while carol's v.r00 and bob's bad v.r01 still waited (the
// race counted their lines, then deleted the record with them). alice sends the SFV again: the release
// is complete, and the files under "-not_tested" names have no line of their own left: nothing tells
// them from files a user named so, and the SFV's check leaves them as they are, charging nobody.
TEST(BrenvikBadUpload, AnSfvOfAReleaseThatShowsCompleteLeavesFilesWithoutTheirLinesAlone) {
  KilledRaceSite site;
  const std::string release = KilledRaceSite::kRelease;
  site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
  site.put("v.sfv", "alice", "1");
  for (const auto& [name, user, eventId] : {std::tuple{"v.r00", "carol", "2"}, std::tuple{"v.r01", "bob", "3"},
                                            std::tuple{"v.r02", "dave", "4"}}) {
    site.arrive(name, site.read(std::string("work/") + name), user);
    site.put(name, user, eventId);
  }
  ASSERT_NE(site.read(release + ".message").find(" COMPLETE - ["), std::string::npos) << site.read(release + ".message");
  ASSERT_FALSE(site.exists(KilledRaceSite::kRecord));
  // What that version left: the two volumes still waiting, as uploaded.
  for (const auto& [name, bytes, user] : {std::tuple{"v.r00", site.read("work/v.r00"), "carol"},
                                          std::tuple{"v.r01", std::string(kVolumeSize, 'x'), "bob"}}) {
    std::filesystem::remove(site.path(release + name));
    records::AclFileServerControl().forgetPath(site.path(release + name));
    site.write(release + name + "-not_tested", bytes);
    testsite::recordUploader(site, release + name + "-not_tested", user, "Crew");
  }
  const std::string announced = site.announced();

  site.put("v.sfv", "alice", "5");
  site.nextCreditChange();
  EXPECT_EQ(site.askReply("5"), "1\r\n\r\n > v.sfv accepted...\r\n   Release already complete... skipping race...\r\n\r\n")
      << site.askReply("5");
  EXPECT_EQ(site.read(release + "v.r00-not_tested"), site.read("work/v.r00"));
  EXPECT_EQ(site.read(release + "v.r01-not_tested"), std::string(kVolumeSize, 'x'));
  EXPECT_FALSE(site.exists(release + "v.r01-bad"));
  EXPECT_EQ(testsite::recordOwner(site, release + "v.r00-not_tested"), "carol/Crew");
  EXPECT_EQ(testsite::recordOwner(site, release + "v.r01-not_tested"), "bob/Crew");
  EXPECT_EQ(site.credits("bob"), "120.50");
  EXPECT_EQ(site.credits("carol"), "100.00");
  EXPECT_EQ(site.announced(), announced);
  EXPECT_FALSE(site.exists(KilledRaceSite::kRecord));
}

// alice's SFV check is killed at each point it reaches, the first before it has read the SFV, the next
// before it has tested a waiting volume; dave's v.r02 comes, and its check is the last: whatever the
// killed check left, it tests what still waits beside the SFV, and no race counts a volume untested.
TEST(BrenvikBadUpload, AnotherUploadsCheckTestsWhatAKilledSfvCheckLeftWaiting) {
  for (bool deleteBadFiles : {false, true}) {
    const auto prepared = [&](KilledRaceSite& site) {
      site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
      site.waitingVolumes(false);
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
    };
    const std::vector<std::string> points = KilledRaceSite::pointsOf(prepared, "v.sfv", "alice");
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[0], "SFV to be read");
    EXPECT_EQ(points[1], "waiting file to be tested");
    for (std::size_t index = 0; index < points.size(); ++index) {
      SCOPED_TRACE(std::string(deleteBadFiles ? "deleted" : "renamed") + ", killed at point " + std::to_string(index) + " (" +
                   points[index] + ")");
      KilledRaceSite site;
      prepared(site);
      ASSERT_TRUE(site.checkKilledAt(index, "v.sfv", "alice"));
      site.arrive("v.r02", site.read("work/v.r02"), "dave");
      site.check("v.r02", "dave", "3");
      site.nextCreditChange();
      site.expectEveryWaitingVolumeTested(deleteBadFiles, true);
    }
  }
}

// bob's v.r05, which the SFV does not list, came before the SFV and waits beside carol's v.r00.
void waitingUnlistedVolume(const KilledRaceSite& site) {
  site.arrive("v.r00", site.read("work/v.r00"), "carol");
  site.put("v.r00", "carol", "1");
  site.arrive("v.r05", kUnlisted, "bob");
  site.put("v.r05", "bob", "2");
}

// What every order leaves: bob's v.r05 under its name, his own, counted by no race; carol's and dave's
// volumes in the race at 2 of 3, never complete; nobody charged. After a killed check (`killed`) dave's
// volume may be unrecorded, and the server's record may have kept bob's row under the waiting name.
void expectUnlistedVolumeOutOfTheRace(const KilledRaceSite& site, bool killed = false) {
  const std::string release = KilledRaceSite::kRelease;
  // Compared, not printed: a MiB of text.
  EXPECT_TRUE(site.exists(release + "v.r05") && site.read(release + "v.r05") == kUnlisted);
  EXPECT_FALSE(site.exists(release + "v.r05-not_tested"));
  if (!killed) {
    EXPECT_EQ(testsite::recordOwner(site, release + "v.r05"), "bob/Crew");
  }
  site.expectNotCounted("v.r05");
  ASSERT_TRUE(site.exists(KilledRaceSite::kRecord));
  EXPECT_NE(site.read(KilledRaceSite::kRecord).find("carol|v.r00|"), std::string::npos) << site.read(KilledRaceSite::kRecord);
  if (!killed) {
    EXPECT_NE(site.read(KilledRaceSite::kRecord).find("dave|v.r02|"), std::string::npos) << site.read(KilledRaceSite::kRecord);
    EXPECT_NE(site.read(release + ".message").find("2/3 files present"), std::string::npos) << site.read(release + ".message");
  }
  EXPECT_EQ(site.announced().find("Race won by"), std::string::npos) << site.announced();
  for (const char* user : {"alice", "bob", "carol", "dave"}) {
    EXPECT_EQ(site.credits(user), std::string(user) == "alice" ? "2500.00" : std::string(user) == "bob" ? "120.50" : "100.00")
        << user;
  }
  EXPECT_FALSE(site.exists(KilledRaceSite::kMark));
}

// A file that waited for an SFV that does not list it is, once the SFV has come, what it would be had
// it come after the SFV: under its own name and in no race. Before, its line counted: with carol's and
// dave's volumes the race stood at 3 of 3 while v.r01 was missing, and bob won it with a file not of the
// release. Whichever check finds the SFV first, every order leaves the release of bob's upload after
// the SFV.
TEST(BrenvikBadUpload, AWaitingFileTheSfvDoesNotListLeavesTheRaceAsIfItCameAfterTheSfv) {
  enum class Order { sfvCheckFirst, davesCheckFirst, bobsUploadAfterTheSfv };
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> left;
  for (Order order : {Order::bobsUploadAfterTheSfv, Order::sfvCheckFirst, Order::davesCheckFirst}) {
    const std::string what = order == Order::sfvCheckFirst     ? "the SFV's check first"
                             : order == Order::davesCheckFirst ? "dave's check first"
                                                               : "bob's upload after the SFV";
    SCOPED_TRACE(what);
    KilledRaceSite site;
    if (order == Order::bobsUploadAfterTheSfv) {
      site.arrive("v.r00", site.read("work/v.r00"), "carol");
      site.put("v.r00", "carol", "1");
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
      site.put("v.sfv", "alice", "3");
      site.arrive("v.r05", kUnlisted, "bob");
      site.put("v.r05", "bob", "2");
    } else {
      waitingUnlistedVolume(site);
      ASSERT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r05-not_tested"));
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
    }
    site.arrive("v.r02", site.read("work/v.r02"), "dave");
    if (order == Order::davesCheckFirst) {
      site.put("v.r02", "dave", "4");
      site.put("v.sfv", "alice", "3");
    } else if (order == Order::sfvCheckFirst) {
      site.put("v.sfv", "alice", "3");
      site.put("v.r02", "dave", "4");
    } else {
      site.put("v.r02", "dave", "4");
    }
    expectUnlistedVolumeOutOfTheRace(site);
    left.emplace_back(what, raceLeftovers(site));
  }
  for (const auto& [what, files] : left) EXPECT_EQ(files, left.front().second) << what;
}

// The SFV's check, or dave's that finds the SFV first (its check killed right after its mark), killed
// at each point it reaches, then the other check: bob's v.r05 ends under its name, and no race ever
// counted it.
TEST(BrenvikBadUpload, AWaitingFileTheSfvDoesNotListIsNeverCountedWhereverItsCheckIsKilled) {
  struct Case {
    const char* killed;
    const char* killedUser;
    const char* then;
    const char* thenUser;
  };
  for (const Case& c : {Case{"v.sfv", "alice", "v.r02", "dave"}, Case{"v.r02", "dave", "v.sfv", "alice"}}) {
    const auto prepared = [&](KilledRaceSite& site) {
      waitingUnlistedVolume(site);
      site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
      if (std::string(c.killed) == "v.r02") {
        ASSERT_TRUE(records::readAndMarkChecked(site.path(std::string(KilledRaceSite::kRelease) + "v.sfv"), brenvik::kSfvSizeLimit).checked);
      }
      site.arrive("v.r02", site.read("work/v.r02"), "dave");
    };
    const std::vector<std::string> points = KilledRaceSite::pointsOf(prepared, c.killed, c.killedUser);
    ASSERT_NE(std::find(points.begin(), points.end(), "unlisted waiting file out of the record"), points.end());
    for (std::size_t index = 0; index < points.size(); ++index) {
      SCOPED_TRACE(std::string(c.killed) + "'s check killed at point " + std::to_string(index) + " (" + points[index] + ")");
      KilledRaceSite site;
      prepared(site);
      ASSERT_TRUE(site.checkKilledAt(index, c.killed, c.killedUser));
      site.expectNotCounted("v.r01");
      site.check(c.then, c.thenUser, "5");
      if (points[index] == "SFV to be read") {
        // The SFV's own check never read it: it may be one a transfer left cut, so bob's file is not
        // let go on its strength. It keeps waiting, counted by no race, until the SFV's check runs.
        EXPECT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r05-not_tested"));
        EXPECT_NE(site.read(std::string(KilledRaceSite::kRelease) + ".message").find("2/3 files present"), std::string::npos)
            << site.read(std::string(KilledRaceSite::kRelease) + ".message");
        site.check("v.sfv", "alice", "6");
      }
      expectUnlistedVolumeOutOfTheRace(site, true);
    }
  }
}

}  // namespace

namespace {

// A site whose noCRC leaves the SFV to the per-file check too: the SFV's own run goes on against the
// SFV once it has tested the waiting files. carol's v.r00 waits, and a file of its name came meanwhile:
// that file is the one under the name, and the waiting one is tested by neither step of the SFV's run.
TEST(BrenvikBadUpload, TheSfvsOwnRunTestsAWaitingFileOnceWhenItGoesOnAgainstTheSfv) {
  KilledRaceSite site;
  site.setting("ISO", "noCRC", ".nfo,.jpg,.m3u,.diz");
  site.arrive("v.r00", site.read("work/v.r00"), "carol");
  site.put("v.r00", "carol", "1");
  site.write(std::string(KilledRaceSite::kRelease) + "v.r00", "a file of the name, come meanwhile");
  site.arrive("v.sfv", site.read("work/v.sfv"), "alice");
  site.put("v.sfv", "alice", "3");

  const std::string reply = site.askReply("3");
  EXPECT_EQ(reply.rfind("1\r\n\r\n > v.sfv accepted...\r\n > processing SFV file... waiting 3 files...\r\n\r\n", 0), 0u)
      << reply;
  EXPECT_EQ(reply.find("CRC check: v.r00"), std::string::npos) << reply;
  EXPECT_NE(reply.find(" > v.sfv loaded...\r\n\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(site.exists(std::string(KilledRaceSite::kRelease) + "v.r00-not_tested"));
}

}  // namespace
