// A site whose disk runs full: checks of an SFV and two volumes run with no space left, then space
// comes back and the other two volumes arrive. No reply may lack its verdict line, no record line may
// be empty or torn, what could not be written is said on stderr with the path and the reason, the
// user file and the database stay as they were, and the race ends counting every good file on disk.
// Once on a real small file system that the test fills (where the test may mount one), once with the
// full-disk stand-in in this process (everywhere).
#include "platform/archive_tester.h"
#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/server_control.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/sfv_files.h"
#include "upload_check/unrecorded_files.h"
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
constexpr std::size_t kVolumeSize = 1024 * 1024;
// Room for the site with its programs (Brenvik alone is some 25 MB), and little more.
constexpr std::uint64_t kSmallDiskBytes = 64 * 1024 * 1024;

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "4/4 files present")) << message;
  EXPECT_TRUE(contains(message, "COMPLETE - [100.0%]")) << message;
  // The volumes the full disk kept out count for the racer the server recorded.
  EXPECT_TRUE(contains(message, "bob")) << message;
  EXPECT_FALSE(site.exists(kRecord)) << "a complete race leaves no record";
  EXPECT_EQ(site.read("raiden/users.txt"), users);
}

TEST(BrenvikFullDisk, ASmallFileSystemThatTheTestFills) {
  testsite::SmallFileSystem disk(kSmallDiskBytes);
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

// Only the work folder's disk is full (the stand-in): the reply can say that the upload was not
// recorded, and says it instead of a race box that would count without it.
TEST(BrenvikFullDisk, AnUploadTheRecordCannotHoldIsAnsweredAsNotRecorded) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  sfvChecked(site);
  site.arrive("a.r00", "bob", "Crew");
  std::string said;
  {
    testsite::FullDiskStandIn full(0, site.path("check/"));
    said = checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
  }
  EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > a.r00 accepted...\r\n > full.sfv loaded...\r\n > CRC check... file is GOOD...\r\n\r\n" +
                                    std::string(brenvik::kNotRecordedReply) + "\r\n");
  EXPECT_TRUE(contains(said, "Brenvik: the upload record " + site.path(kRecord) +
                                 " cannot be written (No space left on device); a.r00 is not counted yet"))
      << said;
  EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);

  int event = 2;
  for (const char* file : {"a.r01", "a.r02", "a.r03"}) {
    site.arrive(file, "alice", "Racers");
    checkInThisProcess(site, file, std::to_string(event++), "alice", "Racers");
  }
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "4/4 files present")) << message;
  EXPECT_TRUE(contains(message, "bob")) << message;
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
}

// Without an SFV the upload waits untested; a record line that the disk cannot hold is said, and the
// file counts once its SFV has tested it good.
TEST(BrenvikFullDisk, AWaitingUploadTheRecordCannotHoldCountsWhenItsSfvArrives) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  site.arrive("a.r00", "bob", "Crew");
  {
    testsite::FullDiskStandIn full(0, site.path("check/"));
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
  }
  EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > a.r00 accepted...\r\n > CRC check skipped (no SFV)... renaming file...\r\n\r\n" +
                                    std::string(brenvik::kNotRecordedReply) + "\r\n\r\n");
  EXPECT_TRUE(site.exists(kRelease + "a.r00-not_tested"));
  EXPECT_TRUE(emptyRecord(site, kRecord)) << site.read(kRecord);

  site.arrive("full.sfv", "alice", "Racers");
  checkInThisProcess(site, "full.sfv", "2", "alice", "Racers");
  EXPECT_TRUE(site.exists(kRelease + "a.r00"));
  // Its row came back with it: the line names its uploader, not the SFV's.
  EXPECT_EQ(site.read(kRecord), "bob|a.r00|1048576|Crew|0|Unlimited\r\n");
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "1/4 files present")) << message;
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

// The archive tester of the checks, which lets the test act while a check tests a given archive.
class ArchiveTesterWithAside : public platform::ArchiveTester {
 public:
  std::function<void(const std::string& path)> aside;
  std::vector<std::string> tested;
  int test(const std::string& path) override {
    tested.push_back(platform::fs::nameOf(path));
    int result = real_.test(path);
    if (aside) aside(path);
    return result;
  }

 private:
  platform::ZipArchiveTester real_;
};

// A RIP release counts its archives: one the record could not hold counts at the next check.
TEST(BrenvikFullDisk, AnArchiveTheRecordCannotHoldCountsAtTheNextCheck) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  const std::string release = kRipRelease;
  stageArchives(site, 2);
  site.write(release + "demo1.zip", site.read("work/demo1.zip"));
  {
    testsite::FullDiskStandIn full(0, site.path("check/"));
    checkInThisProcess(site, "demo1.zip", "1", "bob", "Crew", release);
  }
  EXPECT_TRUE(contains(site.askReply("1"), " > CRC check... file is GOOD...\r\n\r\n" + std::string(brenvik::kNotRecordedReply) + "\r\n"))
      << site.askReply("1");
  EXPECT_TRUE(emptyRecord(site, "check/Demo.App-GRP.crc")) << site.read("check/Demo.App-GRP.crc");

  site.write(release + "demo2.zip", site.read("work/demo2.zip"));
  checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", release);
  const std::string message = site.read(release + ".message");
  EXPECT_TRUE(contains(message, "2/2 files present")) << message;
  EXPECT_TRUE(contains(message, "COMPLETE - [100.0%]")) << message;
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
    testsite::FullDiskStandIn full(0, site.path("check/"));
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

// An archive the record lacks that changes while another check tests it (a forced upload replaces it,
// or its own check begins) is not counted by that check: its own check counts it, or not.
TEST(BrenvikFullDisk, AnArchiveThatChangesWhileItIsTestedForTheRecordIsLeftToItsOwnCheck) {
  struct Case {
    const char* what;
    std::function<void(const FullDiskSite&, std::unique_ptr<platform::FileUse>&)> meanwhile;
  };
  const Case cases[] = {
      {"replaced by a forced upload",
       [](const FullDiskSite& site, std::unique_ptr<platform::FileUse>&) {
         site.write("work/replacement", "no archive");
         ASSERT_EQ(std::rename(site.path("work/replacement").c_str(), site.path(kRipRelease + "demo1.zip").c_str()), 0);
       }},
      {"its own check begins",
       [](const FullDiskSite& site, std::unique_ptr<platform::FileUse>& use) {
         use = std::make_unique<platform::FileUse>(site.path(kRipRelease + "demo1.zip"));
       }},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.what);
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    stageArchives(site, 2);
    site.write(kRipRelease + "demo1.zip", site.read("work/demo1.zip"));
    site.write(kRipRelease + "demo2.zip", site.read("work/demo2.zip"));
    std::unique_ptr<platform::FileUse> use;
    ArchiveTesterWithAside tester;
    tester.aside = [&](const std::string& path) {
      if (platform::fs::nameOf(path) == "demo1.zip") change.meanwhile(site, use);
    };
    checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", kRipRelease, &tester);
    EXPECT_EQ(tester.tested, (std::vector<std::string>{"demo2.zip", "demo1.zip"}));
    EXPECT_FALSE(contains(site.read(kRipRecord), "demo1.zip")) << site.read(kRipRecord);
    const std::string message = site.read(kRipRelease + ".message");
    EXPECT_TRUE(contains(message, "1/2 files present")) << message;
  }
}

// Among many uploads still arriving (archives not whole yet, the newest files), a check tests only a
// few for the record, the oldest first, and still counts the good one a full disk kept out.
TEST(BrenvikFullDisk, AFewArchivesTestedPerCheckAmongUploadsStillArriving) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  constexpr int kArriving = brenvik::kUnrecordedTestsPerRun + 4;
  stageArchives(site, kArriving + 2);
  site.write(kRipRelease + "demo1.zip", site.read("work/demo1.zip"));
  std::filesystem::last_write_time(site.path(kRipRelease + "demo1.zip"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  for (int volume = 3; volume < 3 + kArriving; ++volume) {
    const std::string whole = site.read("work/demo" + std::to_string(volume) + ".zip");
    site.write(kRipRelease + "demo" + std::to_string(volume) + ".zip", whole.substr(0, whole.size() / 2));
  }
  site.write(kRipRelease + "demo2.zip", site.read("work/demo2.zip"));
  ArchiveTesterWithAside tester;
  checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", kRipRelease, &tester);
  ASSERT_FALSE(tester.tested.empty());
  EXPECT_EQ(tester.tested[0], "demo2.zip");
  EXPECT_LE(tester.tested.size(), static_cast<std::size_t>(2 + brenvik::kUnrecordedTestsPerRun)) << tester.tested.size();
  EXPECT_TRUE(contains(site.read(kRipRecord), "|demo1.zip|")) << site.read(kRipRecord);
  EXPECT_TRUE(contains(site.read(kRipRelease + ".message"), "2/" + std::to_string(kArriving + 2) + " files present"));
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
  EXPECT_EQ(recordedFiles(site.read(discRecord)), (std::multiset<std::string>{"a.r00", "a.r01"})) << site.read(discRecord);
  EXPECT_EQ(recordedFiles(site.read(kRecord)), (std::multiset<std::string>{"a.r00", "a.r01"})) << site.read(kRecord);
}

// A file that has arrived but whose own check has not begun: in an SFV release its placeholder still
// stands, so no other check counts it before its own check does; a RIP archive has none, and another
// check may count it first (for the uploader the server records). Either way it counts once.
TEST(BrenvikFullDisk, AFileWhoseOwnCheckHasNotBegunCountsOnce) {
  {
    SCOPED_TRACE("SFV release");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    sfvChecked(site);
    site.arrive("a.r00", "bob", "Crew");
    site.arrive("a.r01", "alice", "Racers");
    checkInThisProcess(site, "a.r01", "1", "alice", "Racers");
    EXPECT_EQ(recordedFiles(site.read(kRecord)), std::multiset<std::string>{"a.r01"});
    checkInThisProcess(site, "a.r00", "0", "bob", "Crew");
    EXPECT_EQ(recordedFiles(site.read(kRecord)), (std::multiset<std::string>{"a.r00", "a.r01"}));
    EXPECT_TRUE(contains(site.read(kRecord), "bob|a.r00|1048576|Crew|100|")) << "its own check's line";
  }
  {
    SCOPED_TRACE("RIP release");
    FullDiskSite site;
    testsite::WorkingFolder here(site.root());
    stageArchives(site, 3);
    site.write(kRipRelease + "demo1.zip", site.read("work/demo1.zip"));
    testsite::recordUploader(site, kRipRelease + "demo1.zip", "bob", "Crew");
    site.write(kRipRelease + "demo2.zip", site.read("work/demo2.zip"));
    checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", kRipRelease);
    checkInThisProcess(site, "demo1.zip", "1", "bob", "Crew", kRipRelease);
    EXPECT_EQ(recordedFiles(site.read(kRipRecord)), (std::multiset<std::string>{"demo1.zip", "demo2.zip"}));
    EXPECT_TRUE(contains(site.read(kRipRecord), "bob|demo1.zip|")) << site.read(kRipRecord);
    EXPECT_TRUE(contains(site.read(kRipRelease + ".message"), "2/3 files present")) << site.read(kRipRelease + ".message");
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
  {
    testsite::FullDiskStandIn full(line.size(), site.path("check/"));
    checkInThisProcess(site, "a.r00", "1", "bob", "Crew");
  }
  EXPECT_EQ(site.read(kRecord), line);
  EXPECT_EQ(site.read("check/Full.Disk-GRP.announced"), "");
  const std::string announced = site.announced();
  EXPECT_NE(announced.find(" .:UPDATE:. "), std::string::npos) << announced;
}

}  // namespace
