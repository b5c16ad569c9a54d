// What a check changes of the server's control records (.raidenftpd.acl): its release's record in one
// locked rewrite as it lets the release go, whole however the check is killed and judged on what is
// there then; its section's record only where the kept marker's row changes while the race stays
// incomplete.
#include "platform/file_system.h"
#include "platform/kill_point.h"
#include "records/server_control.h"
#include "tests/support/background_process.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/sanitizer_allowance.h"
#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(SITE_ADDRESS_SANITIZER)
// AddressSanitizer's own calls (its allocator's hooks), declared as its runtime defines them: GCC
// ships no header of them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*given)(const volatile void*, std::size_t),
                                                         void (*freed)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace {

using records::AclFileServerControl;

const std::string kRelease = "ftp/iso/Demo.Image-GRP/";
const std::string kReleaseRecord = kRelease + ".raidenftpd.acl";
const std::string kSectionRecord = "ftp/iso/.raidenftpd.acl";
const std::string kMarker = "ftp/iso/Demo.Image-GRP.--INCOMPLETE";
const std::string kOpeningTag = "[....................] - ( 0.0KB - 0F oF 2F - 0% COMPLETE ) - [DEMO]";
const std::string kFirstVolumeTag = "[#####..........] - ( 1.0KB - 1F oF 2F - 50% COMPLETE ) - [DEMO]";

// The rows of a section's other releases and their markers, as the server and the checks left them.
std::string otherReleasesRows(int first, int last) {
  std::string rows;
  for (int n = first; n <= last; ++n) {
    const std::string release = "Other" + std::to_string(n) + "-GRP";
    rows += release + "\tbob\tCrew\t777\t0\r\n" + release + ".--INCOMPLETE\tbob\tCrew\t544\t0\r\n";
  }
  return rows;
}

// The sample site with an ISO release of two volumes a.r00 and a.r01 whose SFV alice uploaded: the
// release has its placeholders, its opening tag and its marker, each with its row; in its section's
// record, with `otherReleases`, among the rows of as many other releases, half of them before and half
// after its marker's.
class ControlRecordSite : public testsite::BrenvikSite {
 public:
  explicit ControlRecordSite(int otherReleases = 0) {
    for (const char* volume : {"a.r00", "a.r01"}) write(std::string("work/") + volume, std::string(1024, volume[4]));
    testsite::makeSfv(path("work/image.sfv"), {path("work/a.r00"), path("work/a.r01")});
    put("image.sfv", "alice", "Racers");
    if (otherReleases > 0) {
      write(kSectionRecord, otherReleasesRows(1, otherReleases / 2) + read(kSectionRecord) +
                                otherReleasesRows(otherReleases / 2 + 1, otherReleases));
    }
  }
  // The file as the server has it after the upload, then its check by the real program.
  void put(const std::string& name, const std::string& user, const std::string& group) {
    place(name);
    upload(kRelease + name, std::to_string(++event_), user, group);
  }
  void place(const std::string& name) const { write(kRelease + name, read("work/" + name)); }
  std::string lineOf(const std::string& name, const std::string& user, const std::string& group) const {
    return testsite::raidenLine(path(kRelease + name), user, group, std::to_string(100 + event_));
  }

 private:
  int event_ = 0;
};

std::optional<ino_t> inodeOf(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

// Every line of a control record holds its five fields and ends in CR LF.
void expectWhole(const std::string& record) {
  ASSERT_FALSE(record.empty());
  ASSERT_TRUE(record.ends_with("\r\n"));
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t end = record.find("\r\n", start);
    const std::string line = record.substr(start, end - start);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
    start = end + 2;
  }
}

bool hasRow(const std::string& record, const std::string& row) { return record.find(row + "\r\n") != std::string::npos; }

TEST(ControlRecordChanges, AnIncompleteRaceKeepsItsMarkerAndChangesItsRowOnlyForAnotherUploader) {
  ControlRecordSite site;
  const std::string section = site.read(kSectionRecord);
  ASSERT_TRUE(hasRow(section, "Demo.Image-GRP.--INCOMPLETE\talice\tRacers\t544\t0")) << section;
  const auto marker = inodeOf(site.path(kMarker));
  ASSERT_TRUE(marker);

  site.put("a.r00", "bob", "Couriers");
  // Still incomplete: the same marker, its row now bob's, every other row as it was.
  EXPECT_EQ(inodeOf(site.path(kMarker)), marker);
  EXPECT_EQ(site.read(kSectionRecord), "Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0\r\n");
  const auto sectionRecord = inodeOf(site.path(kSectionRecord));
  ASSERT_TRUE(sectionRecord);

  // bob's volume checked again: the row says it already, and the section's record (a section of
  // thousands of releases holds as many rows) is not even rewritten.
  site.upload(kRelease + "a.r00", "again", "bob", "Couriers");
  EXPECT_EQ(inodeOf(site.path(kMarker)), marker);
  EXPECT_EQ(inodeOf(site.path(kSectionRecord)), sectionRecord);

  site.put("a.r01", "carol", "Crew");
  EXPECT_FALSE(site.exists(kMarker));
  EXPECT_EQ(site.read(kSectionRecord).find("Demo.Image-GRP.--INCOMPLETE"), std::string::npos);
}

// The server's record of the release changes once per check, and the release is read once under the
// hold (and once before it, for its SFV), whatever steps want its names.
TEST(ControlRecordChanges, ACheckRewritesItsReleasesRecordOnceAndListsTheReleaseOnceUnderTheHold) {
  ControlRecordSite site;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const int release = ::inotify_add_watch(watch, site.path(kRelease).c_str(), IN_MOVED_TO | IN_OPEN);
  const int oldTag = ::inotify_add_watch(watch, site.path(kRelease + kOpeningTag).c_str(), IN_OPEN);
  ASSERT_GE(release, 0);
  ASSERT_GE(oldTag, 0);

  site.put("a.r00", "bob", "Couriers");

  int recordRewrites = 0, releaseOpens = 0, oldTagOpens = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t length; (length = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (event->wd == release && (event->mask & IN_MOVED_TO) && name == ".raidenftpd.acl") ++recordRewrites;
      if (event->wd == release && (event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && name.empty()) ++releaseOpens;
      if (event->wd == oldTag && (event->mask & IN_OPEN)) ++oldTagOpens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(recordRewrites, 1);
  // The run's use of its release and its hold, the look for the SFV and the one listing under the hold.
  EXPECT_LE(releaseOpens, 4);
  // An empty tag folder goes without being listed.
  EXPECT_EQ(oldTagOpens, 0);

  const std::string record = site.read(kReleaseRecord);
  EXPECT_TRUE(hasRow(record, "a.r00\tbob\tCouriers\t766\t0")) << record;
  EXPECT_FALSE(record.find("a.r00-missing\t") != std::string::npos) << record;
  EXPECT_TRUE(hasRow(record, "a.r01-missing\talice\tRacers\t766\t0")) << record;
  EXPECT_FALSE(record.find(kOpeningTag) != std::string::npos) << record;
  EXPECT_TRUE(hasRow(record, kFirstVolumeTag + "\tbob\tCouriers\t544\t0")) << record;
}

// How many events of a watch of `folder` for `mask` that `counts` takes while `run` runs; -1 when it
// cannot be watched.
int eventsWhile(const std::string& folder, std::uint32_t mask, const std::function<bool(const inotify_event&)>& counts,
                const std::function<void()>& run) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), mask) < 0) return -1;
  run();
  int taken = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t length; (length = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (counts(*event)) ++taken;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return taken;
}

// How many times the record of `folder` is renamed into place while `run` runs.
int recordRewritesWhile(const std::string& folder, const std::function<void()>& run) {
  return eventsWhile(folder, IN_MOVED_TO, [](const inotify_event& event) {
    return event.len > 0 && std::string(event.name) == AclFileServerControl::kRecordName;
  }, run);
}

// How many times the folder is opened as a folder (listed) while `run` runs.
int listingsWhile(const std::string& folder, const std::function<void()>& run) {
  return eventsWhile(folder, IN_OPEN, [](const inotify_event& event) { return event.len == 0 && (event.mask & IN_ISDIR); }, run);
}

// Checks that change many rows, each still with one rewrite of its release's record: the SFV that
// tests a file waiting for it (and looks up its owner meanwhile), and the upload that completes the
// race.
TEST(ControlRecordChanges, AnSfvTestingAWaitingFileAndTheUploadThatCompletesRewriteTheRecordOnce) {
  testsite::BrenvikSite site;
  const std::string release = "ftp/iso/Wait-GRP/";
  for (const char* volume : {"a.r00", "a.r01"}) site.write(std::string("work/") + volume, std::string(1024, volume[4]));
  testsite::makeSfv(site.path("work/image.sfv"), {site.path("work/a.r00"), site.path("work/a.r01")});
  site.makeFolder(release);
  site.write(release + "a.r00", site.read("work/a.r00"));
  testsite::recordUploader(site, release + "a.r00", "bob", "Couriers");
  site.upload(release + "a.r00", "1", "bob", "Couriers");
  ASSERT_TRUE(site.exists(release + "a.r00-not_tested"));

  // The server has the file and its row, then starts the check.
  const auto check = [&](const std::string& name, const std::string& eventId, const std::string& user,
                         const std::string& group) {
    site.write(release + name, site.read("work/" + name));
    testsite::recordUploader(site, release + name, user, group);
    return recordRewritesWhile(site.path(release), [&] { site.upload(release + name, eventId, user, group); });
  };
  EXPECT_EQ(check("image.sfv", "2", "alice", "Racers"), 1);
  ASSERT_TRUE(site.exists(release + "a.r00"));
  EXPECT_EQ(check("a.r01", "3", "carol", "Crew"), 1);
  EXPECT_FALSE(site.exists("ftp/iso/Wait-GRP.--INCOMPLETE"));
}

// A check that waits for its upload lets the release go meanwhile, so other runs go on: what it
// changed of the record until then is made before it lets go, and the rest after it takes the release
// back.
TEST(ControlRecordChanges, ACheckWaitingForItsUploadMakesItsChangesBeforeItLetsTheReleaseGo) {
  ControlRecordSite site;
  // The server's CRC stands in for the upload that is not there yet.
  const std::string line = testsite::raidenLineWithCrc(site.path(kRelease + "a.r00"), "bob", "Couriers", "w",
                                                       testsite::crcText(site.read("work/a.r00")));
  const int check = testsite::startLogged({site.path("bin/Brenvik"), line}, site.root(), site.path("work/check.log"));
  ASSERT_GT(check, 0);
  const auto changesMade = [&] {
    const std::string record = site.read(kReleaseRecord);
    return record.find("a.r00-missing\t") == std::string::npos && record.find(kOpeningTag) == std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!changesMade() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(changesMade()) << site.read(kReleaseRecord);
  EXPECT_TRUE(testsite::running(check)) << "the check was to wait for its upload";

  site.place("a.r00");  // the upload shows
  const auto status = testsite::waitForEnd(check, std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  const std::string record = site.read(kReleaseRecord);
  expectWhole(record);
  EXPECT_TRUE(hasRow(record, kFirstVolumeTag + "\tbob\tCouriers\t544\t0")) << record;
}

// Runs `work` in a child process; true when it ran to its end there and answered true.
bool ranInAChild(const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#if defined(SITE_ADDRESS_SANITIZER)
// The heap a process holds above what it held when the count began, and the most it held so: counted
// as AddressSanitizer's allocator gives and frees each block (its hooks).
std::atomic<std::int64_t> heapHeld{0}, heapPeak{0};
void countGiven(const volatile void*, std::size_t size) {
  const std::int64_t held = heapHeld += static_cast<std::int64_t>(size);
  for (std::int64_t peak = heapPeak.load(); held > peak && !heapPeak.compare_exchange_weak(peak, held);) {
  }
}
void countFreed(const volatile void* block) {
  heapHeld -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}
#endif

// The check of the argument line, run as the program does in a child process whose private memory
// may grow by `limit` bytes at most; true when it ran to its end within that. In an ordinary build the
// system holds the check to it (RLIMIT_DATA). A build with AddressSanitizer maps memory of its own for
// every block (its shadow, and the freed blocks it keeps in quarantine), which no such limit tells from
// the check's: there the blocks the check holds at once are counted as they are given and freed, and
// the most they came to is held to the limit.
bool checkedWithin(const ControlRecordSite& site, const std::string& argumentLine, std::uint64_t limit) {
  return ranInAChild([&] {
#if defined(SITE_ADDRESS_SANITIZER)
    if (__sanitizer_install_malloc_and_free_hooks(&countGiven, &countFreed) == 0) return false;
    testsite::checkInThisProcess(site, argumentLine);
    return heapPeak.load() <= static_cast<std::int64_t>(limit);
#else
    const std::string status = platform::fs::readPrefix("/proc/self/status", 8192).value_or("");
    const std::size_t at = status.find("VmData:");
    if (at == std::string::npos) return false;
    const std::uint64_t data = std::stoull(status.substr(at + 7)) * 1024;
    const struct rlimit room{data + limit, data + limit};
    if (::setrlimit(RLIMIT_DATA, &room) != 0) return false;
    testsite::checkInThisProcess(site, argumentLine);
    return true;
#endif
  });
}

// A check's memory does not grow with its section's record: the record is looked through piece by
// piece for the kept marker's row, never held whole, and a new uploader's row goes into a new record
// whose other rows are copied as they are. A check whose memory may grow by a fifth of the record
// changes the row and every other row stays; checked again, the row is right, and the record is not
// rewritten.
TEST(ControlRecordChanges, ACheckChangesItsMarkersRowInASectionsRecordFarLargerThanItsMemoryMayGrow) {
  constexpr int kReleases = 80000;
  constexpr std::uint64_t kMemoryGrowth = 1024 * 1024;
  ControlRecordSite site(kReleases - 1);
  const std::string before = otherReleasesRows(1, (kReleases - 1) / 2), after = otherReleasesRows((kReleases - 1) / 2 + 1, kReleases - 1);
  ASSERT_GT(before.size() + after.size(), 5 * kMemoryGrowth);

  site.place("a.r00");
  EXPECT_TRUE(checkedWithin(site, site.lineOf("a.r00", "bob", "Couriers"), kMemoryGrowth));
  EXPECT_TRUE(site.read(kSectionRecord) == before + "Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0\r\n" + after);
  const auto record = inodeOf(site.path(kSectionRecord));
  EXPECT_TRUE(checkedWithin(site, site.lineOf("a.r00", "bob", "Couriers"), kMemoryGrowth));
  EXPECT_EQ(inodeOf(site.path(kSectionRecord)), record);
  EXPECT_TRUE(hasRow(site.read(kReleaseRecord), kFirstVolumeTag + "\tbob\tCouriers\t544\t0"));
}

// The point at which the forked check below dies, as a kill would end it there, after passing it
// this many times.
std::string stopAt;
int passesBeforeStop = 0;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point && passesBeforeStop-- == 0) ::_exit(9);
}

// Runs the check of the argument line as the program does, in a child process that dies at `point`
// once it has passed it `passes` times (a check that changes two records passes each point twice);
// true when it died there.
bool killedAt(const ControlRecordSite& site, const std::string& point, const std::string& argumentLine, int passes = 0) {
  stopAt = point;
  passesBeforeStop = passes;
  const pid_t child = ::fork();
  if (child == 0) {
    platform::setKillPointHook(&dieAtTheChosenPoint);
    testsite::checkInThisProcess(site, argumentLine);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

// The temporary copies of a folder's record beside it (the release's by default).
std::vector<std::string> recordCopies(const ControlRecordSite& site, const std::string& folder = kRelease) {
  std::vector<std::string> copies;
  for (const auto& name : platform::fs::listFiles(site.path(folder)).value_or(std::vector<std::string>{})) {
    if (name.starts_with("..raidenftpd.acl.")) copies.push_back(name);
  }
  return copies;
}

// The kill points of a record's rewrite, and what a check killed there leaves of that record.
struct RewriteKill {
  const char* point;
  bool changesMade;  // the record holds the check's changes
  bool copyLeft;     // the new text written beside it, never renamed into place
};
const RewriteKill kRewriteKills[] = {{"control record changes gathered", false, false},
                                     {"control record written aside", false, true},
                                     {"control record changes made", true, false}};

// The section's record of the tests below: its marker's row among those of other releases, on both
// sides, as the rewrite copies them.
constexpr int kOtherReleases = 3000;

// A check by another uploader than the kept marker's row changes two records, its release's and then
// its section's: killed around either rewrite, each record is whole, as before or as after, and the
// next check makes its own changes on top.
TEST(ControlRecordChanges, ACheckKilledAroundEitherRewriteLeavesEachRecordWholeBeforeOrAfter) {
  // What a check that is not killed leaves.
  ControlRecordSite reference(kOtherReleases);
  const std::string releaseBefore = reference.read(kReleaseRecord), sectionBefore = reference.read(kSectionRecord);
  reference.put("a.r00", "bob", "Couriers");
  const std::string releaseAfter = reference.read(kReleaseRecord), sectionAfter = reference.read(kSectionRecord);
  ASSERT_NE(releaseBefore, releaseAfter);
  ASSERT_NE(sectionBefore, sectionAfter);

  struct Rewrite {
    const char* record;
    std::string folder;
    int passes;  // of each kill point before this rewrite's
  };
  for (const Rewrite& rewrite : {Rewrite{"the release's", kRelease, 0}, Rewrite{"the section's", "ftp/iso/", 1}}) {
    for (const RewriteKill& c : kRewriteKills) {
      SCOPED_TRACE(std::string(rewrite.record) + ", " + c.point);
      const bool release = rewrite.passes == 0;
      ControlRecordSite site(kOtherReleases);
      site.place("a.r00");
      ASSERT_TRUE(killedAt(site, c.point, site.lineOf("a.r00", "bob", "Couriers"), rewrite.passes));

      const std::string record = site.read(kReleaseRecord), section = site.read(kSectionRecord);
      expectWhole(record);
      expectWhole(section);
      // The release's record is changed first, the section's then.
      EXPECT_EQ(record, release && !c.changesMade ? releaseBefore : releaseAfter);
      EXPECT_EQ(section, !release && c.changesMade ? sectionAfter : sectionBefore);
      const auto copies = recordCopies(site, rewrite.folder);
      ASSERT_EQ(copies.size(), c.copyLeft ? 1u : 0u);
      if (c.copyLeft) {
        EXPECT_EQ(site.read(rewrite.folder + copies.front()), release ? releaseAfter : sectionAfter);
      }

      // The next check, which completes the race, makes its own changes on top, in one piece each.
      site.put("a.r01", "alice", "Racers");
      const std::string next = site.read(kReleaseRecord);
      expectWhole(next);
      EXPECT_TRUE(hasRow(next, "a.r01\talice\tRacers\t766\t0")) << next;
      EXPECT_FALSE(next.find("a.r01-missing\t") != std::string::npos) << next;
      EXPECT_TRUE(hasRow(next, "[DEMO] - ( 2.0KB - 2F - COMPLETE ) - [DEMO]\talice\tRacers\t544\t0")) << next;
      EXPECT_FALSE(site.exists(kMarker));
      const std::string nextSection = site.read(kSectionRecord);
      if (!nextSection.empty()) expectWhole(nextSection);
      EXPECT_EQ(nextSection.find("Demo.Image-GRP.--INCOMPLETE"), std::string::npos) << nextSection;
    }
  }
}

void leftUnchangedLong(const ControlRecordSite& site, const std::string& relative) {
  std::filesystem::last_write_time(site.path(relative), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// A check killed while it rewrote its section's record left the new record beside it, in a folder of
// thousands of releases that no check lists. The record it marked tells the next check that changes it
// to sweep there: a copy left just now stays (and the mark with it), one left a while goes once its
// writer is gone; a writer's copy still at work stays. A check after no kill lists no section.
TEST(ControlRecordChanges, TheNextCheckSweepsTheCopyOfItsSectionsRecordThatAKilledCheckLeft) {
  const std::string section = "ftp/iso/";
  ControlRecordSite site(kOtherReleases);
  site.place("a.r00");
  ASSERT_TRUE(killedAt(site, "control record written aside", site.lineOf("a.r00", "bob", "Couriers"), 1));
  const auto copies = recordCopies(site, section);
  ASSERT_EQ(copies.size(), 1u);
  const std::string working = testsite::temporaryCopyName(records::AclFileServerControl::kRecordName, ::getpid());
  site.write(section + working, "being written");
  leftUnchangedLong(site, section + working);

  // Checked again at once: the copy was left too lately to be judged.
  site.upload(kRelease + "a.r00", "again", "bob", "Couriers");
  EXPECT_TRUE(hasRow(site.read(kSectionRecord), "Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0"));
  EXPECT_TRUE(site.exists(section + copies.front()));

  leftUnchangedLong(site, section + copies.front());
  site.put("a.r01", "carol", "Crew");
  EXPECT_FALSE(site.exists(kMarker));
  EXPECT_FALSE(site.exists(section + copies.front()));
  EXPECT_EQ(site.read(section + working), "being written");
  expectWhole(site.read(kSectionRecord));

  // The sweep left no mark: the next race in the section changes the section's record unlisted.
  ControlRecordSite other;
  EXPECT_EQ(listingsWhile(other.path(section), [&] { other.put("a.r00", "bob", "Couriers"); }), 0);
  EXPECT_TRUE(hasRow(other.read(kSectionRecord), "Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0"));
}

// A check killed before it made its changes of the release's record left the rows of the tag and the
// placeholder it removed naming nothing, and a check of the SFV killed so left its placeholders without
// rows. The release's next check puts both right in its one rewrite: the rows of the suite's own names
// that name nothing go, and a placeholder without one gets the row its SFV's check gives it. A user's
// file without a row and a user's row naming nothing stay as they are.
TEST(ControlRecordChanges, TheNextCheckPutsRightTheRowsAKilledCheckLeftOfItsRelease) {
  ControlRecordSite site;
  site.place("a.r00");
  ASSERT_TRUE(killedAt(site, "control record changes gathered", site.lineOf("a.r00", "bob", "Couriers")));
  const std::string killed = site.read(kReleaseRecord);
  ASSERT_TRUE(hasRow(killed, kOpeningTag + "\talice\tRacers\t544\t0")) << killed;
  ASSERT_TRUE(hasRow(killed, "a.r00-missing\talice\tRacers\t766\t0")) << killed;
  ASSERT_FALSE(site.exists(kRelease + kOpeningTag));
  ASSERT_FALSE(site.exists(kRelease + "a.r00-missing"));
  // The SFV's check had been killed as well before it gave its placeholder a row; the SFV has the row
  // the server gave its upload.
  ASSERT_TRUE(AclFileServerControl().forgetPath(site.path(kRelease + "a.r01-missing")));
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(kRelease + "image.sfv"), {"", "alice", "Racers", "766", "0"}));
  site.write(kRelease + "notes.txt", "a user's file the server has not recorded yet");
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(kRelease + "gone.txt"), {"", "bob", "Couriers", "766", "0"}));

  site.upload(kRelease + "a.r00", "again", "bob", "Couriers");
  const std::string record = site.read(kReleaseRecord);
  expectWhole(record);
  EXPECT_EQ(record.find(kOpeningTag), std::string::npos) << record;
  EXPECT_EQ(record.find("a.r00-missing"), std::string::npos) << record;
  EXPECT_TRUE(hasRow(record, "a.r01-missing\talice\tRacers\t766\t0")) << record;
  EXPECT_TRUE(hasRow(record, kFirstVolumeTag + "\tbob\tCouriers\t544\t0")) << record;
  EXPECT_TRUE(hasRow(record, "gone.txt\tbob\tCouriers\t766\t0")) << record;
  EXPECT_EQ(record.find("notes.txt"), std::string::npos) << record;
}

// A completing check killed before its change of the section's record left the row of the marker it
// removed there. The release's next check, which finds it complete, takes that one row out (never
// reading the section's record whole); with no such row it leaves the record as it is.
TEST(ControlRecordChanges, ACheckOfACompleteReleaseTakesOutTheRowOfItsGoneMarker) {
  ControlRecordSite site(kOtherReleases);
  site.put("a.r00", "bob", "Couriers");
  site.place("a.r01");
  // The release's record first, then the section's: killed at the second.
  ASSERT_TRUE(killedAt(site, "control record changes gathered", site.lineOf("a.r01", "carol", "Crew"), 1));
  ASSERT_FALSE(site.exists(kMarker));
  ASSERT_TRUE(hasRow(site.read(kSectionRecord), "Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0"));

  site.upload(kRelease + "a.r01", "again", "carol", "Crew");
  const std::string section = site.read(kSectionRecord);
  EXPECT_EQ(section.find("Demo.Image-GRP.--INCOMPLETE"), std::string::npos);
  expectWhole(section);
  EXPECT_NE(section.find(otherReleasesRows(1, kOtherReleases / 2)), std::string::npos);
  EXPECT_NE(section.find(otherReleasesRows(kOtherReleases / 2 + 1, kOtherReleases)), std::string::npos);

  const auto record = inodeOf(site.path(kSectionRecord));
  site.upload(kRelease + "a.r00", "again", "bob", "Couriers");
  EXPECT_EQ(inodeOf(site.path(kSectionRecord)), record);
}

// A rewrite given up on a failed write leaves the record whole, and stderr names the rows it left
// unchanged: the marker's in the section's record, the upload's among those of the release's.
TEST(ControlRecordChanges, ARewriteGivenUpOnAFailedWriteSaysWhichRowsAreNotChanged) {
  for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{4096}}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    ControlRecordSite site(kOtherReleases);
    const std::string sectionBefore = site.read(kSectionRecord), releaseBefore = site.read(kReleaseRecord);
    site.place("a.r00");
    std::string said;
    {
      testsite::FullDiskStandIn full(testsite::FullDiskStandIn::OneFile{site.path(kSectionRecord)});
      full.fill(room);
      ::testing::internal::CaptureStderr();
      testsite::checkInThisProcess(site, site.lineOf("a.r00", "bob", "Couriers"));
      said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(site.read(kSectionRecord), sectionBefore);
    const std::string release = site.read(kReleaseRecord);
    if (room == 0) {
      EXPECT_EQ(release, releaseBefore);
    }
    EXPECT_NE(said.find("the server's record " + site.path(kSectionRecord) +
                        " cannot be written (No space left on device); the row of Demo.Image-GRP.--INCOMPLETE is not changed\n"),
              std::string::npos)
        << said;
    if (release == releaseBefore) {
      EXPECT_NE(said.find("the server's record " + site.path(kReleaseRecord) + " cannot be written (No space left on device); the rows of "),
                std::string::npos)
          << said;
    }
    EXPECT_EQ(recordCopies(site, "ftp/iso/").size(), 0u);
  }
}

// What other programs do while a check has its changes gathered: the record the check then rewrites is
// the one they left (a server that replaced it keeps its rows), and each change is judged on what is
// there at that moment.
std::function<void()> meanwhile;
int passesBeforeActing = 0;  // of the point, by the rewrites of records before the one meant
void actOnce(const char* point) {
  if (std::string(point) != "control record changes gathered" || !meanwhile || passesBeforeActing-- > 0) return;
  auto act = std::move(meanwhile);
  meanwhile = nullptr;
  act();
}

TEST(ControlRecordChanges, GatheredChangesKeepWhatOthersWroteMeanwhile) {
  struct Case {
    const char* name;
    std::string record;  // the record looked at: the release's, changed first, or the section's
    std::function<void(const ControlRecordSite&)> meanwhile;
    std::vector<std::string> rows, noRows;
  };
  const std::vector<Case> cases = {
      {"the server takes another upload and records it", kReleaseRecord,
       [](const ControlRecordSite& site) {
         site.place("a.r01");
         testsite::recordUploader(site, kRelease + "a.r01", "carol", "Crew");
       },
       {"a.r01\tcarol\tCrew\t766\t0", "a.r00\tbob\tCouriers\t766\t0", kFirstVolumeTag + "\tbob\tCouriers\t544\t0"},
       {"a.r00-missing"}},
      {"the uploader deletes the upload and its row goes", kReleaseRecord,
       [](const ControlRecordSite& site) {
         platform::fs::removeFile(site.path(kRelease + "a.r00"));
         AclFileServerControl().forgetPath(site.path(kRelease + "a.r00"));
       },
       {kFirstVolumeTag + "\tbob\tCouriers\t544\t0"},
       {"a.r00\t", "a.r00-missing"}},
      {"a file of the placeholder's name comes with its row", kReleaseRecord,
       [](const ControlRecordSite& site) {
         site.write(kRelease + "a.r00-missing", "carol's");
         testsite::recordUploader(site, kRelease + "a.r00-missing", "carol", "Crew");
       },
       {"a.r00-missing\tcarol\tCrew\t766\t0", "a.r00\tbob\tCouriers\t766\t0"},
       {}},
      // The server puts a new section record in place (as its rewrites do) with the row of a release
      // made meanwhile: the kept marker's row changes in that record, among rows on both sides.
      {"the server records a release made in the section", kSectionRecord,
       [](const ControlRecordSite& site) {
         site.makeFolder("ftp/iso/Late.Image-GRP");
         testsite::recordUploader(site, "ftp/iso/Late.Image-GRP", "eve", "Crew");
       },
       {"Demo.Image-GRP.--INCOMPLETE\tbob\tCouriers\t544\t0", "Late.Image-GRP\teve\tCrew\t766\t0",
        "Other1-GRP\tbob\tCrew\t777\t0", "Other" + std::to_string(kOtherReleases) + "-GRP.--INCOMPLETE\tbob\tCrew\t544\t0"},
       {"Demo.Image-GRP.--INCOMPLETE\talice"}},
  };
  platform::setKillPointHook(&actOnce);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRecordSite site(kOtherReleases);
    site.place("a.r00");
    passesBeforeActing = c.record == kSectionRecord ? 1 : 0;
    meanwhile = [&] { c.meanwhile(site); };
    testsite::checkInThisProcess(site, site.lineOf("a.r00", "bob", "Couriers"));
    EXPECT_FALSE(meanwhile) << "the check made no changes at the point";
    const std::string record = site.read(c.record);
    expectWhole(record);
    for (const auto& row : c.rows) EXPECT_TRUE(hasRow(record, row)) << row << "\n" << record;
    for (const auto& start : c.noRows) {
      EXPECT_FALSE(record.starts_with(start) || record.find("\n" + start) != std::string::npos) << start << "\n" << record;
    }
    EXPECT_FALSE(site.read(kReleaseRecord).find(kOpeningTag) != std::string::npos) << site.read(kReleaseRecord);
  }
  platform::setKillPointHook(nullptr);
  meanwhile = nullptr;
  passesBeforeActing = 0;
}

}  // namespace
