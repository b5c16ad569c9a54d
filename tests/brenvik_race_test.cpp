// Whole races run by real Brenvik processes on the sample site: the status tag folders and the
// incomplete marker after every upload, the upload record and the NFO excerpt cache, the announce file
// for the IRC bot byte for byte, the pre info file of pre sections, the companion programs' command
// lines and the genre that an MP3 release folder gets as its group.
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "records/whole_upload.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/race_files.h"
#include "tests/support/sfv_files.h"
#include "upload_check/sfv_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsite::readable;

const std::string B(1, '\x02');  // IRC bold
const std::string C(1, '\x03');  // IRC colour
const std::string kCrLf = "\r\n";

// Every volume of the RIP and ISO races is this long, so sizes read 10.0KB, 20.0KB...
constexpr std::size_t kVolumeSize = 10240;
// A background program started by the completing run has written its arguments well within this.
constexpr std::chrono::milliseconds kCompanionWait{5000};
// A program that must not start is waited for this long after Brenvik ended: one that was started
// writes its arguments within a few milliseconds.
constexpr std::chrono::milliseconds kAbsentCompanionWait{500};

struct Racer {
  std::string user, group;
};
const Racer kAlice{"alice", "Racers"};
const Racer kBob{"bob", "Couriers"};

const testsite::Mp3Tags kRockTags{"Track", "Demo Artist", "Demo Album", "2026", "Rock"};

// The sample site with the files of a release prepared in work/ until a test uploads them.
class RaceSite : public testsite::BrenvikSite {
 public:
  // Copies work/<name> into the release folder, as the server has it after the upload, and runs Brenvik.
  void put(const std::string& release, const std::string& name, const Racer& racer) {
    write(release + name, read("work/" + name));
    upload(release + name, std::to_string(++event_), racer.user, racer.group);
  }

  std::vector<std::string> tags(const std::string& release) const { return testsite::tagFolders(path(release), "DEMO"); }
  std::uint64_t sizeOf(const std::string& relative) const { return read(relative).size(); }

  // ZIP volumes of kVolumeSize bytes named demo1.zip..., each holding the DIZ (none when empty), an
  // NFO whose excerpt the site's pattern cuts (so the race keeps an NFO excerpt cache) and its own data.
  // The DIZ is packed under `dizName`.
  void prepareZips(const std::string& diz, int volumes, const std::string& dizName = "file_id.diz") {
    // The site NFO would be zipped into every good archive and change its size.
    setting("NFO", "AllowSiteNFO", "0");
    write("work/demo.nfo", "Demo App v1.0\r\n\r\ngenre: tools\r\nA small demo program.\r\nurl: example.invalid\r\n");
    if (!diz.empty()) write("work/" + dizName, diz);
    for (int volume = 1; volume <= volumes; ++volume) {
      std::string data = "work/payload" + std::to_string(volume) + ".bin";
      write(data, std::string(2000, static_cast<char>('a' + volume)));
      std::vector<std::string> files{path("work/demo.nfo"), path(data)};
      if (!diz.empty()) files.insert(files.begin(), path("work/" + dizName));
      testsite::makeZipOfSize(path("work/demo" + std::to_string(volume) + ".zip"), files, kVolumeSize);
    }
  }

  // Volumes a.r00... of kVolumeSize bytes and their SFV, made by cksfv.
  void prepareVolumes(const std::string& sfvName, int volumes, char firstByte = 'a') {
    std::vector<std::string> paths;
    for (int volume = 0; volume < volumes; ++volume) {
      std::string name = "work/a.r0" + std::to_string(volume);
      write(name, std::string(kVolumeSize, static_cast<char>(firstByte + volume)));
      paths.push_back(path(name));
    }
    testsite::makeSfv(path("work/" + sfvName), paths);
  }

  // MP3 tracks 0N-demo_artist-track.mp3 made by lame, and their SFV 00-demo_artist.sfv.
  void prepareTracks(int tracks, const testsite::Mp3Tags& tags) {
    std::vector<std::string> paths;
    for (int track = 1; track <= tracks; ++track) {
      paths.push_back(path("work/" + trackName(track)));
      testsite::makeMp3AtBitRate(paths.back(), tags, 192, static_cast<unsigned>(track));
    }
    testsite::makeSfv(path("work/00-demo_artist.sfv"), paths);
  }

  static std::string trackName(int track) { return "0" + std::to_string(track) + "-demo_artist-track.mp3"; }

 private:
  int event_ = 0;
};

const std::string kApp = "ftp/apps/Demo.App.v1.0-GRP/";
const std::string kAppMarker = "ftp/apps/Demo.App.v1.0-GRP.--INCOMPLETE";
const std::string kAppRecord = "check/Demo.App.v1.0-GRP.crc";
const std::string kImage = "ftp/iso/Demo.Image-GRP/";
const std::string kImageMarker = "ftp/iso/Demo.Image-GRP.--INCOMPLETE";
const std::string kImageRecord = "check/Demo.Image-GRP.crc";
const std::string kAlbum = "ftp/mp3/Demo_Artist-Demo_Album-2026-GRP/";
const std::string kAlbumMarker = "ftp/mp3/Demo_Artist-Demo_Album-2026-GRP.--INCOMPLETE";
const std::string kAlbumRecord = "check/Demo_Artist-Demo_Album-2026-GRP.crc";

// The announce texts the races below share.
std::string sectionTag(const std::string& section) { return "-" + B + section + B + "- "; }
std::string bold(const std::string& text) { return B + text + B; }

// The speed texts that RaidenFTPD mode adds to the lines (G6 / BulletProof mode writes none).
std::string updateSpeed(bool raidenFTPd) { return raidenFTPd ? " at " + bold("100.0") + "KB/s" : ""; }

std::string newRacerLine(const std::string& section, const std::string& release, const Racer& racer,
                         const std::string& others, bool raidenFTPd = true) {
  return "DemoSite .:NEW RACER:. " + sectionTag(section) + bold(release) + " New challenger " + bold(racer.user) + "/" +
         racer.group + " is racing [" + others + "]" + (raidenFTPd ? " at " + bold("100") + "KB/s" : "") + kCrLf;
}

std::string halfwayLine(const std::string& section, const std::string& release, const std::string& standing) {
  return "DemoSite .:HALFWAY:. " + sectionTag(section) + " " + bold(release) + " Race leader is " + standing + kCrLf;
}

// One UserTop or GroupTop row, at 100 KB/s in RaidenFTPD mode; `who` is "^Bname^B/group" or "^Bgroup^B".
std::string topRow(const std::string& section, int place, const std::string& who, std::uint64_t bytes, int files,
                   const std::string& percent, bool raidenFTPd = true) {
  return C + "14 " + sectionTag(section) + " " + std::to_string(place) + ". " + who + " [" + B +
         testsite::announceSize(bytes) + "/" + B + std::to_string(files) + B + "F/" + B + percent + B + "%" +
         (raidenFTPd ? "/" + B + "100.0" + B + "KB/s" : "") + "]" + C + "1" + kCrLf;
}

std::string topHeading(const std::string& section, const std::string& title) {
  return C + "14 " + sectionTag(section) + " .:" + title + ":." + C + "1" + kCrLf;
}

// One upload of a race and what the release looks like after it.
struct RaceStep {
  std::string file;
  Racer racer;
  std::string tag;        // the one tag folder of the release; "" for none
  bool marker;            // the incomplete marker stands beside the release
  std::string record;     // the whole upload record ("" once the race is complete)
  std::string announced;  // the lines this upload adds to the announce file
};

// Runs the steps one by one, checking after each the tag folders, the marker, the record and the
// whole announce file.
void runRace(RaceSite& site, const std::string& release, const std::string& marker, const std::string& record,
             const std::vector<RaceStep>& steps) {
  std::string announced;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file + " by " + step.racer.user);
    site.put(release, step.file, step.racer);
    EXPECT_EQ(site.tags(release), step.tag.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.tag});
    EXPECT_EQ(site.exists(marker), step.marker);
    if (step.marker) {
      EXPECT_TRUE(site.read(marker).empty()) << "the marker is an empty file";
      EXPECT_FALSE(site.exists(marker + "/"));
    }
    EXPECT_EQ(site.exists(record), !step.record.empty());
    EXPECT_EQ(site.read(record), step.record);
    announced += step.announced;
    EXPECT_EQ(site.announced(), announced) << readable(site.announced());
  }
  if (!steps.back().marker) {
    EXPECT_EQ(*platform::fs::listFiles(site.path("check")), std::vector<std::string>{})
        << "neither the record nor the NFO excerpt cache outlives the race";
  }
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// --- RIP: the disk total of file_id.diz -------------------------------------------------------------

TEST(BrenvikRipRace, TheDizDiskTotalCountsTheRaceToItsCompleteTag) {
  for (bool raidenFTPd : {true, false}) {
    SCOPED_TRACE(raidenFTPd ? "RaidenFTPD" : "G6 / BulletProof");
    RaceSite site;
    site.setting("RAIDENFTPD", "raidenFTPd", raidenFTPd ? "1" : "0");
    site.setting("SITEBOT", "halfwayLimit", "2");
    site.prepareZips("Demo App v1.0\r\n(01/03)\r\n", 4);
    const std::string name = "Demo.App.v1.0-GRP";
    const std::string speedField = raidenFTPd ? "|100" : "";
    const std::string alice1 = "alice|demo1.zip|10240|Racers" + speedField + "\r\n";
    const std::string bob2 = "bob|demo2.zip|10240|Couriers" + speedField + "\r\n";
    const std::string completeLines =
        "DemoSite .:COMPLETE:. " + sectionTag("APPS") + " " + bold(name) + "  [" + B + "30.0" + B + "KB/" + B + "3" +
        B + "F" + (raidenFTPd ? "/" + B + "100.0" + B + "KB/s" : "") + "]  Race won by " + bold("alice") +
        "/Racers against " + bold("bob") + "/Couriers with " + B + "2" + B + "F/" + B + "3" + B + "F uploaded" + kCrLf +
        topHeading("APPS", "UserTop") + topRow("APPS", 1, bold("alice") + "/Racers", 20480, 2, "66.7", raidenFTPd) +
        topRow("APPS", 2, bold("bob") + "/Couriers", 10240, 1, "33.3", raidenFTPd) + topHeading("APPS", "GroupTop") +
        topRow("APPS", 1, bold("Racers"), 20480, 2, "66.7", raidenFTPd) +
        topRow("APPS", 2, bold("Couriers"), 10240, 1, "33.3", raidenFTPd);

    runRace(site, kApp, kAppMarker, kAppRecord,
            {{"demo1.zip", kAlice, "[###..............] - ( 10.0KB - 1F oF 3F - 33% COMPLETE ) - [DEMO]", true, alice1,
              "DemoSite .:UPDATE:. " + sectionTag("APPS") + " " + bold(name) + " [Expecting " + B + "3" + B + "Fx" +
                  B + "10.0" + B + "KB]  Updated by " + bold("alice") + "/Racers" + updateSpeed(raidenFTPd) + kCrLf},
             {"demo2.zip", kBob, "[######........] - ( 20.0KB - 2F oF 3F - 66% COMPLETE ) - [DEMO]", true,
              alice1 + bob2,
              newRacerLine("APPS", name, kBob, bold("alice") + "/racers", raidenFTPd) +
                  halfwayLine("APPS", name,
                              bold("alice") + "/Racers against " + bold("bob") + "/Couriers with " + B + "1" + B +
                                  "F/" + B + "3" + B + "F uploaded")},
             {"demo3.zip", kAlice, "[DEMO] - ( 30.0KB - 3F - COMPLETE ) - [DEMO]", false, "", completeLines}});

    EXPECT_EQ(site.read(kApp + "file_id.diz"), "Demo App v1.0\r\n(01/03)\r\n") << "unpacked from the first volume";
    // The server's record of access modes is told about tags and marker in RaidenFTPD mode only.
    EXPECT_EQ(site.exists("ftp/apps/.raidenftpd.acl"), raidenFTPd);

    // A volume beyond the total meets the complete .message and races no more: everything stays.
    std::string announced = site.announced();
    site.put(kApp, "demo4.zip", kBob);
    if (raidenFTPd) {
      EXPECT_EQ(site.askReply("4"), "1\r\n\r\n > demo4.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n"
                                    "   Release already complete... skipping race...\r\n\r\n");
    }
    EXPECT_EQ(site.tags(kApp), std::vector<std::string>{"[DEMO] - ( 30.0KB - 3F - COMPLETE ) - [DEMO]"});
    EXPECT_FALSE(site.exists(kAppMarker));
    EXPECT_FALSE(site.exists(kAppRecord));
    EXPECT_EQ(site.announced(), announced);
  }
}

TEST(BrenvikRipRace, TheNfoExcerptCacheLivesWhileTheRaceRuns) {
  RaceSite site;
  site.prepareZips("Demo App v1.0\r\n(01/02)\r\n", 2);
  site.put(kApp, "demo1.zip", kAlice);
  EXPECT_TRUE(site.exists("check/Demo.App.v1.0-GRP.nfo"));
  site.put(kApp, "demo2.zip", kBob);
  EXPECT_FALSE(site.exists("check/Demo.App.v1.0-GRP.nfo"));
  EXPECT_EQ(site.tags(kApp), std::vector<std::string>{"[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]"});
}

TEST(BrenvikRipRace, AReleaseWithoutAUsableDiskTotalGetsItsOwnTagAndNoRace) {
  struct Case {
    const char* name;
    std::string diz;  // empty: the volumes hold no file_id.diz
    std::string tag;
  };
  const std::vector<Case> cases{
      {"no file_id.diz", "", "[DEMO] - ( DIZ FILE MISSING - 0% COMPLETE ) - [DEMO]"},
      {"a total that is no number", "Demo App v1.0\r\n(01/xx)\r\n",
       "[....................] - ( BAD DiZ FILE - 0% COMPLETE ) - [DEMO]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    site.prepareZips(c.diz, 2);
    for (const char* volume : {"demo1.zip", "demo2.zip"}) {
      site.put(kApp, volume, kAlice);
      EXPECT_EQ(site.tags(kApp), std::vector<std::string>{c.tag}) << volume;
    }
    EXPECT_FALSE(site.exists(kAppMarker));
    EXPECT_FALSE(site.exists(kAppRecord)) << "no race ran";
    EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  }
}

TEST(BrenvikRipRace, TheIncompleteMarkerFollowsItsSettings) {
  struct Case {
    std::string prefix, suffix;
    bool asFolder;
    std::string marker;  // below ftp/apps/
  };
  const std::vector<Case> cases{
      {"", "", false, "Demo.App.v1.0-GRP.--INCOMPLETE"},
      {"", "", true, "Demo.App.v1.0-GRP--INCOMPLETE"},
      {"(incomplete)-", "-missing.parts", false, "(incomplete)-Demo.App.v1.0-GRP-missing.parts"},
      {"(incomplete)-", "-INCOMPLETE", true, "(incomplete)-Demo.App.v1.0-GRP-INCOMPLETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    RaceSite site;
    site.setting("SCRIPT", "incompleteTagPrefix", c.prefix);
    site.setting("SCRIPT", "incompleteTagSufix", c.suffix);
    site.setting("SCRIPT", "incompleteTagAsFolder", c.asFolder ? "1" : "0");
    site.prepareZips("Demo App v1.0\r\n(01/02)\r\n", 2);
    site.put(kApp, "demo1.zip", kAlice);
    const std::vector<std::string> folders = c.asFolder ? std::vector<std::string>{c.marker, "Demo.App.v1.0-GRP"}
                                                        : std::vector<std::string>{"Demo.App.v1.0-GRP"};
    const std::vector<std::string> files = c.asFolder ? std::vector<std::string>{".raidenftpd.acl"}
                                                      : std::vector<std::string>{".raidenftpd.acl", c.marker};
    EXPECT_EQ(sorted(*platform::fs::listFolders(site.path("ftp/apps"))), sorted(folders));
    EXPECT_EQ(sorted(*platform::fs::listFiles(site.path("ftp/apps"))), sorted(files));
    site.put(kApp, "demo2.zip", kBob);
    EXPECT_FALSE(site.exists("ftp/apps/" + c.marker));
    EXPECT_EQ(site.tags(kApp), std::vector<std::string>{"[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]"});
  }
}

TEST(BrenvikRipRace, ASingleDiskReleaseCompletesAtOnceWithoutAnUpdate) {
  RaceSite site;
  site.prepareZips("Demo App v1.0 [1/1]\r\n", 1);
  site.put(kApp, "demo1.zip", kAlice);
  EXPECT_EQ(site.tags(kApp), std::vector<std::string>{"[DEMO] - ( 10.0KB - 1F - COMPLETE ) - [DEMO]"});
  EXPECT_FALSE(site.exists(kAppMarker));
  EXPECT_EQ(site.announced(),
            "DemoSite .:COMPLETE:. " + sectionTag("APPS") + " " + bold("Demo.App.v1.0-GRP") + "  [" + B + "10.0" + B +
                "KB/" + B + "1" + B + "F/" + B + "100.0" + B + "KB/s]  Race won by " + bold("alice") +
                "/Racers against " + bold("No One") + " with " + B + "1" + B + "F/" + B + "1" + B + "F uploaded" +
                kCrLf + topHeading("APPS", "UserTop") + topRow("APPS", 1, bold("alice") + "/Racers", 10240, 1, "100.0") +
                topHeading("APPS", "GroupTop") + topRow("APPS", 1, bold("Racers"), 10240, 1, "100.0"))
      << readable(site.announced());
}

// --- ISO: the SFV count ----------------------------------------------------------------------------

TEST(BrenvikIsoRace, TheSfvCountRunsTheRaceToItsCompleteTag) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 4);
  const std::string name = "Demo.Image-GRP";
  const auto line = [](const Racer& racer, int volume) {
    return racer.user + "|a.r0" + std::to_string(volume) + "|10240|" + racer.group + "|100|1:3\r\n";
  };
  const std::string completeLines =
      "DemoSite .:COMPLETE:. " + sectionTag("ISO") + " " + bold(name) + "  [" + B + "40.0" + B + "KB/" + B + "4" + B +
      "F/" + B + "100.0" + B + "KB/s]  Race won by " + bold("bob") + "/Couriers against " + bold("alice") +
      "/Racers with " + B + "3" + B + "F/" + B + "4" + B + "F uploaded" + kCrLf + topHeading("ISO", "UserTop") +
      topRow("ISO", 1, bold("bob") + "/Couriers", 30720, 3, "75.0") +
      topRow("ISO", 2, bold("alice") + "/Racers", 10240, 1, "25.0") + topHeading("ISO", "GroupTop") +
      topRow("ISO", 1, bold("Couriers"), 30720, 3, "75.0") + topRow("ISO", 2, bold("Racers"), 10240, 1, "25.0");

  // The SFV opens the release at 0 %; halfway (the sample's halfwayLimit is 4) comes with file 2.
  runRace(site, kImage, kImageMarker, kImageRecord,
          {{"image.sfv", kAlice, "[....................] - ( 0.0KB - 0F oF 4F - 0% COMPLETE ) - [DEMO]", true, "", ""},
           {"a.r00", kAlice, "[##................] - ( 10.0KB - 1F oF 4F - 25% COMPLETE ) - [DEMO]", true,
            line(kAlice, 0),
            "DemoSite .:UPDATE:. " + sectionTag("ISO") + " " + bold(name) + " [Expecting " + B + "4" + B + "Fx" + B +
                "10.0" + B + "KB]  Updated by " + bold("alice") + "/Racers" + updateSpeed(true) + kCrLf},
           {"a.r01", kBob, "[#####..........] - ( 20.0KB - 2F oF 4F - 50% COMPLETE ) - [DEMO]", true,
            line(kAlice, 0) + line(kBob, 1),
            newRacerLine("ISO", name, kBob, bold("alice") + "/racers") +
                halfwayLine("ISO", name,
                            bold("alice") + "/Racers against " + bold("bob") + "/Couriers with " + B + "1" + B + "F/" +
                                B + "4" + B + "F uploaded")},
           {"a.r02", kBob, "[#######......] - ( 30.0KB - 3F oF 4F - 75% COMPLETE ) - [DEMO]", true,
            line(kAlice, 0) + line(kBob, 1) + line(kBob, 2), ""},
           {"a.r03", kBob, "[DEMO] - ( 40.0KB - 4F - COMPLETE ) - [DEMO]", false, "", completeLines}});

  for (int volume = 0; volume < 4; ++volume) {
    std::string file = kImage + "a.r0" + std::to_string(volume);
    EXPECT_TRUE(site.exists(file)) << file;
    EXPECT_FALSE(site.exists(file + "-missing")) << file;
  }
}

// A line that may complete the race is journaled as the completion before it is written. alice's
// a.r03 makes four lines of four, but bob's a.r01 was deleted: her race counts three, and her
// journal ends with it. bob's a.r01 sent again completes the race, and the complete tag is his.
TEST(BrenvikIsoRace, ALineThatCountsShortLeavesTheCompletionToTheCheckThatMakesIt) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 4);
  site.put(kImage, "image.sfv", kAlice);
  site.put(kImage, "a.r00", kAlice);
  site.put(kImage, "a.r01", kBob);
  site.put(kImage, "a.r02", kBob);
  std::filesystem::remove(site.path(kImage + "a.r01"));

  site.put(kImage, "a.r03", kAlice);
  EXPECT_EQ(site.tags(kImage), std::vector<std::string>{"[#######......] - ( 30.0KB - 3F oF 4F - 75% COMPLETE ) - [DEMO]"});
  EXPECT_FALSE(site.exists("check/Demo.Image-GRP.journal"));

  site.put(kImage, "a.r01", kBob);
  const std::string complete = "[DEMO] - ( 40.0KB - 4F - COMPLETE ) - [DEMO]";
  ASSERT_EQ(site.tags(kImage), std::vector<std::string>{complete});
  const auto row = records::AclFileServerControl::entryOf(site.path(kImage + complete));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->owner, "bob");
  EXPECT_FALSE(site.exists("check/Demo.Image-GRP.journal"));
}

// frank's folder named like a tag (made, or renamed to that name, on the server: its row is his, as
// the server gave it) with bob's upload in it: the checks of the release tag it as before, and take
// away only the tags they made; the folder stays with what it holds.
TEST(BrenvikIsoRace, AUsersFolderNamedLikeATagStaysWithWhatItHolds) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 2);
  site.put(kImage, "image.sfv", kAlice);
  const std::string folder = kImage + "Sample ) - [DEMO]";
  site.makeFolder(folder);
  testsite::recordUploader(site, folder, "frank", "Movers");
  site.write(folder + "/sample.avi", "bob's sample");
  testsite::recordUploader(site, folder + "/sample.avi", "bob", "Couriers");
  site.put(kImage, "a.r00", kBob);
  std::vector<std::string> tags = site.tags(kImage);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"Sample ) - [DEMO]", "[#####..........] - ( 10.0KB - 1F oF 2F - 50% COMPLETE ) - [DEMO]"}));
  site.put(kImage, "a.r01", kAlice);
  tags = site.tags(kImage);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"Sample ) - [DEMO]", "[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]"}));
  EXPECT_EQ(site.read(folder + "/sample.avi"), "bob's sample");
  EXPECT_EQ(testsite::recordOwner(site, folder), "frank/Movers");
}

TEST(BrenvikIsoRace, AnSfvArrivingAfterAVolumeCountsItAndAnnouncesTheUpdate) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 2);
  const std::string name = "Demo.Image-GRP";
  const std::string bob0 = "bob|a.r00|10240|Couriers|100|1:3\r\n";
  // The SFV is counted by the engine without a line of its own: the release then holds its first
  // file, so the SFV's uploader is named in an UPDATE.
  runRace(site, kImage, kImageMarker, kImageRecord,
          {{"a.r00", kBob, "", false, bob0,
            "DemoSite .:UPDATE:. " + sectionTag("ISO") + bold(name) + " [Expecting " + bold("??") +
                "F, SFV is missing]  Uploaded by " + bold("bob") + "/Couriers" + updateSpeed(true) + kCrLf},
           {"image.sfv", kAlice, "[#####..........] - ( 10.0KB - 1F oF 2F - 50% COMPLETE ) - [DEMO]", true, bob0,
            "DemoSite .:UPDATE:. " + sectionTag("ISO") + " " + bold(name) + " [Expecting " + B + "2" + B + "Fx" + B +
                "10.0" + B + "KB]  Updated by " + bold("alice") + "/Racers" + updateSpeed(true) + kCrLf},
           {"a.r01", kAlice, "[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]", false, "",
            newRacerLine("ISO", name, kAlice, bold("bob") + "/couriers") + "DemoSite .:COMPLETE:. " +
                sectionTag("ISO") + " " + bold(name) + "  [" + B + "20.0" + B + "KB/" + B + "2" + B + "F/" + B +
                "100.0" + B + "KB/s]  Race won by " + bold("alice") + "/Racers against " + bold("bob") +
                "/Couriers with " + B + "1" + B + "F/" + B + "2" + B + "F uploaded" + kCrLf +
                topHeading("ISO", "UserTop") + topRow("ISO", 1, bold("alice") + "/Racers", 10240, 1, "50.0") +
                topRow("ISO", 2, bold("bob") + "/Couriers", 10240, 1, "50.0") + topHeading("ISO", "GroupTop") +
                topRow("ISO", 1, bold("Couriers"), 10240, 1, "50.0") +
                topRow("ISO", 2, bold("Racers"), 10240, 1, "50.0")}});
  EXPECT_EQ(site.read(kImage + "a.r00"), site.read("work/a.r00")) << "tested when the SFV came, and moved back";
}

TEST(BrenvikIsoRace, EachTagShowsTheCompressionOfTheVolumeJustUploaded) {
  RaceSite site;
  // a.rar claims normal compression, a.r00 is no RAR at all, a.r01 is stored.
  testsite::makeRarVolume(site.path("work/a.rar"), "demo.iso", 0x33, kVolumeSize, 'n');
  site.write("work/a.r00", std::string(kVolumeSize, 'p'));
  testsite::makeRarVolume(site.path("work/a.r01"), "demo.iso", 0x30, kVolumeSize, 's');
  ASSERT_EQ(site.sizeOf("work/a.rar"), kVolumeSize);
  testsite::makeSfv(site.path("work/image.sfv"), {site.path("work/a.rar"), site.path("work/a.r00"), site.path("work/a.r01")});
  struct Step {
    std::string file, tag;
  };
  const std::vector<Step> steps{
      {"image.sfv", "[....................] - ( 0.0KB - 0F oF 3F - 0% COMPLETE ) - [DEMO]"},
      {"a.rar", "[###..............] - ( 10.0KB - 1F oF 3F - 33% COMPLETE - NORMAL ) - [DEMO]"},
      {"a.r00", "[######........] - ( 20.0KB - 2F oF 3F - 66% COMPLETE ) - [DEMO]"},
      {"a.r01", "[DEMO] - ( 30.0KB - 3F - COMPLETE - STORE ) - [DEMO]"},
  };
  for (const auto& step : steps) {
    site.put(kImage, step.file, kAlice);
    EXPECT_EQ(site.tags(kImage), std::vector<std::string>{step.tag}) << step.file;
  }
}

TEST(BrenvikIsoRace, EveryVolumeTakesItsMissingPlaceholderAway) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 3);
  site.put(kImage, "image.sfv", kAlice);
  const std::vector<std::string> volumes{"a.r00", "a.r01", "a.r02"};
  for (std::size_t uploaded = 0; uploaded <= volumes.size(); ++uploaded) {
    if (uploaded > 0) site.put(kImage, volumes[uploaded - 1], kAlice);
    for (std::size_t volume = 0; volume < volumes.size(); ++volume) {
      EXPECT_EQ(site.exists(kImage + volumes[volume] + "-missing"), volume >= uploaded)
          << volumes[volume] << " after " << uploaded << " uploads";
    }
  }
}

// A copy a killed check left some time ago: only a copy unchanged a while is judged a leftover.
void leftUnchangedLong(const testsite::TemporarySite& site, const std::string& relative) {
  std::filesystem::last_write_time(site.path(relative), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(BrenvikIsoRace, TheNextCheckSweepsAwayWhatAKilledCheckLeftHalfWritten) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 2);
  site.put(kImage, "image.sfv", kAlice);
  const std::string message = site.read(kImage + ".message");
  // A check killed while it replaced the .message and a placeholder; and a writer still at work.
  const long killed = testsite::endedProcessId();
  const std::string leftovers[] = {testsite::temporaryCopyName(".message", killed),
                                   testsite::temporaryCopyName("a.r01-missing", killed),
                                   testsite::temporaryCopyName("demosite.nfo", killed)};
  for (const auto& name : leftovers) {
    site.write(kImage + name, "half");
    leftUnchangedLong(site, kImage + name);
  }
  const std::string working = testsite::temporaryCopyName(".message", static_cast<long>(::getpid()));
  site.write(kImage + working, "being written");
  // Uploads whose names only look like such copies (of files no check replaces) are the users'.
  const std::string uploads[] = {testsite::temporaryCopyName("notes", killed), testsite::temporaryCopyName("a.r01", killed),
                                 testsite::temporaryCopyName(".message.txt", killed)};
  for (const auto& name : uploads) site.write(kImage + name, "uploaded");

  site.put(kImage, "a.r00", kBob);
  for (const auto& name : leftovers) EXPECT_FALSE(site.exists(kImage + name)) << name;
  EXPECT_EQ(site.read(kImage + working), "being written");
  for (const auto& name : uploads) EXPECT_EQ(site.read(kImage + name), "uploaded") << name;
  EXPECT_NE(site.read(kImage + ".message"), message) << "the race went on";
}

// Users name uploads freely, also like a copy a killed check left of a file checks replace. The
// server's record tells them apart: it has a row for every upload and none for a copy. Checks that
// replace the .message and take placeholders away at the same time sweep the copies and leave the
// uploads byte for byte.
TEST(BrenvikIsoRace, AnUploadNamedLikeAKilledChecksCopyIsNeverSwept) {
  RaceSite site;
  site.prepareVolumes("image.sfv", 3);
  site.put(kImage, "image.sfv", kAlice);
  const long killed = testsite::endedProcessId();
  const std::string uploads[] = {testsite::temporaryCopyName(".message", killed, "00000000"),
                                 testsite::temporaryCopyName("a.r01-missing", killed, "00000001"),
                                 testsite::temporaryCopyName("demosite.nfo", killed, "00000002")};
  for (const auto& name : uploads) {
    site.write(kImage + name, "uploaded as " + name);
    leftUnchangedLong(site, kImage + name);
    testsite::recordUploader(site, kImage + name, "carol", "Couriers");
  }
  const std::string leftovers[] = {testsite::temporaryCopyName(".message", killed),
                                   testsite::temporaryCopyName("a.r02-missing", killed)};
  for (const auto& name : leftovers) {
    site.write(kImage + name, "half");
    leftUnchangedLong(site, kImage + name);
  }

  site.write(kImage + "a.r00", site.read("work/a.r00"));
  site.write(kImage + "a.r01", site.read("work/a.r01"));
  std::thread other([&] { site.upload(kImage + "a.r01", "101", kAlice.user, kAlice.group); });
  site.upload(kImage + "a.r00", "100", kBob.user, kBob.group);
  other.join();
  site.put(kImage, "a.r02", kBob);

  for (const auto& name : uploads) EXPECT_EQ(site.read(kImage + name), "uploaded as " + name) << name;
  for (const auto& name : leftovers) EXPECT_FALSE(site.exists(kImage + name)) << name;
  EXPECT_NE(site.read(kImage + ".message").find("COMPLETE"), std::string::npos) << "the race went on to its end";
}

// The record tells an upload from a copy only once the server has written the upload's row, it may
// spell the name in another letter case, and only RaidenFTPD gives every upload a row. An upload named
// like a copy stays in each such case; a copy of a gone writer as old and without a row goes beside
// it on a RaidenFTPD site, and stays on a G6 one.
TEST(BrenvikIsoRace, AnUploadNamedLikeACopyStaysWhereTheRecordCannotTellIt) {
  struct Case {
    const char* name;
    bool raidenFTPd, old;
    std::optional<std::string> row;  // the name the server's row gives, if any
    std::string upload;
  };
  const long killed = testsite::endedProcessId();
  const std::string ascii = testsite::temporaryCopyName("a.r01-missing", killed, "0000000a");
  const std::string accented = testsite::temporaryCopyName("\xC3\x89" "bauche-missing", killed, "0000000a");  // É
  const Case cases[] = {
      {"just landed, its row a moment away", true, false, std::nullopt, ascii},
      {"its row in another letter case", true, true, platform::upperCase(ascii), ascii},
      {"its row in another letter case beyond ASCII", true, true,
       testsite::temporaryCopyName("\xC3\xA9" "bauche-missing", killed, "0000000a"), accented},  // é
      {"a G6 site, whose record has no upload rows", false, true, std::nullopt, ascii}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& upload = c.upload;
    RaceSite site;
    site.setting("RAIDENFTPD", "raidenFTPd", c.raidenFTPd ? "1" : "0");
    site.prepareVolumes("image.sfv", 2);
    site.put(kImage, "image.sfv", kAlice);
    site.write(kImage + upload, "uploaded");
    if (c.old) leftUnchangedLong(site, kImage + upload);
    if (c.row) testsite::recordUploader(site, kImage + *c.row, "carol", "Couriers");
    const std::string leftover = testsite::temporaryCopyName(".message", killed);
    site.write(kImage + leftover, "half");
    leftUnchangedLong(site, kImage + leftover);
    // A record in the folder, with a row that is not the upload's (on G6 one a program wrote).
    testsite::recordUploader(site, kImage + "image.sfv", "alice", "Racers");

    site.put(kImage, "a.r00", kBob);
    EXPECT_EQ(site.read(kImage + upload), "uploaded");
    EXPECT_EQ(site.exists(kImage + leftover), !c.raidenFTPd);
  }
}

// A check in a pid namespace of its own (a container) does not see the process ids of writers outside
// it: a copy still being written there stays all the same, and its writer puts it in place.
TEST(BrenvikIsoRace, ACheckInAnotherPidNamespaceLeavesACopyBeingWrittenAlone) {
  if (testsite::runTool({"unshare", "--pid", "--fork", "true"}) != 0) GTEST_SKIP() << "no pid namespace can be made here";
  RaceSite site;
  site.prepareVolumes("image.sfv", 2);
  site.put(kImage, "image.sfv", kAlice);
  site.write(kImage + "a.r00", site.read("work/a.r00"));
  std::atomic<bool> writing{false}, checked{false}, ended{false};
  bool replaced = false;
  std::thread writer([&] {
    replaced = platform::fs::replaceByRenameStreamed(site.path(kImage + ".message"), [&](const platform::fs::PieceWriter& write) {
      writing = true;
      // Bounded: a check that never ends fails the test, not the run.
      for (int pause = 0; !checked && pause < 6000; ++pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return write("written meanwhile");
    });
    ended = true;
  });
  while (!writing && !ended) std::this_thread::yield();
  testsite::ProgramRun check = testsite::runToolOutput(
      {"unshare", "--pid", "--fork", site.path("bin/Brenvik"), testsite::raidenLine(site.path(kImage + "a.r00"), "bob", "Couriers", "ns")},
      site.root());
  checked = true;
  writer.join();
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(site.askReply("ns").find("a.r00"), std::string::npos) << site.askReply("ns");
  EXPECT_TRUE(replaced) << "the copy being written was swept away";
  EXPECT_EQ(site.read(kImage + ".message"), "written meanwhile");
}

// --- MP3: the SFV count and the label of the tag ------------------------------------------------------

TEST(BrenvikMp3Race, RealMp3sGiveTheirGenreYearAndBitRateToTheTags) {
  RaceSite site;
  site.setting("SITEBOT", "halfwayLimit", "2");
  site.prepareTracks(2, kRockTags);
  const std::uint64_t track = site.sizeOf("work/" + RaceSite::trackName(1));
  ASSERT_EQ(site.sizeOf("work/" + RaceSite::trackName(2)), track) << "equal tracks keep the ranking plain";
  const std::string name = "Demo_Artist-Demo_Album-2026-GRP";
  const std::string label = "- ROCK 2026 - 192KBPS ";
  const auto line = [&](const Racer& racer, int number) {
    return racer.user + "|" + RaceSite::trackName(number) + "|" + std::to_string(track) + "|" + racer.group +
           "|100|1:3\r\n";
  };
  const std::string completeLines =
      "DemoSite .:COMPLETE:. " + sectionTag("MP3") + " " + bold(name) + "  [" + B + testsite::announceSize(2 * track) +
      "/" + B + "2" + B + "F/" + B + "100.0" + B + "KB/s]  Race won by " + bold("alice") + "/Racers against " +
      bold("bob") + "/Couriers with " + B + "1" + B + "F/" + B + "2" + B + "F uploaded" + kCrLf +
      topHeading("MP3", "UserTop") + topRow("MP3", 1, bold("alice") + "/Racers", track, 1, "50.0") +
      topRow("MP3", 2, bold("bob") + "/Couriers", track, 1, "50.0") + topHeading("MP3", "GroupTop") +
      topRow("MP3", 1, bold("Couriers"), track, 1, "50.0") + topRow("MP3", 2, bold("Racers"), track, 1, "50.0");

  // The SFV is no MP3: its tag has the label of no details, "- " and a blank. With a total of 2 the
  // first file is halfway too.
  runRace(site, kAlbum, kAlbumMarker, kAlbumRecord,
          {{"00-demo_artist.sfv", kBob, "[....................] - ( 0.0KB - 0F oF 2F - 0% COMPLETE -  ) - [DEMO]", true,
            "", ""},
           {RaceSite::trackName(1), kAlice,
            "[#####..........] - ( " + testsite::tagSize(track) + " - 1F oF 2F - 50% COMPLETE " + label + ") - [DEMO]",
            true, line(kAlice, 1),
            "DemoSite .:UPDATE:. " + sectionTag("MP3") + " " + bold(name) + " [Expecting " + B + "2" + B + "x" + B +
                testsite::announceSize(track) + "/" + bold("2026") + "/" + bold("Rock") + "/" + bold("192") +
                "kbps]  Updated by " + bold("alice") + "/Racers" + updateSpeed(true) + kCrLf +
                halfwayLine("MP3", name,
                            bold("alice") + "/Racers against " + bold("No One") + " with " + B + "1" + B + "F/" + B +
                                "2" + B + "F uploaded")},
           {RaceSite::trackName(2), kBob,
            "[DEMO] - ( " + testsite::tagSize(2 * track) + " - 2F - COMPLETE " + label + ") - [DEMO]", false, "",
            newRacerLine("MP3", name, kBob, bold("alice") + "/racers") + completeLines}});
  EXPECT_EQ(site.read(kAlbum + "00-demo_artist.m3u"), RaceSite::trackName(1) + "\r\n" + RaceSite::trackName(2) + "\r\n");
}

// --- Completion actions ---------------------------------------------------------------------------

enum class Kind { Rip, Iso, Mp3 };

struct OneFileRelease {
  std::string folder;  // below the site root, ending in "/"
  std::string name;    // the release path
  std::string file;    // the file that completes it
};

// Races a release of one file, uploaded by alice, to its end; the release's SFV (ISO, MP3) comes first.
OneFileRelease raceOneFile(RaceSite& site, Kind kind, const testsite::Mp3Tags& tags = kRockTags) {
  switch (kind) {
    case Kind::Rip:
      site.prepareZips("Demo App v1.0\r\n(01/01)\r\n", 1);
      site.put(kApp, "demo1.zip", kAlice);
      return {kApp, "Demo.App.v1.0-GRP", "demo1.zip"};
    case Kind::Iso:
      site.prepareVolumes("image.sfv", 1);
      site.put(kImage, "image.sfv", kAlice);
      site.put(kImage, "a.r00", kAlice);
      return {kImage, "Demo.Image-GRP", "a.r00"};
    case Kind::Mp3:
      site.prepareTracks(1, tags);
      site.put(kAlbum, "00-demo_artist.sfv", kAlice);
      site.put(kAlbum, RaceSite::trackName(1), kAlice);
      return {kAlbum, "Demo_Artist-Demo_Album-2026-GRP", RaceSite::trackName(1)};
  }
  return {};
}

// Digit grouping by three with ",", as the companion programs get the byte total.
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

TEST(BrenvikPreSection, CompletionWritesThePreInfoFileAndAnnouncesNothing) {
  struct Case {
    const char* name;
    Kind kind;
    std::string section, key, entry;
  };
  const std::vector<Case> cases{
      {"RIP", Kind::Rip, "RIP", "ripPath1", "ftp/apps/|APPS|1"},
      {"MP3", Kind::Mp3, "MP3", "mp3Path1", "ftp/mp3/|MP3|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    site.setting(c.section, c.key, site.path(c.entry));
    site.makeFolder("script/pre");
    OneFileRelease release = raceOneFile(site, c.kind);
    std::uint64_t bytes = site.sizeOf(release.folder + release.file);
    std::string expected = "filesize=" + testsite::tagSize(bytes) + "\r\nnbfilesup=1\r\n";
    if (c.kind == Kind::Mp3) expected += "genre=Rock\r\nyear=2026\r\nbitrate=192\r\n";
    EXPECT_EQ(site.read("script/pre/" + release.name + ".pre"), expected);
    EXPECT_EQ(site.tags(release.folder).size(), 1u);
    EXPECT_FALSE(site.exists("sitebot/announce.txt")) << readable(site.announced());
  }
}

TEST(BrenvikPreSection, CdFoldersOfOneIsoReleaseAddTheirBytesUp) {
  RaceSite site;
  site.setting("ISO", "isoPath1", site.path("ftp/iso/") + "|ISO|1");
  site.makeFolder("script/pre");
  // CD1 holds two volumes, CD2 one: 20480 and 10240 bytes.
  site.prepareVolumes("cd1.sfv", 2, 'a');
  site.put(kImage + "CD1/", "cd1.sfv", kAlice);
  site.put(kImage + "CD1/", "a.r00", kAlice);
  EXPECT_TRUE(site.exists("ftp/iso/Demo.Image-GRP-CD1.--INCOMPLETE")) << "the CD folder's flat name in the section";
  site.put(kImage + "CD1/", "a.r01", kBob);
  platform::IniStore pre;
  pre.load(site.path("script/pre/Demo.Image-GRP.pre"));
  EXPECT_EQ(pre.read("PRE", "filesize", ""), "20480");

  site.prepareVolumes("cd2.sfv", 1, 'x');
  site.put(kImage + "CD2/", "cd2.sfv", kBob);
  site.put(kImage + "CD2/", "a.r00", kBob);
  EXPECT_EQ(site.read("script/pre/Demo.Image-GRP.pre"), "[PRE]\r\nfilesize=30720\r\n");
  for (const char* cd : {"CD1/", "CD2/"}) {
    EXPECT_EQ(site.tags(kImage + cd).size(), 1u) << cd;
    EXPECT_FALSE(site.exists("ftp/iso/Demo.Image-GRP-" + std::string(cd).substr(0, 3) + ".--INCOMPLETE")) << cd;
  }
  EXPECT_EQ(site.tags(kImage + "CD1/"), std::vector<std::string>{"[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]"});
  EXPECT_FALSE(site.exists("sitebot/announce.txt")) << readable(site.announced());
}

TEST(BrenvikPreSection, AnOrdinarySectionWritesNoPreInfoFile) {
  RaceSite site;
  site.makeFolder("script/pre");
  raceOneFile(site, Kind::Rip);
  EXPECT_EQ(*platform::fs::listFiles(site.path("script/pre")), std::vector<std::string>{});
}

TEST(BrenvikCompanionPrograms, TheCompletingRunStartsThemWithTheReleasesData) {
  struct Case {
    const char* name;
    Kind kind;
    std::string listSection, listKey;
    bool listSwitch, logToDB;
    // Vantrel's argument after the byte total; "" when it must not start.
    std::string vantrelHead, vantrelTail;
    std::string felbrin;  // its argument after the site root; "" when it must not start
  };
  const std::string app = "Demo.App.v1.0-GRP", image = "Demo.Image-GRP", album = "Demo_Artist-Demo_Album-2026-GRP";
  const std::vector<Case> cases{
      {"RIP list only", Kind::Rip, "RIP", "AllowRipList", true, false, "APPS|0|1|0|1|", "|" + app + "|alice|Racers", ""},
      {"RIP database only", Kind::Rip, "RIP", "AllowRipList", false, true, "APPS|1|0|0|1|", "|" + app + "|alice|Racers",
       "ftp/apps/|APPS|10|0"},
      {"RIP neither", Kind::Rip, "RIP", "AllowRipList", false, false, "", "", ""},
      {"ISO both", Kind::Iso, "ISO", "AllowiSOList", true, true, "ISO|1|1|0|1|", "|" + image + "|alice|Racers",
       "ftp/iso/|ISO|10|0"},
      {"MP3 database only", Kind::Mp3, "MP3", "AllowMP3List", false, true, "MP3|1|0|1|1|",
       "|" + album + "|alice|Racers|Rock|2026|192", "ftp/mp3/|MP3|10|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    site.setting(c.listSection, c.listKey, c.listSwitch ? "1" : "0");
    site.setting("DB", "logToDB", c.logToDB ? "1" : "0");
    testsite::writeArgumentRecorder(site.path("script/Vantrel"), site.path("vantrel.txt"));
    testsite::writeArgumentRecorder(site.path("script/Felbrin"), site.path("felbrin.txt"));
    OneFileRelease release = raceOneFile(site, c.kind);
    ASSERT_EQ(site.tags(release.folder).size(), 1u);
    std::uint64_t bytes = site.sizeOf(release.folder + release.file);

    std::string vantrel = testsite::waitForFile(site.path("vantrel.txt"), c.vantrelHead.empty() ? kAbsentCompanionWait
                                                                                                 : kCompanionWait);
    EXPECT_EQ(vantrel, c.vantrelHead.empty() ? "" : c.vantrelHead + grouped(bytes) + c.vantrelTail + "\n");
    std::string felbrin = testsite::waitForFile(site.path("felbrin.txt"),
                                                c.felbrin.empty() ? kAbsentCompanionWait : kCompanionWait);
    EXPECT_EQ(felbrin, c.felbrin.empty() ? "" : site.root() + c.felbrin + "\n");
  }
}

// The SFV's check that completes the race gives the tags, the pre info file and Vantrel the genre, year
// and bit rate of the release's tracks, as the check of the last track would.
TEST(BrenvikMp3Race, AnSfvCompletingTheReleaseGivesTheMp3DetailsOfItsTracks) {
  struct Case {
    const char* name;
    bool preSection;
  };
  for (const auto& c : {Case{"ordinary section", false}, Case{"pre section", true}}) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    if (c.preSection) site.setting("MP3", "mp3Path1", site.path("ftp/mp3/") + "|MP3|1");
    site.setting("DB", "logToDB", "1");
    site.makeFolder("script/pre");
    testsite::writeArgumentRecorder(site.path("script/Vantrel"), site.path("vantrel.txt"));
    site.prepareTracks(2, kRockTags);
    const std::uint64_t track = site.sizeOf("work/" + RaceSite::trackName(1));
    ASSERT_EQ(site.sizeOf("work/" + RaceSite::trackName(2)), track);
    const std::string name = "Demo_Artist-Demo_Album-2026-GRP";
    // Both tracks wait untested until the SFV tests them and completes the race.
    site.put(kAlbum, RaceSite::trackName(1), kAlice);
    site.put(kAlbum, RaceSite::trackName(2), kAlice);
    ASSERT_TRUE(site.exists(kAlbum + RaceSite::trackName(2) + "-not_tested"));
    site.put(kAlbum, "00-demo_artist.sfv", kBob);

    EXPECT_EQ(site.tags(kAlbum),
              std::vector<std::string>{"[DEMO] - ( " + testsite::tagSize(2 * track) +
                                       " - 2F - COMPLETE - ROCK 2026 - 192KBPS ) - [DEMO]"});
    EXPECT_FALSE(site.exists(kAlbumMarker));
    EXPECT_FALSE(site.exists(kAlbumRecord));
    EXPECT_EQ(testsite::waitForFile(site.path("vantrel.txt"), kCompanionWait),
              "MP3|1|0|1|2|" + grouped(2 * track) + "|" + name + "|bob|Couriers|Rock|2026|192\n");
    if (c.preSection) {
      EXPECT_EQ(site.read("script/pre/" + name + ".pre"), "filesize=" + testsite::tagSize(2 * track) +
                                                             "\r\nnbfilesup=2\r\ngenre=Rock\r\nyear=2026\r\nbitrate=192\r\n");
      EXPECT_FALSE(site.exists("sitebot/announce.txt"));
      continue;
    }
    EXPECT_FALSE(site.exists("script/pre/" + name + ".pre"));
    EXPECT_EQ(site.announced(),
              "DemoSite .:UPDATE:. " + sectionTag("MP3") + bold(name) + " [Expecting " + bold("??") +
                  "F, SFV is missing]  Uploaded by " + bold("alice") + "/Racers" + updateSpeed(true) + kCrLf +
                  "DemoSite .:COMPLETE:. " + sectionTag("MP3") + " " + bold(name) + "  [" + B +
                  testsite::announceSize(2 * track) + "/" + B + "2" + B + "F/" + B + "100.0" + B +
                  "KB/s]  Race won by " + bold("alice") + "/Racers against " + bold("No One") + " with " + B + "2" + B +
                  "F/" + B + "2" + B + "F uploaded" + kCrLf + topHeading("MP3", "UserTop") +
                  topRow("MP3", 1, bold("alice") + "/Racers", 2 * track, 2, "100.0") + topHeading("MP3", "GroupTop") +
                  topRow("MP3", 1, bold("Racers"), 2 * track, 2, "100.0"))
        << readable(site.announced());
  }
}

TEST(BrenvikMp3Race, AnSfvCheckedAfterItsTracksStillBringsThePlaylistAndTheSiteNfoOnce) {
  RaceSite site;
  site.prepareTracks(2, kRockTags);
  const std::string sfv = "00-demo_artist.sfv", playlist = kAlbum + "00-demo_artist.m3u", siteNfo = kAlbum + "demosite.nfo";
  // The SFV's check was killed right after its mark: the SFV counts when the tracks' checks read it,
  // and its own check comes again last, when the tracks have completed the race.
  for (const std::string& name : {sfv, RaceSite::trackName(1), RaceSite::trackName(2)}) {
    site.write(kAlbum + name, site.read("work/" + name));
  }
  ASSERT_TRUE(records::readAndMarkChecked(site.path(kAlbum + sfv), brenvik::kSfvSizeLimit).checked);
  site.upload(kAlbum + RaceSite::trackName(1), "1");
  site.upload(kAlbum + RaceSite::trackName(2), "2", kBob.user, kBob.group);
  ASSERT_EQ(site.tags(kAlbum).size(), 1u);
  ASSERT_NE(site.tags(kAlbum)[0].find(" - 2F - COMPLETE "), std::string::npos) << site.tags(kAlbum)[0];
  ASSERT_FALSE(site.exists(playlist));
  const std::string announced = site.announced();

  site.upload(kAlbum + sfv, "3", kBob.user, kBob.group);
  EXPECT_EQ(site.askReply("3"), "1\r\n\r\n > " + sfv + " accepted...\r\n > generating .m3u file...\r\n\r\n" +
                                    "   Release already complete... skipping race...\r\n\r\n")
      << readable(site.askReply("3"));
  EXPECT_EQ(site.read(playlist), RaceSite::trackName(1) + kCrLf + RaceSite::trackName(2) + kCrLf);
  const std::string stamped = site.read(siteNfo);
  EXPECT_EQ(stamped.rfind(site.read("script/demosite.nfo_"), 0), 0u) << stamped;
  EXPECT_NE(stamped.find("uPLoADED: "), std::string::npos) << stamped;
  EXPECT_EQ(site.announced(), announced) << "the race is over: nothing more to say";

  // The SFV once more: both stay as they are.
  site.write(playlist, "kept\r\n");
  site.upload(kAlbum + sfv, "4", kBob.user, kBob.group);
  EXPECT_EQ(site.askReply("4"), "1\r\n\r\n > " + sfv + " accepted...\r\n   Release already complete... skipping race...\r\n\r\n")
      << readable(site.askReply("4"));
  EXPECT_EQ(site.read(playlist), "kept\r\n");
  EXPECT_EQ(site.read(siteNfo), stamped);
  EXPECT_EQ(site.tags(kAlbum).size(), 1u);
}

// --- MP3: one release whichever upload completes it -------------------------------------------------

// One step of an MP3 release's uploads, all by alice at 100 KB/s: a track (1 to 3) or the SFV uploaded
// and checked, the SFV put in place without a check (its event lost), or a SITE RECHECK of the SFV.
enum class AlbumStep { kTrack1, kTrack2, kTrack3, kSfv, kSfvUnchecked, kSfvRecheck };

const std::string kAlbumSfv = "00-demo_artist.sfv";

// The rows of a server's control record in one order: the server finds a row by its name, and a row
// stands where the entry was first given one, which follows the order of the uploads.
std::string rowsInNameOrder(const std::string& record) {
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = record.find(kCrLf, start)) != std::string::npos; start = end + 2) {
    rows.push_back(record.substr(start, end + 2 - start));
  }
  std::sort(rows.begin(), rows.end());
  std::string sorted;
  for (const std::string& row : rows) sorted += row;
  return sorted;
}

// Everything a race leaves that users, the server and the bot see, by path below the site root: each
// entry below the MP3 section (a folder as such, a file with its bytes: the tracks, the SFV, the
// playlist, the .message, the placeholders, the tag folders, the incomplete marker and the server's
// control records, their rows in name order, among them the release folder's row with its genre
// group), the check folder's files (the upload record and the lists beside it) and the announce file.
std::map<std::string, std::string> leftBehind(const RaceSite& site) {
  std::map<std::string, std::string> left;
  for (const char* top : {"ftp/mp3", "check"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.path(top))) {
      const std::string relative = entry.path().string().substr(site.root().size());
      if (entry.is_directory()) {
        left[relative] = "(a folder)";
      } else if (entry.path().filename() == records::AclFileServerControl::kRecordName) {
        left[relative] = rowsInNameOrder(site.read(relative));
      } else {
        left[relative] = site.read(relative);
      }
    }
  }
  left["sitebot/announce.txt"] = site.announced();
  return left;
}

// Each difference of two whole releases, shown readably where the texts are short.
void expectSameRelease(const std::map<std::string, std::string>& expected, const std::map<std::string, std::string>& left) {
  std::map<std::string, std::string> all = expected;
  all.insert(left.begin(), left.end());
  for (const auto& [path, unused] : all) {
    const auto wanted = expected.find(path), found = left.find(path);
    if (wanted == expected.end() || found == left.end()) {
      ADD_FAILURE() << path << (found == left.end() ? " is missing" : " is left besides");
      continue;
    }
    if (wanted->second == found->second) continue;
    constexpr std::size_t kShownLength = 4096;
    if (wanted->second.size() > kShownLength || found->second.size() > kShownLength) {
      ADD_FAILURE() << path << " differs";
    } else {
      EXPECT_EQ(readable(found->second), readable(wanted->second)) << path;
    }
  }
}

// Plays the steps on a new site of the sample settings, with tracks (and their SFV) as `source`
// prepared them: tracks made on another site are the same bytes. The site NFO stays away, as its
// stamp holds the time of its check.
void playAlbum(RaceSite& site, const RaceSite& source, const std::vector<AlbumStep>& steps) {
  site.setting("NFO", "AllowSiteNFO", "0");
  for (const std::string& name : {RaceSite::trackName(1), RaceSite::trackName(2), RaceSite::trackName(3), kAlbumSfv}) {
    site.write("work/" + name, source.read("work/" + name));
  }
  for (AlbumStep step : steps) {
    switch (step) {
      case AlbumStep::kTrack1:
      case AlbumStep::kTrack2:
      case AlbumStep::kTrack3:
        site.put(kAlbum, RaceSite::trackName(static_cast<int>(step) - static_cast<int>(AlbumStep::kTrack1) + 1), kAlice);
        break;
      case AlbumStep::kSfv:
        site.put(kAlbum, kAlbumSfv, kAlice);
        break;
      case AlbumStep::kSfvUnchecked:
        site.write(kAlbum + kAlbumSfv, site.read("work/" + kAlbumSfv));
        break;
      case AlbumStep::kSfvRecheck:
        // As Tolmar starts it: the event id marked "+sc", the speed 0.
        site.run("Brenvik", {testsite::raidenLine(site.path(kAlbum + kAlbumSfv), kAlice.user, kAlice.group, "recheck+sc",
                                                  "1:3", "0")});
        break;
    }
  }
}

// Whichever upload's check completes an MP3 race (the last track, the SFV coming last, a SITE RECHECK
// of an SFV whose upload went unchecked) the release is the same: the complete tag with the tracks'
// genre, year and bit rate, the MUSIC head of the .message, the genre as the folder's group, the
// records and the announce lines. An SFV sent again into the complete release changes nothing.
TEST(BrenvikMp3Race, EveryOrderThatCompletesTheRaceLeavesOneRelease) {
  struct Case {
    const char* name;
    std::vector<AlbumStep> steps;
  };
  using enum AlbumStep;
  RaceSite source;
  source.prepareTracks(3, kRockTags);
  RaceSite lastTrack;
  playAlbum(lastTrack, source, {kTrack1, kTrack2, kSfv, kTrack3});
  const std::map<std::string, std::string> expected = leftBehind(lastTrack);
  ASSERT_EQ(lastTrack.tags(kAlbum).size(), 1u);
  ASSERT_NE(lastTrack.tags(kAlbum)[0].find(" - 3F - COMPLETE - ROCK 2026 - 192KBPS ) - "), std::string::npos)
      << lastTrack.tags(kAlbum)[0];
  ASSERT_EQ(records::AclFileServerControl::entryOf(lastTrack.path(kAlbum.substr(0, kAlbum.size() - 1)))->group, "Rock");

  const std::vector<Case> cases{
      {"the SFV comes after every track", {kTrack1, kTrack2, kTrack3, kSfv}},
      {"a SITE RECHECK of an SFV whose upload went unchecked", {kTrack1, kTrack2, kTrack3, kSfvUnchecked, kSfvRecheck}},
      {"the SFV sent again into the complete release", {kTrack1, kTrack2, kSfv, kTrack3, kSfv}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    playAlbum(site, source, c.steps);
    expectSameRelease(expected, leftBehind(site));
  }
}

// An SFV whose check counts tracks that waited for it tags the race, writes the .message and says the
// race's UPDATE as the check of the first track does when the SFV came first: only the line that the
// first track says of the missing SFV differs.
TEST(BrenvikMp3Race, AnSfvCountingAWaitingTrackShowsTheTrackAsItsOwnCheckWould) {
  using enum AlbumStep;
  RaceSite source;
  source.prepareTracks(3, kRockTags);
  RaceSite sfvFirst;
  playAlbum(sfvFirst, source, {kSfv, kTrack1});
  std::map<std::string, std::string> expected = leftBehind(sfvFirst);
  ASSERT_EQ(sfvFirst.tags(kAlbum).size(), 1u);
  ASSERT_NE(sfvFirst.tags(kAlbum)[0].find(" - 1F oF 3F - 33% COMPLETE - ROCK 2026 - 192KBPS ) - "), std::string::npos)
      << sfvFirst.tags(kAlbum)[0];
  const std::string name = "Demo_Artist-Demo_Album-2026-GRP";
  expected["sitebot/announce.txt"] = "DemoSite .:UPDATE:. " + sectionTag("MP3") + bold(name) + " [Expecting " + bold("??") +
                                     "F, SFV is missing]  Uploaded by " + bold("alice") + "/Racers" + updateSpeed(true) +
                                     kCrLf + expected["sitebot/announce.txt"];

  RaceSite trackFirst;
  playAlbum(trackFirst, source, {kTrack1, kSfv});
  expectSameRelease(expected, leftBehind(trackFirst));
}

// --- MP3 genre as the release folder's group --------------------------------------------------------

TEST(BrenvikMp3Race, TheGenreBecomesTheReleaseFoldersGroup) {
  struct Case {
    const char* name;
    bool raidenFTPd;
    testsite::Mp3Tags tags;
    std::string group, mode;
  };
  const std::vector<Case> cases{
      {"a genre", true, kRockTags, "Rock", "766"},
      {"no genre: its text is the group", true, {"Track", "Demo Artist", "Demo Album", "2026", ""}, "no genre", "766"},
      {"G6 / BulletProof mode", false, kRockTags, "Racers", "777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    site.setting("RAIDENFTPD", "raidenFTPd", c.raidenFTPd ? "1" : "0");
    // The server's entry of the release folder, as it made it when alice made the folder.
    std::string folder = site.path(kAlbum.substr(0, kAlbum.size() - 1));
    site.makeFolder(kAlbum);
    ASSERT_TRUE(records::AclFileServerControl::storeEntry(folder, {"", "bob", "Racers", "777", "0"}));
    OneFileRelease release = raceOneFile(site, Kind::Mp3, c.tags);
    ASSERT_EQ(site.tags(release.folder).size(), 1u);
    auto entry = records::AclFileServerControl::entryOf(folder);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->group, c.group);
    EXPECT_EQ(entry->mode, c.mode);
    // The completing uploader owns a folder given its genre.
    EXPECT_EQ(entry->owner, c.mode == "766" ? "alice" : "bob");
  }
}

// --- Names from outside in another letter case ------------------------------------------------------

// The names of the server's control record of a folder (below the site root, ending in "/").
std::vector<std::string> recordedNames(const RaceSite& site, const std::string& folder) {
  std::vector<std::string> names;
  std::string text = site.read(folder + records::AclFileServerControl::kRecordName);
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    names.push_back(text.substr(start, text.find('\t', start) - start));
  }
  return names;
}

// A DIZ, NFO or SFV entry names a release's file in any letter case, as the disk spells it or not: the
// race runs and completes alike, every waiting file is tested, no placeholder stands for a file that
// is there, and the server's record names nothing that is gone.
TEST(BrenvikLetterCase, NamesFromOutsideFindTheirFilesInAnyLetterCase) {
  enum class Order { VolumesFirst, SfvFirst, SfvBetween };
  struct Case {
    const char* name;
    Kind kind;
    std::string dizName;                   // RIP: the DIZ's name inside the archives
    std::vector<std::string> unwantedNfos;  // RIP: NFOs in the release that NFOList ("imdb,trash") names
    bool upperCaseSfv;                      // ISO: the SFV writes its entries in upper case
    Order order;                            // ISO: when the SFV comes
  };
  const std::vector<Case> cases{
      {"RIP, file_id.diz", Kind::Rip, "file_id.diz", {"imdb.nfo"}, false, Order::VolumesFirst},
      {"RIP, FILE_ID.DIZ", Kind::Rip, "FILE_ID.DIZ", {"IMDB.nfo", "trash.NFO"}, false, Order::VolumesFirst},
      {"RIP, File_Id.Diz", Kind::Rip, "File_Id.Diz", {"Trash.Nfo"}, false, Order::VolumesFirst},
      {"ISO, SFV as the files, after them", Kind::Iso, "", {}, false, Order::VolumesFirst},
      {"ISO, SFV in upper case, after the files", Kind::Iso, "", {}, true, Order::VolumesFirst},
      {"ISO, SFV as the files, first", Kind::Iso, "", {}, false, Order::SfvFirst},
      {"ISO, SFV in upper case, first", Kind::Iso, "", {}, true, Order::SfvFirst},
      {"ISO, SFV in upper case, between the files", Kind::Iso, "", {}, true, Order::SfvBetween},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    const bool rip = c.kind == Kind::Rip;
    const std::string release = rip ? kApp : kImage;
    std::vector<std::string> uploads;
    if (rip) {
      const std::string diz = "Demo App v1.0\r\n(01/02)\r\n";
      site.prepareZips(diz, 2, c.dizName);
      // Already there, so the first volume finds an NFO but no DIZ and unpacks its own.
      for (const auto& nfo : c.unwantedNfos) site.write(release + nfo, "unwanted");
      uploads = {"demo1.zip", "demo2.zip"};
    } else {
      site.prepareVolumes("image.sfv", 2);
      if (c.upperCaseSfv) {
        std::string sfv = site.read("work/image.sfv");
        for (const char* name : {"a.r00", "a.r01"}) sfv = platform::replaceAll(sfv, name, platform::upperCase(name));
        ASSERT_EQ(sfv.find("a.r0"), std::string::npos);
        site.write("work/image.sfv", sfv);
      }
      switch (c.order) {
        case Order::VolumesFirst: uploads = {"a.r00", "a.r01", "image.sfv"}; break;
        case Order::SfvFirst: uploads = {"image.sfv", "a.r00", "a.r01"}; break;
        case Order::SfvBetween: uploads = {"a.r00", "image.sfv", "a.r01"}; break;
      }
    }
    for (const auto& upload : uploads) site.put(release, upload, kAlice);

    EXPECT_EQ(site.tags(release), std::vector<std::string>{"[DEMO] - ( 20.0KB - 2F - COMPLETE ) - [DEMO]"});
    EXPECT_FALSE(site.exists(rip ? kAppMarker : kImageMarker));
    EXPECT_FALSE(site.exists(rip ? kAppRecord : kImageRecord));
    EXPECT_NE(site.announced().find(".:COMPLETE:."), std::string::npos) << readable(site.announced());
    if (rip) {
      EXPECT_EQ(site.read(release + ".message").rfind("Demo App v1.0\r\n(01/02)\r\n", 0), 0u) << "the DIZ heads it";
      for (const auto& nfo : c.unwantedNfos) EXPECT_FALSE(site.exists(release + nfo)) << nfo;
      EXPECT_TRUE(site.exists(release + "demo.nfo"));
    }
    // Every file is there under its own name, tested; nothing waits and nothing claims to be missing.
    std::vector<std::string> files = *platform::fs::listFiles(site.path(release));
    std::vector<std::string> volumes = rip ? std::vector<std::string>{"demo1.zip", "demo2.zip"}
                                           : std::vector<std::string>{"a.r00", "a.r01"};
    for (const auto& volume : volumes) {
      EXPECT_EQ(site.read(release + volume), site.read("work/" + volume)) << volume;
    }
    for (const auto& file : files) {
      EXPECT_EQ(file.find("-not_tested"), std::string::npos) << file;
      EXPECT_EQ(file.find("-missing"), std::string::npos) << file;
    }
    // The server's records name only what is there: placeholders, old tags and the marker took their
    // rows with them.
    for (const std::string& folder : {release, release.substr(0, release.find('/', 4) + 1)}) {
      for (const auto& name : recordedNames(site, folder)) {
        EXPECT_TRUE(platform::fs::entryExists(site.path(folder + name))) << folder << name;
      }
    }
  }
}

// --- Dated sections ---------------------------------------------------------------------------------

TEST(BrenvikDatedSections, TheMarkerAndTheRecordBelongToTheReleaseInItsDayFolder) {
  struct Case {
    const char* name;
    Kind kind;
    std::string settingKey;
    std::string section, release, marker, record;
  };
  const std::vector<Case> cases{
      {"RIP", Kind::Rip, "DaylyRiPStructure", "ftp/apps/", "ftp/apps/1214/Demo.App.v1.0-GRP/",
       "ftp/apps/1214/Demo.App.v1.0-GRP.--INCOMPLETE", "check/Demo.App.v1.0-GRP.crc"},
      {"MP3", Kind::Mp3, "DaylyMP3Structure", "ftp/mp3/", "ftp/mp3/1214/Demo_Artist-Demo_Album-2026-GRP/",
       "ftp/mp3/1214/Demo_Artist-Demo_Album-2026-GRP.--INCOMPLETE", "check/Demo_Artist-Demo_Album-2026-GRP.crc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    // The sample's Daylength of 4 is the length of the day folder's name "1214": the release's own
    // path starts after that name and its "/", so the record is named after the release alone and the
    // marker stands beside the release inside the day folder.
    site.setting("NEWDAY", c.settingKey, "1");
    if (c.kind == Kind::Rip) {
      site.prepareZips("Demo App v1.0\r\n(01/02)\r\n", 2);
      site.put(c.release, "demo1.zip", kAlice);
    } else {
      site.prepareTracks(2, kRockTags);
      site.put(c.release, "00-demo_artist.sfv", kAlice);
      site.put(c.release, RaceSite::trackName(1), kAlice);
    }
    EXPECT_EQ(site.tags(c.release).size(), 1u);
    EXPECT_TRUE(site.exists(c.marker)) << "beside the release in its day folder";
    EXPECT_TRUE(site.exists(c.record));
    std::vector<std::string> besideDayFolders = *platform::fs::listFiles(site.path(c.section));
    std::erase(besideDayFolders, ".raidenftpd.acl");  // the server's own record may stand there
    EXPECT_TRUE(besideDayFolders.empty()) << "nothing beside the day folders";
  }
}


// --- The incomplete marker after each good upload ---------------------------------------------------

// The modification time of what lies at the path, in nanoseconds; nothing when nothing does.
std::optional<std::int64_t> modifiedAt(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// After every good upload of an incomplete race the marker stands as one made by that upload's check:
// its row in the control record of the folder it lies in names that upload's user and group with mode
// 544, and its time is that check's.
TEST(BrenvikIncompleteMarker, EachGoodUploadLeavesTheMarkerWithItsUploadersRowAndTime) {
  struct Case {
    const char* name;
    Kind kind;
    std::string release, markerFolder, markerName;
  };
  const std::vector<Case> cases{
      {"ISO", Kind::Iso, kImage, "ftp/iso/", "Demo.Image-GRP.--INCOMPLETE"},
      {"dated MP3", Kind::Mp3, "ftp/mp3/1214/Demo_Artist-Demo_Album-2026-GRP/", "ftp/mp3/1214/",
       "Demo_Artist-Demo_Album-2026-GRP.--INCOMPLETE"},
      {"RIP", Kind::Rip, kApp, "ftp/apps/", "Demo.App.v1.0-GRP.--INCOMPLETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSite site;
    // The first upload of each race is alice's (the SFV, in RIP the first volume), the next bob's.
    std::string first, second;
    switch (c.kind) {
      case Kind::Iso:
        site.prepareVolumes("demo.sfv", 3);
        first = "demo.sfv";
        second = "a.r00";
        break;
      case Kind::Mp3:
        site.setting("NEWDAY", "DaylyMP3Structure", "1");
        site.prepareTracks(3, kRockTags);
        first = "00-demo_artist.sfv";
        second = RaceSite::trackName(1);
        break;
      case Kind::Rip:
        site.prepareZips("Demo App v1.0\r\n(01/03)\r\n", 3);
        first = "demo1.zip";
        second = "demo2.zip";
        break;
    }
    const std::string marker = c.markerFolder + c.markerName;
    const std::string record = c.markerFolder + ".raidenftpd.acl";
    site.put(c.release, first, kAlice);
    ASSERT_TRUE(site.exists(marker));
    const auto rowOf = [&](const Racer& racer) { return c.markerName + "\t" + racer.user + "\t" + racer.group + "\t544\t0\r\n"; };
    EXPECT_NE(site.read(record).find(rowOf(kAlice)), std::string::npos) << readable(site.read(record));

    // A file written just before bob's check starts carries the file system's time of then.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    site.write("work/before-the-check", "");
    const auto checkStarted = modifiedAt(site.path("work/before-the-check"));
    site.put(c.release, second, kBob);

    EXPECT_EQ(site.tags(c.release).size(), 1u);
    const std::string rows = site.read(record);
    EXPECT_NE(rows.find(rowOf(kBob)), std::string::npos) << readable(rows);
    EXPECT_EQ(rows.find(c.markerName + "\t" + kAlice.user), std::string::npos) << readable(rows);
    const auto markerTime = modifiedAt(site.path(marker));
    ASSERT_TRUE(checkStarted && markerTime);
    EXPECT_GE(*markerTime, *checkStarted) << "the marker's time is bob's check's";
  }
}

}  // namespace
