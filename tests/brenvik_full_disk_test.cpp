// A site whose disk runs full: checks of an SFV and two volumes run with no space left, then space
// comes back and the other two volumes arrive. No reply may lack its verdict line, no record line may
// be empty or torn, what could not be written is said on stderr with the path and the reason, the
// user file and the database stay as they were, and the race ends counting every good file on disk.
// Once on a real small file system that the test fills (where the test may mount one), once with the
// full-disk stand-in in this process (everywhere).
#include "platform/server_control.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/sfv_files.h"
#include "upload_check/upload_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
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
    platform::AclFileServerControl::Entry entry;
    entry.owner = owner;
    entry.group = group;
    entry.mode = "766";
    if (!platform::AclFileServerControl::storeEntry(path(kRelease + file), entry)) throw std::runtime_error("no server record");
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
  EXPECT_FALSE(site.exists(kRecord)) << "no record line could be written, so no record:\n" << site.read(kRecord);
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
                               const std::string& user, const std::string& group, const std::string& release = kRelease) {
  return testsite::checkInThisProcess(site, testsite::raidenLine(site.path(release + file), user, group, eventId));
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
  site.arrive("full.sfv", "alice", "Racers");
  checkInThisProcess(site, "full.sfv", "s", "alice", "Racers");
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
  EXPECT_FALSE(site.exists(kRecord));

  int event = 2;
  for (const char* file : {"a.r01", "a.r02", "a.r03"}) {
    site.arrive(file, "alice", "Racers");
    checkInThisProcess(site, file, std::to_string(event++), "alice", "Racers");
  }
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "4/4 files present")) << message;
  EXPECT_TRUE(contains(message, "bob")) << message;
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
  EXPECT_FALSE(site.exists(kRecord));

  site.arrive("full.sfv", "alice", "Racers");
  checkInThisProcess(site, "full.sfv", "2", "alice", "Racers");
  EXPECT_TRUE(site.exists(kRelease + "a.r00"));
  // Its row came back with it: the line names its uploader, not the SFV's.
  EXPECT_EQ(site.read(kRecord), "bob|a.r00|1048576|Crew|0|Unlimited\r\n");
  const std::string message = site.read(kRelease + ".message");
  EXPECT_TRUE(contains(message, "1/4 files present")) << message;
}

// A RIP release counts its archives: one the record could not hold counts at the next check.
TEST(BrenvikFullDisk, AnArchiveTheRecordCannotHoldCountsAtTheNextCheck) {
  FullDiskSite site;
  testsite::WorkingFolder here(site.root());
  const std::string release = "ftp/apps/Demo.App-GRP/";
  site.setting("NFO", "AllowSiteNFO", "0");  // the site NFO would change the archives
  site.write("work/file_id.diz", "Demo App v1.0\r\n(01/02)\r\n");
  for (const char* volume : {"1", "2"}) {
    site.write(std::string("work/payload") + volume, std::string(3000, volume[0]));
    testsite::makeZip(site.path(std::string("work/demo") + volume + ".zip"),
                      {site.path("work/file_id.diz"), site.path(std::string("work/payload") + volume)});
  }
  site.write(release + "demo1.zip", site.read("work/demo1.zip"));
  {
    testsite::FullDiskStandIn full(0, site.path("check/"));
    checkInThisProcess(site, "demo1.zip", "1", "bob", "Crew", release);
  }
  EXPECT_TRUE(contains(site.askReply("1"), " > CRC check... file is GOOD...\r\n\r\n" + std::string(brenvik::kNotRecordedReply) + "\r\n"))
      << site.askReply("1");
  EXPECT_FALSE(site.exists("check/Demo.App-GRP.crc"));

  site.write(release + "demo2.zip", site.read("work/demo2.zip"));
  checkInThisProcess(site, "demo2.zip", "2", "alice", "Racers", release);
  const std::string message = site.read(release + ".message");
  EXPECT_TRUE(contains(message, "2/2 files present")) << message;
  EXPECT_TRUE(contains(message, "COMPLETE - [100.0%]")) << message;
}

}  // namespace
