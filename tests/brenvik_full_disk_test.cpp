// A site whose disk runs full: checks of an SFV and two volumes run with no space left, then space
// comes back and the other two volumes arrive. No reply may lack its verdict line, no record line may
// be empty or torn, what could not be written is said on stderr with the path and the reason, the
// user file and the database stay as they were. An upload the record could not take counts from the
// release's next check when its check could keep its line aside (the record alone had no room), and
// from its SITE RECHECK otherwise; no check ever records a file it was not started for.
// Once on a real small file system that the test fills (where the test may mount one), once with the
// full-disk stand-in in this process (everywhere).
#include "platform/file_system.h"
#include "records/server_control.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/sfv_files.h"
#include "upload_check/upload_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kRelease = "ftp/iso/Full.Disk-GRP/";
const std::string kRecord = "check/Full.Disk-GRP.crc";
const std::string kMark = "check/Full.Disk-GRP.unrecorded";
constexpr std::size_t kVolumeSize = 1024 * 1024;
// Room for the site with its program (Brenvik, some 25 MB; more than twice that built with the
// sanitizers), and little more.
constexpr std::uint64_t kRoomBesideTheProgram = 40 * 1024 * 1024;
std::uint64_t smallDiskBytes() {
  return std::filesystem::file_size(std::string(BUILD_BIN_DIR) + "/Brenvik") + kRoomBesideTheProgram;
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The head of a line the mark keeps for the upload at `relative` (below the site root): its size, its
// file's device, inode and modification time (`later` nanoseconds later: another file), its name and its
// owner.
std::string markedHead(const testsite::BrenvikSite& site, const std::string& relative, const std::string& owner,
                       std::int64_t later = 0) {
  const std::optional<platform::fs::FileStamp> file = platform::fs::fileStamp(site.path(relative));
  if (!file) return "(no file " + relative + ")";
  return "/" + std::to_string(file->size) + ":" + std::to_string(file->device) + ":" + std::to_string(file->inode) + ":" +
         std::to_string(file->changedNanoseconds + later) + "/" + platform::fs::nameOf(relative) + "/" + owner + "\t";
}

// A record that only says that its race has begun: every line was kept out.
bool emptyRecord(const testsite::BrenvikSite& site, const std::string& record) {
  return site.exists(record) && site.read(record).empty();
}

// The sample site with a release of four volumes and their SFV staged in work/.
class FullDiskSite : public testsite::BrenvikSite {
 public:
  FullDiskSite() {
    for (int volume = 0; volume < 4; ++volume) write("work/a.r0" + std::to_string(volume), std::string(kVolumeSize, static_cast<char>('k' + volume)));
    testsite::makeSfv(path("work/full.sfv"), {path("work/a.r00"), path("work/a.r01"), path("work/a.r02"), path("work/a.r03")});
  }

  // What the server leaves after an upload: the file in the release, recorded as the uploader's.
  void arrive(const std::string& file, const std::string& owner, const std::string& group) const {
    write(kRelease + file, read("work/" + file));
    testsite::recordUploader(*this, kRelease + file, owner, group);
  }
};

// One check as the server starts it for an uploaded file; gives what the check said on stderr.
using Check = std::function<std::string(const std::string& file, const std::string& eventId, const std::string& user,
                                        const std::string& group)>;

// The race of a full site: SFV and two volumes checked on the full disk, two more after space is back.
void raceThroughAFullDisk(const FullDiskSite& site, const std::function<void()>& fill, const std::function<void()>& makeRoom,
                          const Check& check) {
  site.arrive("full.sfv", "alice", "Racers");
  site.arrive("a.r00", "bob", "Crew");
  site.arrive("a.r01", "bob", "Crew");
  const std::string users = site.read("raiden/users.txt");
  const std::string database = site.read("tolmar/Tolmar.mdb");

  fill();
  std::vector<std::string> said;
  said.push_back(check("full.sfv", "s", "alice", "Racers"));
  said.push_back(check("a.r00", "1", "bob", "Crew"));
  said.push_back(check("a.r01", "2", "bob", "Crew"));

  for (const char* eventId : {"s", "1", "2"}) {
    SCOPED_TRACE(eventId);
    std::string reply = site.askReply(eventId);
    EXPECT_TRUE(reply.empty() || startsWith(reply, "1\r\n\r\n")) << "a reply without its verdict line:\n" << reply;
  }
  // No record line could be written: the record only says that the race has begun.
  EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);
  EXPECT_TRUE(contains(said[0], "Brenvik: " + site.path(kRelease + ".message") + " cannot be written (No space left on device)"))
      << said[0];
  for (std::size_t volume : {1u, 2u}) {
    EXPECT_TRUE(contains(said[volume], site.path(kRecord)) && contains(said[volume], "No space left on device")) << said[volume];
  }
  EXPECT_EQ(site.read("raiden/users.txt"), users);
  EXPECT_EQ(site.read("tolmar/Tolmar.mdb"), database);

  makeRoom();
  site.arrive("a.r02", "alice", "Racers");
  check("a.r02", "3", "alice", "Racers");
  site.arrive("a.r03", "alice", "Racers");
  check("a.r03", "4", "alice", "Racers");

  for (const char* eventId : {"3", "4"}) {
    EXPECT_TRUE(startsWith(site.askReply(eventId), "1\r\n\r\n > a.r0")) << site.askReply(eventId);
  }
  // Nothing could keep the two lines aside: no other check counts those volumes.
  EXPECT_EQ(site.read(kRecord), "alice|a.r02|1048576|Racers|100|1:3\r\nalice|a.r03|1048576|Racers|100|1:3\r\n");
  EXPECT_TRUE(contains(site.read(kRelease + ".message"), "2/4 files present")) << site.read(kRelease + ".message");

  // SITE RECHECK runs their own checks, which count them for their uploader.
  check("a.r00", "5+sc", "bob", "Crew");
  check("a.r01", "6+sc", "bob", "Crew");
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "4/4 files present")) << message;
  EXPECT_TRUE(contains(message, "COMPLETE - [100.0%]")) << message;
  EXPECT_TRUE(contains(message, "bob")) << message;
  EXPECT_FALSE(contains(message, "unknown")) << message;
  EXPECT_FALSE(site.exists(kRecord)) << "a complete race leaves no record";
  EXPECT_EQ(site.read("raiden/users.txt"), users);
}

TEST(BrenvikFullDisk, ASmallFileSystemThatTheTestFills) {
  testsite::SmallFileSystem disk(smallDiskBytes());
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  std::unique_ptr<FullDiskSite> site;
  {
    testsite::TemporaryFolderBase onTheSmallDisk(disk.root());
    site = std::make_unique<FullDiskSite>();
  }
  raceThroughAFullDisk(
      *site, [&] { disk.fill(); }, [&] { disk.makeRoom(); },
      [&](const std::string& file, const std::string& eventId, const std::string& user, const std::string& group) {
        return site->upload(kRelease + file, eventId, user, group).err;
      });
  site.reset();  // the site goes before its file system
}

// A check run by Main in this process, as the program runs it; gives what it said on stderr.
std::string checkInThisProcess(const FullDiskSite& site, const std::string& file, const std::string& eventId,
                               const std::string& user, const std::string& group, const std::string& release = kRelease,
                               platform::ArchiveTester* tester = nullptr) {
  return testsite::checkInThisProcess(site, testsite::raidenLine(site.path(release + file), user, group, eventId), nullptr,
                                      tester);
}

// The release's SFV uploaded and checked: its race begins.
void sfvChecked(const FullDiskSite& site) {
  site.arrive("full.sfv", "alice", "Racers");
  checkInThisProcess(site, "full.sfv", "s", "alice", "Racers");
}

TEST(BrenvikFullDisk, TheFullDiskStandInInThisProcess) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());  // error.log is written here
  std::unique_ptr<testsite::FullDiskStandIn> full;
  raceThroughAFullDisk(
      site, [&] { full = std::make_unique<testsite::FullDiskStandIn>(); }, [&] { full.reset(); },
      [&](const std::string& file, const std::string& eventId, const std::string& user, const std::string& group) {
        return checkInThisProcess(site, file, eventId, user, group);
      });
}

// The stand-in full disk: the whole check folder's, or only the record's (the mark beside it still
// finds room).
std::unique_ptr<testsite::FullDiskStandIn> fullDisk(const FullDiskSite& site, bool onlyTheRecord) {
  if (onlyTheRecord) return std::make_unique<testsite::FullDiskStandIn>(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
  return std::make_unique<testsite::FullDiskStandIn>(0, site.path("check/"));
}

// The check folder's disk is full (the stand-in): the reply can say that the upload was not recorded,
// and says it instead of a race box that would count without it. Where the check could keep its line
// aside (only the record had no room), the release's next check adds exactly that line, with the
// values the check knew, and the mark goes; where it could not, only the upload's own check counts it
// (a SITE RECHECK).
TEST(BrenvikFullDisk, AnUploadTheRecordCannotHoldIsAnsweredAsNotRecordedAndCountedByItsOwnLine) {
  const std::string bobsLine = "bob|a.r00|1048576|Crew|1234|1:3\r\n";
  struct Case {
    const char* what;
    bool onlyTheRecordIsFull;
  };
  for (const Case& c : {Case{"the whole check folder is full", false}, Case{"only the record has no room", true}}) {
    SCOPED_TRACE(c.what);
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    sfvChecked(site);
    site.arrive("a.r00", "bob", "Crew");
    std::string said;
    {
      auto full = fullDisk(site, c.onlyTheRecordIsFull);
      said = testsite::checkInThisProcess(site, testsite::raidenLine(site.path(kRelease + "a.r00"), "bob", "Crew", "1", "1:3",
                                                                     "1234"));
    }
    EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > a.r00 accepted...\r\n > full.sfv loaded...\r\n"
                                  " > CRC check... file is GOOD...\r\n\r\n" + std::string(brenvik::kNotRecordedReply) + "\r\n");
    EXPECT_TRUE(contains(said, "Brenvik: the upload record " + site.path(kRecord) +
                                   " cannot be written (No space left on device); a.r00 is not counted yet"))
        << said;
    EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);
    EXPECT_EQ(site.exists(kMark), c.onlyTheRecordIsFull);
    if (c.onlyTheRecordIsFull) {
      // With the upload it was kept for: its owner, size and file.
      EXPECT_EQ(site.read(kMark), markedHead(site, kRelease + "a.r00", "bob") + bobsLine);
    }

    site.arrive("a.r01", "alice", "Racers");
    checkInThisProcess(site, "a.r01", "2", "alice", "Racers");
    const std::string alicesLine = "alice|a.r01|1048576|Racers|100|1:3\r\n";
    EXPECT_EQ(site.read(kRecord), c.onlyTheRecordIsFull ? bobsLine + alicesLine : alicesLine);
    EXPECT_FALSE(site.exists(kMark));
    if (!c.onlyTheRecordIsFull) {
      testsite::checkInThisProcess(site, testsite::raidenLine(site.path(kRelease + "a.r00"), "bob", "Crew", "3+sc", "1:3", "0"));
      EXPECT_EQ(site.read(kRecord), alicesLine + "bob|a.r00|1048576|Crew|0|1:3\r\n");
    }
    const std::string message = site.read(kRelease + ".message");
    EXPECT_TRUE(contains(message, "2/4 files present")) << message;
    EXPECT_TRUE(contains(message, "bob")) << message;
  }
}

// A record at its bound holds no more lines: the upload is answered as not recorded, as on a full disk.
TEST(BrenvikFullDisk, AnUploadPastTheRecordsBoundIsAnsweredAsNotRecorded) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  site.write(kRecord, std::string(brenvik::kUploadRecordLimit - 2, '#') + "\r\n");
  site.arrive("a.r00", "bob", "Crew");
  const std::string said = checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
  EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > a.r00 accepted...\r\n > full.sfv loaded...\r\n > CRC check... file is GOOD...\r\n\r\n" +
                                    std::string(brenvik::kNotRecordedReply) + "\r\n");
  EXPECT_TRUE(contains(said, "Brenvik: the upload record " + site.path(kRecord) +
                                 " cannot be written (File too large); a.r00 is not counted yet"))
      << said;
  EXPECT_EQ(std::filesystem::file_size(site.path(kRecord)), brenvik::kUploadRecordLimit);
  // Kept aside; a record still at its bound takes it no more at the next check than before.
  const std::string mark = markedHead(site, kRelease + "a.r00", "bob") + "bob|a.r00|1048576|Crew|100|1:3\r\n";
  EXPECT_EQ(site.read("check/Full.Disk-GRP.unrecorded"), mark);
  // A line of no record beside it goes at once, though the record has no room for the one it keeps.
  site.write(kMark, mark + "a.r09/stray\r\n");
  site.arrive("a.r01", "alice", "Racers");
  checkInThisProcess(site, "a.r01", "2", "alice", "Racers");
  EXPECT_EQ(std::filesystem::file_size(site.path(kRecord)), brenvik::kUploadRecordLimit);
  EXPECT_EQ(site.read("check/Full.Disk-GRP.unrecorded"),
            mark + markedHead(site, kRelease + "a.r01", "alice") + "alice|a.r01|1048576|Racers|100|1:3\r\n");
}

// Without an SFV the upload waits untested; a record line that the disk cannot hold is said. Kept
// aside, it counts once its SFV has tested the file good, with the values its check knew; not kept,
// the file is no waiting file of ours and stays untested.
TEST(BrenvikFullDisk, AWaitingUploadTheRecordCannotHoldCountsWhenItsSfvArrivesOrAtItsRecheck) {
  struct Case {
    const char* what;
    bool onlyTheRecordIsFull;
  };
  for (const Case& c : {Case{"the whole check folder is full", false}, Case{"only the record has no room", true}}) {
    SCOPED_TRACE(c.what);
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    site.arrive("a.r00", "bob", "Crew");
    {
      auto full = fullDisk(site, c.onlyTheRecordIsFull);
      checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
    }
    EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > a.r00 accepted...\r\n > CRC check skipped (no SFV)... renaming file...\r\n\r\n" +
                                      std::string(brenvik::kNotRecordedReply) + "\r\n\r\n");
    EXPECT_TRUE(site.exists(kRelease + "a.r00-not_tested"));
    EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);

    site.arrive("full.sfv", "alice", "Racers");
    checkInThisProcess(site, "full.sfv", "2", "alice", "Racers");
    if (c.onlyTheRecordIsFull) {
      EXPECT_TRUE(site.exists(kRelease + "a.r00"));
      // The line its own check made: its uploader, not the SFV's.
      EXPECT_EQ(site.read(kRecord), "bob|a.r00|1048576|Crew|100|1:3\r\n");
      EXPECT_TRUE(contains(site.read(kRelease + ".message"), "1/4 files present")) << site.read(kRelease + ".message");
    } else {
      // Nothing kept its line: no mark of ours tells it from a file a user named so, and the SFV does
      // not test it. It waits, counted by no race, charging nobody.
      EXPECT_TRUE(site.exists(kRelease + "a.r00-not_tested"));
      EXPECT_EQ(site.read(kRecord), "");
    }
    EXPECT_FALSE(site.exists("check/Full.Disk-GRP.unrecorded"));
  }
}

// A waiting upload that its SFV finds bad is taken back as a recorded one is, also when its line was
// kept aside: its uploader pays back what it earned, the bad file is said, and its line is never
// added later (to another upload of its name, say).
TEST(BrenvikFullDisk, AWaitingUploadKeptAsideAndFoundBadIsTakenBackAsARecordedOne) {
  std::string ordinaryCredits, ordinaryAnnounced;
  for (bool keptAside : {false, true}) {
    SCOPED_TRACE(keptAside ? "line kept aside" : "line recorded");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    site.arrive("a.r00", "bob", "Crew");
    {
      std::unique_ptr<testsite::FullDiskStandIn> full;
      if (keptAside) full = fullDisk(site, true);
      checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
    }
    EXPECT_EQ(site.exists("check/Full.Disk-GRP.unrecorded"), keptAside);
    testsite::changeSfvCrc(site.path("work/full.sfv"), "a.r00", "DEADBEEF");
    site.arrive("full.sfv", "alice", "Racers");
    checkInThisProcess(site, "full.sfv", "2", "alice", "Racers");
    EXPECT_TRUE(site.exists(kRelease + "a.r00-bad"));
    EXPECT_FALSE(site.exists("check/Full.Disk-GRP.unrecorded"));
    EXPECT_FALSE(contains(site.read(kRecord), "a.r00")) << site.read(kRecord);
    EXPECT_TRUE(contains(site.announced(), "Bad file detected")) << site.announced();
    if (!keptAside) {
      ordinaryCredits = site.credits("bob");
      ordinaryAnnounced = site.announced();
    } else {
      EXPECT_EQ(site.credits("bob"), ordinaryCredits);
      EXPECT_EQ(site.announced(), ordinaryAnnounced);
    }
  }
}

const std::string kRipRelease = "ftp/apps/Demo.App-GRP/";
const std::string kRipRecord = "check/Demo.App-GRP.crc";

// A RIP release of `volumes` archives staged in work/ (demo1.zip ...); the site NFO is off, since it
// would change the archives.
void stageArchives(const FullDiskSite& site, int volumes) {
  site.setting("NFO", "AllowSiteNFO", "0");
  char count[16];
  std::snprintf(count, sizeof count, "(01/%02d)", volumes);
  site.write("work/file_id.diz", "Demo App v1.0\r\n" + std::string(count) + "\r\n");
  for (int volume = 1; volume <= volumes; ++volume) {
    const std::string number = std::to_string(volume);
    site.write("work/payload" + number, std::string(3000, static_cast<char>('0' + volume % 10)));
    testsite::makeZip(site.path("work/demo" + number + ".zip"), {site.path("work/file_id.diz"), site.path("work/payload" + number)});
  }
}

// A RIP release counts its archives: one the record could not hold counts at the next check, by the
// line its own check kept aside (RIP lines end at the speed).
TEST(BrenvikFullDisk, AnArchiveTheRecordCannotHoldCountsAtTheNextCheck) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  const std::string release = kRipRelease;
  stageArchives(site, 2);
  site.write(release + "demo1.zip", site.read("work/demo1.zip"));
  {
    testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRipRecord)});
    checkInThisProcess(site, "demo1.zip", "1", "bob", "Crew", release);
  }
  EXPECT_TRUE(contains(site.askReply("1"), " > CRC check... file is GOOD...\r\n\r\n" + std::string(brenvik::kNotRecordedReply) + "\r\n"))
      << site.askReply("1");
  EXPECT_TRUE(emptyRecord(site, kRipRecord)) << site.read(kRipRecord);
  const std::string size = std::to_string(site.read(release + "demo1.zip").size());
  EXPECT_EQ(site.read("check/Demo.App-GRP.unrecorded"),
            markedHead(site, release + "demo1.zip", "bob") + "bob|demo1.zip|" + size + "|Crew|100\r\n");

  site.write(release + "demo2.zip", site.read("work/demo2.zip"));
  checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", release);
  const std::string message = site.read(release + ".message");
  EXPECT_TRUE(contains(message, "2/2 files present")) << message;
  EXPECT_TRUE(contains(message, "COMPLETE - [100.0%]")) << message;
  EXPECT_TRUE(contains(message, "bob")) << message;
  EXPECT_FALSE(site.exists("check/Demo.App-GRP.unrecorded"));
}

// The next check after a full disk counts several files at once: the once-only lines of the counts it
// passed are still said, each once (HALFWAY at 2 of 4, which the count jumps past from 0 to 3).
TEST(BrenvikFullDisk, ACountThatJumpsPastHalfwaySaysUpdateAndHalfwayOnce) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  site.arrive("a.r00", "bob", "Crew");
  site.arrive("a.r01", "bob", "Crew");
  {
    testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
    checkInThisProcess(site, "a.r01", "2", "bob", "Crew");
  }
  EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);
  int event = 3;
  for (const char* file : {"a.r02", "a.r03"}) {
    site.arrive(file, "alice", "Racers");
    checkInThisProcess(site, file, std::to_string(event++), "alice", "Racers");
  }
  const std::string announced = site.announced();
  for (const char* once : {" .:UPDATE:. ", " .:HALFWAY:. ", " .:COMPLETE:. "}) {
    std::size_t count = 0;
    for (auto at = announced.find(once); at != std::string::npos; at = announced.find(once, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << once << "\n" << announced;
  }
}

// A marked line counts only while its file is there and the record does not name it: a file deleted
// since, or checked again meanwhile (its own line stands), adds nothing; the mark goes all the same.
TEST(BrenvikFullDisk, AMarkedLineAddsNothingForAFileGoneOrRecordedSince) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  site.arrive("a.r00", "bob", "Crew");
  site.arrive("a.r01", "bob", "Crew");
  {
    testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
    checkInThisProcess(site, "a.r01", "2", "bob", "Crew");
  }
  std::filesystem::remove(site.path(kRelease + "a.r00"));
  site.write(kRecord, "carol|a.r01|1048576|Crew|0|1:3\r\n");
  site.arrive("a.r02", "alice", "Racers");
  checkInThisProcess(site, "a.r02", "3", "alice", "Racers");
  EXPECT_EQ(site.read(kRecord), "carol|a.r01|1048576|Crew|0|1:3\r\nalice|a.r02|1048576|Racers|100|1:3\r\n");
  EXPECT_FALSE(site.exists("check/Full.Disk-GRP.unrecorded"));
}

// `user`'s (bob's) a.r01 checked while the record has no room, its line kept aside; then he deletes
// it, as `entry` (its own name, or its waiting name), and the server drops its row.
void keptAsideThenDeleted(const FullDiskSite& site, const std::string& entry, const std::string& user = "bob") {
  site.arrive("a.r01", user, "Crew");
  {
    testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
    checkInThisProcess(site, "a.r01", "1", user, "Crew");
  }
  ASSERT_TRUE(site.exists(kMark));
  std::filesystem::remove(site.path(kRelease + entry));
  records::AclFileServerControl().forgetPath(site.path(kRelease + entry));
}

// A line kept aside counts only for the upload it was kept for, its file's owner in the server's record
// and its size. Its uploader deleted the file and another user uploaded one of that name (the same
// bytes, good against the SFV): the race counts that upload for its own uploader, never for the one
// who deleted his.
TEST(BrenvikFullDisk, AKeptLineOfADeletedUploadNeverCountsAnotherUploadOfItsName) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  keptAsideThenDeleted(site, "a.r01");
  site.arrive("a.r01", "alice", "Racers");
  checkInThisProcess(site, "a.r01", "2", "alice", "Racers");
  EXPECT_EQ(site.read(kRecord), "alice|a.r01|1048576|Racers|100|1:3\r\n");
  EXPECT_FALSE(site.exists(kMark));
  for (const std::string& said : {site.askReply("2"), site.read(kRelease + ".message")}) {
    EXPECT_TRUE(contains(said, "alice")) << said;
    EXPECT_FALSE(contains(said, "bob")) << said;
  }
}

// A waiting upload's line kept aside is taken back with that upload only. Its uploader deleted the
// waiting file (the server took his credits back then), and a file of that name came again: another
// user's of the same size, or his own of another size. When the SFV finds the new file bad, its own
// uploader is charged for it, once; the line kept of the deleted file is dropped, charging nobody, and
// no bad file line names its uploader.
TEST(BrenvikFullDisk, AKeptLineOfADeletedWaitingUploadIsNeverTakenBackForAnotherUpload) {
  struct Case {
    const char* what;
    std::string user, group, bytes, charged, uncharged;
  };
  const std::vector<Case> cases = {
      {"another user's file of the same size", "alice", "Racers", std::string(kVolumeSize, 'x'), "alice", "bob"},
      {"his own file of another size", "bob", "Crew", std::string(kVolumeSize / 2, 'x'), "bob", "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    keptAsideThenDeleted(site, "a.r01-not_tested");
    site.write(kRelease + "a.r01", c.bytes);
    testsite::recordUploader(site, kRelease + "a.r01", c.user, c.group);
    checkInThisProcess(site, "a.r01", "2", c.user, c.group);
    ASSERT_TRUE(site.exists(kRelease + "a.r01-not_tested"));
    const std::string chargedBefore = site.credits(c.charged), otherBefore = site.credits(c.uncharged);
    const std::string recordedLine = c.user + "|a.r01|" + std::to_string(c.bytes.size()) + "|" + c.group + "|100|1:3\r\n";
    EXPECT_EQ(site.read(kRecord), recordedLine);

    site.arrive("full.sfv", "alice", "Racers");
    checkInThisProcess(site, "full.sfv", "3", "alice", "Racers");
    EXPECT_TRUE(site.exists(kRelease + "a.r01-bad"));
    EXPECT_FALSE(site.exists(kMark));
    // Charged once: the file's megabytes times the ratio's 3.
    const long double charge = static_cast<long double>(c.bytes.size()) * 3 / (1024 * 1024);
    EXPECT_NEAR(std::stold(chargedBefore) - std::stold(site.credits(c.charged)), charge, 0.006L);
    EXPECT_EQ(site.credits(c.uncharged), otherBefore);
    const std::string announced = site.announced();
    EXPECT_TRUE(contains(announced, "Uploaded by \x02" + c.user + "\x02/" + c.group)) << announced;
    EXPECT_EQ(announced.find("Bad file detected"), announced.rfind("Bad file detected")) << announced;
  }
}

// A user sends a file again, the same size (a failed transfer sent once more), or renames the file
// away and another file of hers of that size in (a rename keeps a file's inode and modification time):
// owner and size do not tell the file there from the one whose line was kept aside, its identity does.
// carol's a.r01 was checked good while the record had no room and its line kept; then the corrupt file
// of that size took its name. dave's a.r03 is checked before a check of her file there: the line kept
// for the other file counts for nothing, the race stays at 3 of 4, and her check finds her file bad and
// charges her once.
TEST(BrenvikFullDisk, ALineKeptForAnUploadNeverCountsItsUploadersOtherFileOfTheSameSize) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed away, another renamed in" : "deleted, uploaded again");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    site.write("raiden/users.txt", site.read("raiden/users.txt") + "carol:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n");
    sfvChecked(site);
    for (const char* file : {"a.r00", "a.r02"}) {
      site.arrive(file, "alice", "Racers");
      checkInThisProcess(site, file, std::string("0") + file[4], "alice", "Racers");
    }
    const std::string corrupt(kVolumeSize, 'x');
    if (renamed) {
      // The server's rename: the file's row goes with it.
      const auto rename = [&](const std::string& from, const std::string& to) {
        std::filesystem::rename(site.path(kRelease + from), site.path(kRelease + to));
        records::AclFileServerControl().forgetPath(site.path(kRelease + from));
        testsite::recordUploader(site, kRelease + to, "carol", "Crew");
      };
      site.write(kRelease + "a.r01.part", corrupt);
      testsite::recordUploader(site, kRelease + "a.r01.part", "carol", "Crew");
      site.arrive("a.r01", "carol", "Crew");
      {
        testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
        checkInThisProcess(site, "a.r01", "1", "carol", "Crew");
      }
      ASSERT_TRUE(site.exists(kMark));
      rename("a.r01", "a.r01.old");
      rename("a.r01.part", "a.r01");
    } else {
      keptAsideThenDeleted(site, "a.r01", "carol");
      site.write(kRelease + "a.r01", corrupt);
      testsite::recordUploader(site, kRelease + "a.r01", "carol", "Crew");
    }

    site.arrive("a.r03", "bob", "Crew");
    checkInThisProcess(site, "a.r03", "3", "bob", "Crew");
    const std::string message = site.read(kRelease + ".message");
    EXPECT_TRUE(contains(message, "3/4 files present")) << message;
    checkInThisProcess(site, "a.r01", "4", "carol", "Crew");
    EXPECT_TRUE(site.exists(kRelease + "a.r01-bad"));
    EXPECT_FALSE(contains(site.read(kRecord), "a.r01")) << site.read(kRecord);
    EXPECT_FALSE(contains(site.announced(), " .:COMPLETE:. ")) << site.announced();
    EXPECT_EQ(site.credits("carol"), "97.00");
  }
}

// The same with a file that waits for its SFV: bob's bad a.r01 of 201,000 bytes was kept aside, he
// deleted it and sent it again, kept aside once more. The SFV finds his file bad: he pays for it once
// (201,000 bytes at 1:3, 0.58), not for the file he deleted as well, and only its own line is said.
TEST(BrenvikFullDisk, ALineKeptForADeletedWaitingUploadIsNeverChargedForItsUploadersNextFile) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  const std::string bad(201000, 'x');
  for (int sent = 0; sent < 2; ++sent) {
    if (sent > 0) {
      std::filesystem::remove(site.path(kRelease + "a.r01-not_tested"));
      records::AclFileServerControl().forgetPath(site.path(kRelease + "a.r01-not_tested"));
    }
    site.write(kRelease + "a.r01", bad);
    testsite::recordUploader(site, kRelease + "a.r01", "bob", "Crew");
    testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kRecord)});
    checkInThisProcess(site, "a.r01", std::to_string(sent), "bob", "Crew");
  }
  ASSERT_TRUE(site.exists(kRelease + "a.r01-not_tested"));
  ASSERT_EQ(brenvik::recordLines(site.read(kMark)).size(), 2u) << site.read(kMark);
  const std::string credits = site.credits("bob");

  site.arrive("full.sfv", "alice", "Racers");
  checkInThisProcess(site, "full.sfv", "s", "alice", "Racers");
  EXPECT_TRUE(site.exists(kRelease + "a.r01-bad"));
  EXPECT_NEAR(std::stold(credits) - std::stold(site.credits("bob")), 0.58L, 0.001L);
  EXPECT_FALSE(site.exists(kMark));
  const std::string announced = site.announced();
  EXPECT_NE(announced.find("Bad file detected"), std::string::npos) << announced;
  EXPECT_EQ(announced.find("Bad file detected"), announced.rfind("Bad file detected")) << announced;
}

// A marked line counts only as a line of this record: the field count of its site and release kind,
// its file field its name, a user and a group. Any other line goes, said on stderr. A line kept for
// another file of the same owner and size goes unsaid. A line an older version kept tells no file: it
// counts while its file is its owner's (its own user's, the oldest form), with its size.
TEST(BrenvikFullDisk, AMarkedLineCountsOnlyAsALineOfThisRecordForItsOwnUpload) {
  struct Case {
    const char* what;
    std::string mark;
    std::string recorded;  // what the record holds after the next check, before that check's own line
    bool said;
  };
  const std::string bobsLine = "bob|a.r00|1048576|Crew|100|1:3";
  // Stand for the head of a line kept for the file there, and for another file of its owner and size.
  const std::string kept = "{head}", another = "{another}";
  const std::vector<Case> cases = {
      {"a line kept for the upload", kept + bobsLine, bobsLine + "\r\n", false},
      {"a line kept for another file of its owner and size", another + bobsLine, "", false},
      {"a line an older version kept for its owner's file", "/1048576/a.r00/bob\t" + bobsLine, bobsLine + "\r\n", false},
      {"a line an older version kept for another owner", "/1048576/a.r00/alice\t" + bobsLine, "", false},
      {"a line an older version kept, of its user's file", "a.r00/" + bobsLine, bobsLine + "\r\n", false},
      {"a line an older version kept, of another user's file", "a.r00/alice|a.r00|1048576|Racers|100|1:3", "", false},
      {"a line an older version kept, of another size", "a.r00/bob|a.r00|1000|Crew|100|1:3", "", false},
      {"too few fields", kept + "bob|a.r00|1048576|Crew|100", "", true},
      {"too many fields", kept + bobsLine + "|0BADF00D|extra", "", true},
      {"another file's line", kept + "bob|a.r02|1048576|Crew|100|1:3", "", true},
      {"no user", kept + "|a.r00|1048576|Crew|100|1:3", "", true},
      {"no group", kept + "bob|a.r00|1048576||100|1:3", "", true},
      {"no line of the mark at all", "garbage without a name end", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    sfvChecked(site);
    site.arrive("a.r00", "bob", "Crew");
    const std::string head = markedHead(site, kRelease + "a.r00", "bob");
    // The same but for the modification time: a file uploaded again may get the inode number back.
    const std::string otherHead = markedHead(site, kRelease + "a.r00", "bob", 1);
    std::string mark = c.mark;
    if (mark.starts_with(kept)) mark = head + mark.substr(kept.size());
    if (mark.starts_with(another)) mark = otherHead + mark.substr(another.size());
    site.write(kMark, mark + "\r\n");
    site.arrive("a.r02", "alice", "Racers");
    const std::string said = checkInThisProcess(site, "a.r02", "2", "alice", "Racers");
    EXPECT_EQ(site.read(kRecord), c.recorded + "alice|a.r02|1048576|Racers|100|1:3\r\n");
    EXPECT_FALSE(site.exists(kMark));
    EXPECT_EQ(contains(said, "Brenvik: " + site.path(kMark) + " held 1 line(s) that are no upload record lines; dropped"),
              c.said)
        << said;
  }
}

// The names the record holds, each as often as it holds it.
std::multiset<std::string> recordedFiles(const std::string& record) {
  std::multiset<std::string> names;
  for (const std::string& line : brenvik::recordLines(record)) {
    std::vector<std::string> fields = brenvik::recordFields(line);
    if (fields.size() > brenvik::kRecordFile) names.insert(fields[brenvik::kRecordFile]);
  }
  return names;
}

// After a full disk, checks of files already counted (a SITE RECHECK, a repeated upload) and checks in
// a folder of its own (CD1) count each file once, in its own folder's record.
TEST(BrenvikFullDisk, RechecksRepeatsAndDiscFoldersAfterAFullDiskCountEachFileOnce) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  const std::string disc = kRelease + "CD1/";
  const std::string discRecord = "check/Full.Disk-GRP-CD1.crc";
  site.write(disc + "disc.sfv", site.read("work/full.sfv"));
  sfvChecked(site);
  checkInThisProcess(site, "disc.sfv", "ds", "alice", "Racers", disc);
  site.arrive("a.r00", "bob", "Crew");
  site.arrive("a.r01", "bob", "Crew");
  site.write(disc + "a.r00", site.read("work/a.r00"));
  {
    testsite::FullDiskStandIn full(0, site.path("check/"));
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
    checkInThisProcess(site, "a.r01", "2", "bob", "Crew");
    checkInThisProcess(site, "a.r00", "d1", "bob", "Crew", disc);
  }
  ASSERT_TRUE(emptyRecord(site, kRecord));
  ASSERT_TRUE(emptyRecord(site, discRecord));

  checkInThisProcess(site, "a.r00", "1+sc", "bob", "Crew");   // a SITE RECHECK of one of them
  checkInThisProcess(site, "a.r00", "3+sc", "carol", "Crew");  // and again
  checkInThisProcess(site, "a.r01", "4", "bob", "Crew");       // a repeated upload of the other
  EXPECT_EQ(recordedFiles(site.read(kRecord)), (std::multiset<std::string>{"a.r00", "a.r01"})) << site.read(kRecord);
  EXPECT_TRUE(emptyRecord(site, discRecord)) << "CD1 counts in its own record:\n" << site.read(discRecord);
  EXPECT_TRUE(contains(site.read(kRelease + ".message"), "2/4 files present")) << site.read(kRelease + ".message");

  site.write(disc + "a.r01", site.read("work/a.r01"));
  checkInThisProcess(site, "a.r01", "d2", "alice", "Racers", disc);
  checkInThisProcess(site, "a.r00", "d1+sc", "bob", "Crew", disc);
  EXPECT_EQ(recordedFiles(site.read(discRecord)), (std::multiset<std::string>{"a.r00", "a.r01"})) << site.read(discRecord);
  EXPECT_EQ(recordedFiles(site.read(kRecord)), (std::multiset<std::string>{"a.r00", "a.r01"})) << site.read(kRecord);
}

// Files that have arrived but whose own checks have not begun (transfers end together in a race, and
// an SFV may land with its volumes) are recorded by their own checks only, each with its own uploader,
// speed and ratio: no check records a file it was not started for, and no line names "unknown".
TEST(BrenvikFullDisk, EachFileIsRecordedByItsOwnCheckOnly) {
  {
    SCOPED_TRACE("SFV release, the SFV landing with its volumes");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    site.arrive("a.r00", "bob", "Crew");
    site.arrive("a.r01", "carol", "Crew");
    site.arrive("a.r02", "bob", "Crew");
    sfvChecked(site);
    EXPECT_TRUE(emptyRecord(site, kRecord) || !site.exists(kRecord)) << site.read(kRecord);
    testsite::checkInThisProcess(site, testsite::raidenLine(site.path(kRelease + "a.r01"), "carol", "Crew", "1", "1:2", "800"));
    EXPECT_EQ(site.read(kRecord), "carol|a.r01|1048576|Crew|800|1:2\r\n");
    testsite::checkInThisProcess(site, testsite::raidenLine(site.path(kRelease + "a.r00"), "bob", "Crew", "0", "1:3", "1234"));
    EXPECT_EQ(site.read(kRecord), "carol|a.r01|1048576|Crew|800|1:2\r\nbob|a.r00|1048576|Crew|1234|1:3\r\n");
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "2/4 files present")) << site.read(kRelease + ".message");
    EXPECT_FALSE(contains(site.announced(), "unknown")) << site.announced();
  }
  {
    SCOPED_TRACE("SFV release, a volume still arriving when the SFV was checked");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    site.write(kRelease + "a.r01", site.read("work/a.r01").substr(0, kVolumeSize / 2));
    sfvChecked(site);
    ASSERT_FALSE(site.exists(kRelease + "a.r01-missing"));
    site.arrive("a.r01", "bob", "Crew");  // whole now; its check has not begun
    site.arrive("a.r02", "carol", "Crew");
    checkInThisProcess(site, "a.r02", "2", "carol", "Crew");
    EXPECT_EQ(recordedFiles(site.read(kRecord)), std::multiset<std::string>{"a.r02"});
    checkInThisProcess(site, "a.r01", "1", "bob", "Crew");
    EXPECT_TRUE(contains(site.read(kRecord), "bob|a.r01|1048576|Crew|100|1:3")) << site.read(kRecord);
  }
  {
    SCOPED_TRACE("RIP release, its archives on disk before the first check");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    stageArchives(site, 3);
    for (const char* archive : {"demo1.zip", "demo2.zip", "demo3.zip"}) {
      site.write(kRipRelease + archive, site.read("work/" + std::string(archive)));
      testsite::recordUploader(site, kRipRelease + archive, "bob", "Crew");
    }
    checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", kRipRelease);
    EXPECT_EQ(recordedFiles(site.read(kRipRecord)), std::multiset<std::string>{"demo2.zip"});
    EXPECT_TRUE(contains(site.read(kRipRelease + ".message"), "1/3 files present")) << site.read(kRipRelease + ".message");
    checkInThisProcess(site, "demo1.zip", "1", "bob", "Crew", kRipRelease);
    EXPECT_EQ(recordedFiles(site.read(kRipRecord)), (std::multiset<std::string>{"demo1.zip", "demo2.zip"}));
    EXPECT_TRUE(contains(site.read(kRipRecord), "bob|demo1.zip|")) << site.read(kRipRecord);
    EXPECT_TRUE(contains(site.read(kRipRelease + ".message"), "2/3 files present")) << site.read(kRipRelease + ".message");
    EXPECT_FALSE(contains(site.read(kRipRecord) + site.announced(), "unknown"));
  }
}

// Room for the record line but not for the list of what the race said: the line is said all the same
// (a list that cannot be written never keeps a line unsaid), and nothing claims it was listed.
TEST(BrenvikFullDisk, AnAnnounceListTheDiskCannotHoldLetsTheLineBeSaid) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  site.arrive("a.r00", "bob", "Crew");
  const std::string line = "bob|a.r00|1048576|Crew|100|1:3\r\n";
  // The race's first check takes the flat name too: the mark naming the release folder.
  const std::string mark = "Full.Disk-GRP";
  {
    testsite::FullDiskStandIn full(mark.size() + line.size(), site.path("check/"));
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
  }
  EXPECT_EQ(site.read("check/Full.Disk-GRP.folder"), mark);
  EXPECT_EQ(site.read(kRecord), line);
  EXPECT_EQ(site.read("check/Full.Disk-GRP.announced"), "");
  const std::string announced = site.announced();
  EXPECT_NE(announced.find(" .:UPDATE:. "), std::string::npos) << announced;
}

}  // namespace
