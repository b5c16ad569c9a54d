// ISO and MP3 uploads checked against their release's SFV by a real Brenvik process: files that
// arrive before the SFV wait as "-not_tested", the SFV's arrival tests them (good back, bad "-bad" or
// deleted with credits, dupe row and record line taken back) and marks the absent ones "-missing",
// and later uploads are tested by our own CRC or by the server's. The race side's own output (race
// box, tags, .message) is not looked at here.
#include "records/server_control.h"
#include "tests/support/arriving_upload.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/race_files.h"
#include "tests/support/sfv_files.h"
#include "upload_check/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string B(1, '\x02');  // IRC bold
const std::string kRelease = "ftp/iso/Some.Movie-GRP/";
const std::string kRecord = "check/Some.Movie-GRP.crc";

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sample site with four volumes of one MiB each (different bytes) kept in work/ until a test
// uploads them, and an SFV of all four made by cksfv.
class MovieSite : public testsite::BrenvikSite {
 public:
  MovieSite() {
    for (int volume = 0; volume < 4; ++volume) write("work/a.r0" + std::to_string(volume), std::string(kVolumeSize, static_cast<char>('a' + volume)));
    testsite::makeSfv(path("work/movie.sfv"),
                      {path("work/a.r00"), path("work/a.r01"), path("work/a.r02"), path("work/a.r03")});
  }

  // Puts the prepared file into the release, as the server has it after the upload, and runs Brenvik.
  void put(const std::string& file, const std::string& eventId, const std::string& user = "alice",
           const std::string& group = "Racers") const {
    write(kRelease + file, read("work/" + file));
    upload(kRelease + file, eventId, user, group);
  }

  void putWithServerCrc(const std::string& file, const std::string& eventId, const std::string& crc) const {
    write(kRelease + file, read("work/" + file));
    run("Brenvik", {testsite::raidenLineWithCrc(path(kRelease + file), "alice", "Racers", eventId, crc)});
  }

  bool inRelease(const std::string& file) const { return exists(kRelease + file); }

  static constexpr std::size_t kVolumeSize = 1024 * 1024;  // one MiB at ratio 1:3 costs 3.00 credits
};

TEST(BrenvikSfv, VolumesBeforeTheSfvWaitUntested) {
  MovieSite site;
  site.put("a.r00", "1");
  site.put("a.r01", "2", "bob", "Crew");

  EXPECT_TRUE(site.inRelease("a.r00-not_tested"));
  EXPECT_TRUE(site.inRelease("a.r01-not_tested"));
  EXPECT_FALSE(site.inRelease("a.r00"));
  EXPECT_EQ(site.read(kRecord), "alice|a.r00|1048576|Racers|100|1:3\r\nbob|a.r01|1048576|Crew|100|1:3\r\n");
  EXPECT_TRUE(startsWith(site.askReply("1"),
                         "1\r\n\r\n > a.r00 accepted...\r\n > CRC check skipped (no SFV)... renaming file...\r\n"))
      << site.askReply("1");
  // One UPDATE line, from the first upload of the release: the record exists for the second.
  EXPECT_EQ(site.announced(), "DemoSite .:UPDATE:. -" + B + "ISO" + B + "- " + B + "Some.Movie-GRP" + B + " [Expecting " +
                                  B + "??" + B + "F, SFV is missing]  Uploaded by " + B + "alice" + B + "/Racers at " + B +
                                  "100.0" + B + "KB/s\r\n");
}

TEST(BrenvikSfv, TheSfvTestsTheWaitingVolumesAndMarksTheAbsentOnes) {
  for (bool deleteBadFiles : {false, true}) {
    SCOPED_TRACE(deleteBadFiles ? "deleteBadFiles=1" : "deleteBadFiles=0");
    MovieSite site;
    site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
    site.addDupeFileRow("a.r00", "alice");
    site.addDupeFileRow("a.r01", "bob");
    site.put("a.r00", "1");
    site.put("a.r01", "2", "bob", "Crew");
    testsite::changeSfvCrc(site.path("work/movie.sfv"), "a.r01", "DEADBEEF");
    site.put("movie.sfv", "3");

    EXPECT_TRUE(startsWith(site.askReply("3"), std::string("1\r\n\r\n > movie.sfv accepted...\r\n") +
                                                   " > processing SFV file... waiting 4 files...\r\n"
                                                   "   CRC check: a.r00, file is GOOD...\r\n"
                                                   "   CRC check: a.r01, file is BAD... " +
                                                   (deleteBadFiles ? "deleting..." : "renaming...") + "\r\n"))
        << site.askReply("3");
    EXPECT_EQ(site.read(kRelease + "a.r00"), site.read("work/a.r00"));
    EXPECT_FALSE(site.inRelease("a.r00-not_tested"));
    EXPECT_FALSE(site.inRelease("a.r01-not_tested"));
    EXPECT_FALSE(site.inRelease("a.r01"));
    EXPECT_EQ(site.inRelease("a.r01-bad"), !deleteBadFiles);
    for (const char* absent : {"a.r02-missing", "a.r03-missing"}) {
      EXPECT_TRUE(site.inRelease(absent)) << absent;
      EXPECT_EQ(site.read(kRelease + absent), "");
    }
    EXPECT_FALSE(site.inRelease("a.r00-missing"));

    // The bad volume's uploader pays back what it earned; its record line and dupe row go.
    EXPECT_EQ(site.credits("bob"), "117.50");
    EXPECT_EQ(site.credits("alice"), "2500.00");
    EXPECT_TRUE(contains(site.read(kRecord), "alice|a.r00|1048576|Racers|100|1:3\r\n"));
    EXPECT_FALSE(contains(site.read(kRecord), "a.r01"));
    EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{"a.r00"});
    EXPECT_TRUE(contains(site.announced(), " Bad file detected: " + B + " a.r01" + B + " in " + B + "Some.Movie-GRP" + B +
                                               " Uploaded by " + B + "bob" + B + "/Crew\r\n"))
        << site.announced();
  }
}

TEST(BrenvikSfv, WaitingVolumesRecordedWithTheServersCrcAreJudgedByIt) {
  MovieSite site;
  std::string sfvCrc = brenvik::lowerCase(testsite::crcText(site.read("work/a.r00")));
  // a.r00 arrives damaged, but the server saw the right bytes: its CRC in the record decides.
  site.write("work/a.r00", std::string(MovieSite::kVolumeSize, 'z'));
  site.putWithServerCrc("a.r00", "1", sfvCrc);
  site.putWithServerCrc("a.r01", "2", "00000000");
  EXPECT_EQ(site.read(kRecord), "alice|a.r00|1048576|Racers|100|1:3|" + sfvCrc +
                                    "\r\nalice|a.r01|1048576|Racers|100|1:3|00000000\r\n");
  site.putWithServerCrc("movie.sfv", "3", testsite::crcText(site.read("work/movie.sfv")));
  EXPECT_TRUE(startsWith(site.askReply("3"), "1\r\n\r\n > movie.sfv accepted...\r\n"
                                             " > processing SFV file... waiting 4 files...\r\n"
                                             "   on the fly CRC check: a.r00, file is GOOD...\r\n"
                                             "   on the fly CRC check: a.r01, file is BAD... renaming...\r\n"))
      << site.askReply("3");
  EXPECT_TRUE(site.inRelease("a.r00"));
  EXPECT_TRUE(site.inRelease("a.r01-bad"));
}

// bob's volume waits for the SFV, recorded as his, and bob deletes it (the server takes back its
// credits; the race keeps its line); carol uploads a bad one of that name. Her upload's line takes the
// place of his, so when the SFV comes her file is judged by her line (the server's CRC of her bytes)
// and she pays for it, never bob; the announce names her.
TEST(BrenvikSfv, AWaitingFileIsTheUploadOfItsOwnUploaderNotOfAnEarlierOneOfItsName) {
  for (bool serverCrc : {false, true}) {
    SCOPED_TRACE(serverCrc ? "with the server's CRC" : "our own check");
    MovieSite site;
    site.write("raiden/users.txt", site.read("raiden/users.txt") + "carol:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n");
    const auto put = [&](const std::string& file, const std::string& bytes, const std::string& user, const std::string& id) {
      site.write(kRelease + file, bytes);
      const std::string path = site.path(kRelease + file);
      site.run("Brenvik", {serverCrc ? testsite::raidenLineWithCrc(path, user, "Crew", id, testsite::crcText(bytes))
                                     : testsite::raidenLine(path, user, "Crew", id)});
    };
    put("a.r01", site.read("work/a.r01"), "bob", "1");
    std::filesystem::remove(site.path(kRelease + "a.r01-not_tested"));
    records::AclFileServerControl().forgetPath(site.path(kRelease + "a.r01-not_tested"));
    const std::string bad(MovieSite::kVolumeSize, 'x');
    put("a.r01", bad, "carol", "2");
    EXPECT_TRUE(startsWith(site.read(kRecord), "carol|a.r01|1048576|Crew|100|1:3")) << site.read(kRecord);
    EXPECT_FALSE(contains(site.read(kRecord), "bob")) << site.read(kRecord);

    put("movie.sfv", site.read("work/movie.sfv"), "alice", "3");
    EXPECT_TRUE(contains(site.askReply("3"), "CRC check: a.r01, file is BAD... renaming...")) << site.askReply("3");
    EXPECT_EQ(site.read(kRelease + "a.r01-bad"), bad);
    EXPECT_EQ(site.credits("bob"), "120.50");
    EXPECT_EQ(site.credits("carol"), "97.00");
    EXPECT_FALSE(contains(site.read(kRecord), "a.r01"));
    const std::string carolsLine = "a.r01" + B + " in " + B + "Some.Movie-GRP" + B + " Uploaded by " + B + "carol" + B;
    EXPECT_TRUE(contains(site.announced(), carolsLine + "/Crew\r\n")) << site.announced();
    EXPECT_FALSE(contains(site.announced(), "Uploaded by " + B + "bob" + B + "/Crew\r\n")) << site.announced();
  }
}

// A record an older version left: the line of an earlier upload of the name still stands beside the
// waiting file, whose own upload has none. No check of ours made that file wait: the SFV does not test
// it, and takes nothing from the user of that line.
TEST(BrenvikSfv, AWaitingFileWithoutALineOfItsOwnIsNotTestedAndCostsNobodyAnything) {
  MovieSite site;
  const std::string bad(MovieSite::kVolumeSize, 'x');
  site.write(kRelease + "a.r01-not_tested", bad);
  testsite::recordUploader(site, kRelease + "a.r01-not_tested", "alice", "Racers");
  const std::string bobsLine = "bob|a.r01|1048576|Crew|100|1:3|" + testsite::crcText(site.read("work/a.r01")) + "\r\n";
  site.write(kRecord, bobsLine);
  site.putWithServerCrc("movie.sfv", "3", testsite::crcText(site.read("work/movie.sfv")));
  EXPECT_FALSE(contains(site.askReply("3"), "a.r01, file is")) << site.askReply("3");
  EXPECT_EQ(site.read(kRelease + "a.r01-not_tested"), bad);
  EXPECT_FALSE(site.inRelease("a.r01-bad"));
  EXPECT_EQ(site.credits("bob"), "120.50");
  EXPECT_EQ(site.credits("alice"), "2500.00");
  EXPECT_EQ(site.read(kRecord), bobsLine);
  EXPECT_FALSE(contains(site.announced(), "Bad file detected")) << site.announced();
}

TEST(BrenvikSfv, LaterUploadsAreCheckedAgainstTheSfv) {
  MovieSite site;
  site.put("movie.sfv", "1");
  ASSERT_TRUE(site.inRelease("a.r00-missing"));

  struct Case {
    const char* name;
    std::string file;
    std::string bytes;      // empty: the prepared volume
    std::string serverCrc;  // empty: none sent, our own check decides
    std::string verdict;
    std::string left;
  };
  const std::string goodCrc = brenvik::lowerCase(testsite::crcText(site.read("work/a.r02")));
  const std::vector<Case> cases{
      {"our own check, good", "a.r00", "", "", " > CRC check... file is GOOD...\r\n", "a.r00"},
      {"our own check, bad", "a.r01", std::string(MovieSite::kVolumeSize, 'z'), "", " > CRC check... file is BAD... renaming...\r\n",
       "a.r01-bad"},
      {"the server's CRC, good", "a.r02", "", goodCrc, " > on the fly CRC check... file is GOOD...\r\n", "a.r02"},
      {"the server's CRC, bad although the bytes are right", "a.r03", "", "00000000",
       " > on the fly CRC check... file is BAD... renaming...\r\n", "a.r03-bad"},
  };
  int event = 10;
  std::string credits = "2500.00";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string eventId = std::to_string(++event);
    if (!c.bytes.empty()) site.write("work/" + c.file, c.bytes);
    if (c.serverCrc.empty()) {
      site.put(c.file, eventId);
    } else {
      site.putWithServerCrc(c.file, eventId, c.serverCrc);
    }
    EXPECT_TRUE(startsWith(site.askReply(eventId),
                           "1\r\n\r\n > " + c.file + " accepted...\r\n > movie.sfv loaded...\r\n" + c.verdict))
        << site.askReply(eventId);
    EXPECT_TRUE(site.inRelease(c.left));
    bool good = c.left == c.file;
    EXPECT_EQ(site.inRelease(c.file + "-missing"), !good);
    if (!good) {
      credits = credits == "2500.00" ? "2497.00" : "2494.00";
      EXPECT_TRUE(contains(site.announced(), "DemoSite -" + B + "ISO" + B + "- Bad file detected: " + B + " " + c.file + B +
                                                 " in " + B + "Some.Movie-GRP" + B + " Uploaded by " + B + "alice" + B +
                                                 "/Racers\r\n"));
    }
    EXPECT_EQ(site.credits("alice"), credits);
  }
}

TEST(BrenvikSfv, AnMp3ReleaseGetsItsPlaylistWhenTheSfvArrives) {
  testsite::BrenvikSite site;
  const std::string album = "ftp/mp3/Artist-Album-2026-GRP/";
  site.write("work/01-artist-song.mp3", "first");
  site.write("work/02-artist-song.mp3", "second");
  testsite::makeSfv(site.path(album + "00-artist-album.sfv"),
                    {site.path("work/01-artist-song.mp3"), site.path("work/02-artist-song.mp3")});
  site.upload(album + "00-artist-album.sfv", "1");
  EXPECT_EQ(site.read(album + "00-artist-album.m3u"), "01-artist-song.mp3\r\n02-artist-song.mp3\r\n");
  EXPECT_TRUE(startsWith(site.askReply("1"), "1\r\n\r\n > 00-artist-album.sfv accepted...\r\n"
                                             " > processing SFV file... waiting 2 files...\r\n"
                                             " > generating .m3u file...\r\n"))
      << site.askReply("1");
  EXPECT_TRUE(site.exists(album + "01-artist-song.mp3-missing"));
}

// The site's racers beyond alice and bob, each with 100.00 credits.
void addRacers(const MovieSite& site, const std::vector<std::string>& users) {
  std::string file = site.read("raiden/users.txt");
  for (const std::string& user : users) file += user + ":x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n";
  site.write("raiden/users.txt", file);
}

// An upload as the server takes it: the file under its name, its uploader's row in the folder's
// record, and its check.
void uploadAs(const MovieSite& site, const std::string& file, const std::string& bytes, const std::string& user,
              const std::string& eventId) {
  site.write(kRelease + file, bytes);
  testsite::recordUploader(site, kRelease + file, user, "Crew");
  site.upload(kRelease + file, eventId, user, "Crew");
}

// bob's v.r00 and carol's a.r01 are checked good and counted; frank puts 50,000 junk bytes beside
// them as "a.r01-not_tested", by an upload (his check runs) or by a rename on the server (no program
// runs). No check of the suite made that file wait: dave's next upload, the SFV sent again and hank's
// last volume leave it alone, carol keeps her file, line and dupe row, and the race completes.
TEST(BrenvikSfv, AFileNamedLikeAWaitingOneTakesNothingFromTheCountedFileOfItsName) {
  struct Case {
    const char* how;
    bool byUpload;
    bool deleteBadFiles;
    bool serverCrc;
  };
  const std::vector<Case> cases{{"uploaded", true, false, false},
                                {"uploaded, bad files deleted", true, true, false},
                                {"renamed", false, false, false},
                                {"renamed, the server's CRC", false, false, true},
                                {"renamed, bad files deleted", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MovieSite site;
    addRacers(site, {"carol", "dave", "frank", "hank"});
    site.setting("SCRIPT", "deleteBadFiles", c.deleteBadFiles ? "1" : "0");
    const auto volume = [&](const std::string& file, const std::string& user, const std::string& eventId) {
      const std::string bytes = site.read("work/" + file);
      site.write(kRelease + file, bytes);
      testsite::recordUploader(site, kRelease + file, user, "Crew");
      const std::string path = site.path(kRelease + file);
      site.run("Brenvik", {c.serverCrc ? testsite::raidenLineWithCrc(path, user, "Crew", eventId, testsite::crcText(bytes))
                                       : testsite::raidenLine(path, user, "Crew", eventId)});
    };
    volume("movie.sfv", "alice", "1");
    site.addDupeFileRow("a.r01", "carol");
    volume("a.r00", "bob", "2");
    volume("a.r01", "carol", "3");
    const std::string carolsLine = "carol|a.r01|1048576|Crew|100|1:3";
    ASSERT_TRUE(contains(site.read(kRecord), carolsLine)) << site.read(kRecord);

    const std::string junk(50000, 'j');
    if (c.byUpload) {
      uploadAs(site, "a.r01-not_tested", junk, "frank", "4");
    } else {
      site.write(kRelease + "a.r01-not_tested", junk);
      testsite::recordUploader(site, kRelease + "a.r01-not_tested", "frank", "Crew");
    }
    volume("a.r02", "dave", "5");
    volume("movie.sfv", "alice", "6");
    for (const char* event : {"4", "5", "6"}) {
      if (!site.exists("raiden/Output/ask-onFileUploaded." + std::string(event))) continue;
      EXPECT_FALSE(contains(site.askReply(event), "a.r01, file is")) << site.askReply(event);
    }
    EXPECT_EQ(site.read(kRelease + "a.r01"), site.read("work/a.r01"));
    EXPECT_EQ(site.read(kRelease + "a.r01-not_tested"), junk);
    EXPECT_FALSE(site.inRelease("a.r01-bad"));
    EXPECT_TRUE(contains(site.read(kRecord), carolsLine)) << site.read(kRecord);
    EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{"a.r01"});
    EXPECT_EQ(site.credits("carol"), "100.00");
    EXPECT_EQ(site.credits("frank"), "100.00");
    EXPECT_FALSE(contains(site.announced(), "Bad file detected")) << site.announced();

    volume("a.r03", "hank", "7");
    EXPECT_FALSE(site.exists(kRecord));
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "COMPLETE - [100.0%]"));
    EXPECT_EQ(testsite::tagFolders(site.path(kRelease), "DEMO"),
              std::vector<std::string>{"[DEMO] - ( 4.00MB - 4F - COMPLETE ) - [DEMO]"});
  }
}

// After the SFV and bob's a.r00, frank puts a .message saying COMPLETE into the release (by an upload,
// or by a rename on the server), once beside a folder he named like the complete tag. Only the race's
// own record tells a release complete: carol's, dave's and hank's volumes are counted, and the
// release completes with its own tag.
TEST(BrenvikSfv, AMessageSayingCompleteFreezesNoRace) {
  struct Case {
    const char* how;
    bool byUpload;
    bool tagFolder;
  };
  const std::vector<Case> cases{{"uploaded", true, false}, {"renamed", false, false}, {"beside a tag he made", false, true}};
  const std::string forged = " | Status  : COMPLETE - [100.0%] |\r\n";
  const std::string fakeTag = "[DEMO] - ( 4.00MB - 4F - COMPLETE ) - [DEMO]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MovieSite site;
    addRacers(site, {"carol", "dave", "frank", "hank"});
    uploadAs(site, "movie.sfv", site.read("work/movie.sfv"), "alice", "1");
    uploadAs(site, "a.r00", site.read("work/a.r00"), "bob", "2");
    if (c.tagFolder) {
      site.makeFolder(kRelease + fakeTag);
      testsite::recordUploader(site, kRelease + fakeTag, "frank", "Crew");
    }
    if (c.byUpload) {
      uploadAs(site, ".message", forged, "frank", "3");
    } else {
      site.write(kRelease + ".message", forged);
      testsite::recordUploader(site, kRelease + ".message", "frank", "Crew");
    }
    uploadAs(site, "a.r01", site.read("work/a.r01"), "carol", "4");
    uploadAs(site, "a.r02", site.read("work/a.r02"), "dave", "5");
    uploadAs(site, "a.r03", site.read("work/a.r03"), "hank", "6");
    for (const char* event : {"4", "5", "6"}) {
      EXPECT_FALSE(contains(site.askReply(event), "Release already complete")) << site.askReply(event);
    }
    EXPECT_FALSE(site.exists(kRecord));
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "COMPLETE - [100.0%]"));
    EXPECT_TRUE(site.inRelease("[DEMO] - ( 4.00MB - 4F - COMPLETE ) - [DEMO]"));
    // Complete now by the race's own record: a later upload is not raced.
    uploadAs(site, "a.r04", "late", "carol", "7");
    EXPECT_TRUE(contains(site.askReply("7"), "Release already complete... skipping race...")) << site.askReply("7");
  }
}

// The release at the end of a race, as the tests compare it: its files, the record, the tags, the
// racers' credits, the dupe rows and whether bob's volume was said bad.
std::string releaseState(const MovieSite& site) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(site.path(kRelease))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string state;
  for (const std::string& name : names) state += name + "\n";
  state += "record:\n" + site.read(kRecord);
  for (const char* user : {"alice", "bob", "carol", "dave", "hank"}) state += std::string(user) + " " + site.credits(user) + "\n";
  for (const std::string& name : site.dupeFileNames()) state += "dupe " + name + "\n";
  state += contains(site.announced(), " Bad file detected: " + B + " a.r01" + B + " in " + B + "Some.Movie-GRP" + B +
                                          " Uploaded by " + B + "bob" + B + "/Crew\r\n")
               ? "bob's a.r01 said bad\n"
               : "";
  return state;
}

// The server writes an upload under its own name while it arrives: another upload's check may find the
// SFV cut anywhere. carol's good a.r00 and bob's bad a.r01 wait; the SFV stands cut when dave's a.r02
// is checked, then whole, and its own check runs; then hank's a.r03. Until its own check has begun the
// SFV is one that has not come: dave's volume waits with the others, the SFV's check tests all three,
// and the release ends as the race whose SFV came whole leaves it, bob's volume found bad and charged.
TEST(BrenvikSfv, AnSfvStillArrivingIsNotReadByAnotherUploadsCheck) {
  const auto race = [](const std::function<std::string(const std::string&)>& cut) {
    MovieSite site;
    addRacers(site, {"carol", "dave", "hank"});
    site.addDupeFileRow("a.r01", "bob");
    const std::string sfv = site.read("work/movie.sfv");
    uploadAs(site, "a.r00", site.read("work/a.r00"), "carol", "1");
    uploadAs(site, "a.r01", std::string(MovieSite::kVolumeSize, 'x'), "bob", "2");
    const std::string part = cut(sfv);
    if (part != sfv) {
      const std::string messageBefore = site.read(kRelease + ".message");
      testsite::ArrivingUpload arriving(site.path(kRelease + "movie.sfv"), part);
      uploadAs(site, "a.r02", site.read("work/a.r02"), "dave", "3");
      EXPECT_TRUE(contains(site.askReply("3"), " > CRC check skipped (no SFV)... renaming file...")) << site.askReply("3");
      // Its .message says nothing of a missing SFV while one stands.
      EXPECT_EQ(site.read(kRelease + ".message"), messageBefore);
      arriving.arrive(sfv.substr(part.size()));
      uploadAs(site, "movie.sfv", sfv, "alice", "4");
    } else {
      uploadAs(site, "movie.sfv", sfv, "alice", "4");
      uploadAs(site, "a.r02", site.read("work/a.r02"), "dave", "3");
    }
    EXPECT_TRUE(contains(site.askReply("4"), "CRC check: a.r01, file is BAD... renaming...")) << site.askReply("4");
    uploadAs(site, "a.r03", site.read("work/a.r03"), "hank", "5");
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "3/4 files present")) << site.read(kRelease + ".message");
    return releaseState(site);
  };
  const std::string whole = race([](const std::string& sfv) { return sfv; });
  EXPECT_TRUE(contains(whole, "a.r01-bad\n")) << whole;
  EXPECT_TRUE(contains(whole, "bob 117.50\n")) << whole;
  EXPECT_TRUE(contains(whole, "bob's a.r01 said bad\n")) << whole;

  const auto lineOf = [](const std::string& sfv, const std::string& entry) {
    const std::size_t at = sfv.find("\n" + entry + " ");
    return at == std::string::npos ? sfv.size() : at + 1;
  };
  struct Cut {
    const char* where;
    std::function<std::size_t(const std::string&)> at;
  };
  const std::vector<Cut> cuts{
      {"its comment lines only", [&](const std::string& sfv) { return lineOf(sfv, "a.r00"); }},
      {"just before bob's line", [&](const std::string& sfv) { return lineOf(sfv, "a.r01"); }},
      {"inside bob's CRC", [&](const std::string& sfv) { return lineOf(sfv, "a.r01") + std::string("a.r01 ").size() + 4; }},
      {"inside carol's CRC", [&](const std::string& sfv) { return lineOf(sfv, "a.r00") + std::string("a.r00 ").size() + 4; }},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.where);
    EXPECT_EQ(race([&](const std::string& sfv) {
                const std::size_t at = cut.at(sfv);
                EXPECT_LT(at, sfv.size());
                return sfv.substr(0, at);
              }),
              whole);
  }
}


// An SFV sent again is another upload, which may be cut anywhere while it arrives. dave's volume,
// checked while the new SFV stands cut before his line, waits, and the new SFV's own check tests it;
// the placeholder the first SFV made for it goes.
TEST(BrenvikSfv, AnSfvSentAgainCountsOnlyOnceItHasCome) {
  MovieSite site;
  addRacers(site, {"carol", "dave"});
  const std::string sfv = site.read("work/movie.sfv");
  uploadAs(site, "movie.sfv", sfv, "alice", "1");
  uploadAs(site, "a.r00", site.read("work/a.r00"), "carol", "2");
  ASSERT_TRUE(contains(site.askReply("2"), "file is GOOD")) << site.askReply("2");

  ASSERT_TRUE(site.inRelease("a.r02-missing"));
  const std::string part = sfv.substr(0, sfv.find("\na.r02 ") + 1);
  testsite::ArrivingUpload arriving(site.path(kRelease + "movie.sfv"), part);
  uploadAs(site, "a.r02", site.read("work/a.r02"), "dave", "3");
  EXPECT_TRUE(contains(site.askReply("3"), " > CRC check skipped (no SFV)... renaming file...")) << site.askReply("3");
  EXPECT_TRUE(site.inRelease("a.r02-not_tested"));
  EXPECT_FALSE(contains(site.read(kRelease + ".message"), "Missing: [SFV file]")) << site.read(kRelease + ".message");

  arriving.arrive(sfv.substr(part.size()));
  uploadAs(site, "movie.sfv", sfv, "alice", "4");
  EXPECT_TRUE(contains(site.askReply("4"), "   CRC check: a.r02, file is GOOD...")) << site.askReply("4");
  EXPECT_EQ(site.read(kRelease + "a.r02"), site.read("work/a.r02"));
  EXPECT_TRUE(contains(site.read(kRecord), "dave|a.r02|1048576|Crew|100|1:3\r\n")) << site.read(kRecord);
  EXPECT_TRUE(contains(site.read(kRelease + ".message"), "2/4 files present")) << site.read(kRelease + ".message");
  EXPECT_FALSE(site.inRelease("a.r02-missing"));
  EXPECT_TRUE(site.inRelease("a.r03-missing"));
}

}  // namespace

namespace {

// A file renamed on the server, its row going with it, as a user's RNFR and RNTO leave it.
void renameOnServer(const MovieSite& site, const std::string& from, const std::string& to) {
  std::filesystem::rename(site.path(kRelease + from), site.path(kRelease + to));
  records::AclFileServerControl().movePath(site.path(kRelease + from), site.path(kRelease + to));
}

// frank puts "a.r01-not_tested" into the release before its SFV: a folder (the new-dir hook allows
// it), or his own waiting a.r09 renamed on the server. No check of the suite made anything wait by that
// name: bob's a.r01 then finds no room to wait, as an upload whose name is too long for the suffix, and
// goes with its credits; nobody's line stands for a.r01 but that of the volume carol sends after the
// SFV, and the race completes only with the last real volume. frank's entry stays as he made it.
TEST(BrenvikSfv, ANamePlacedAsAWaitingOneIsNoWaitingFileOfThatName) {
  struct Case {
    const char* what;
    bool folder;
  };
  for (const Case& c : {Case{"a folder", true}, Case{"his own waiting file renamed", false}}) {
    SCOPED_TRACE(c.what);
    MovieSite site;
    addRacers(site, {"carol", "dave", "frank", "hank"});
    const std::string junk(MovieSite::kVolumeSize, 'j');
    if (c.folder) {
      site.makeFolder(kRelease + "a.r01-not_tested");
      testsite::recordUploader(site, kRelease + "a.r01-not_tested", "frank", "Crew");
    } else {
      uploadAs(site, "a.r09", junk, "frank", "1");
      ASSERT_TRUE(site.inRelease("a.r09-not_tested"));
      renameOnServer(site, "a.r09-not_tested", "a.r01-not_tested");
    }
    uploadAs(site, "a.r01", site.read("work/a.r01"), "bob", "2");
    EXPECT_TRUE(startsWith(site.askReply("2"), "1\r\n\r\n > a.r01 accepted...\r\n"
                                               " > CRC check skipped (no SFV)... file could not be renamed... deleting...\r\n"))
        << site.askReply("2");
    EXPECT_FALSE(site.inRelease("a.r01"));
    EXPECT_EQ(site.credits("bob"), "117.50");
    EXPECT_FALSE(contains(site.read(kRecord), "|a.r01|")) << site.read(kRecord);

    uploadAs(site, "movie.sfv", site.read("work/movie.sfv"), "alice", "3");
    EXPECT_TRUE(site.inRelease("a.r01-missing"));
    uploadAs(site, "a.r01", site.read("work/a.r01"), "carol", "4");
    uploadAs(site, "a.r00", site.read("work/a.r00"), "dave", "5");
    uploadAs(site, "a.r02", site.read("work/a.r02"), "hank", "6");
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "3/4 files present")) << site.read(kRelease + ".message");
    EXPECT_TRUE(contains(site.read(kRecord), "carol|a.r01|1048576|Crew|100|1:3\r\n")) << site.read(kRecord);
    EXPECT_FALSE(contains(site.read(kRecord), "bob|a.r01")) << site.read(kRecord);

    uploadAs(site, "a.r03", site.read("work/a.r03"), "bob", "7");
    EXPECT_TRUE(contains(site.read(kRelease + ".message"), "COMPLETE - [100.0%]"));
    EXPECT_EQ(testsite::tagFolders(site.path(kRelease), "DEMO"),
              std::vector<std::string>{"[DEMO] - ( 4.00MB - 4F - COMPLETE ) - [DEMO]"});
    EXPECT_EQ(site.read(kRelease + "a.r01"), site.read("work/a.r01"));
    if (c.folder) {
      EXPECT_TRUE(std::filesystem::is_directory(site.path(kRelease + "a.r01-not_tested")));
    } else {
      EXPECT_EQ(site.read(kRelease + "a.r01-not_tested"), junk);
    }
    EXPECT_EQ(site.credits("frank"), "100.00");
  }
}

// bob's a.r01 waits for the SFV, and bob renames it back to a.r01 on the server before the SFV comes.
// No test has vouched for it: the SFV's check tests it as the waiting file it was. A bad one goes
// ("-bad" or deleted) and bob pays for it once, its line and dupe row go and the entry is missing; a
// good one stays and counts. The SFV sent again tests nothing more.
TEST(BrenvikSfv, AWaitingFileRenamedBackBeforeItsSfvIsStillTested) {
  struct Case {
    const char* what;
    bool good;
    bool deleteBadFiles;
    bool serverCrc;
  };
  const std::vector<Case> cases{{"bad", false, false, false},
                                {"bad, bad files deleted", false, true, false},
                                {"bad, the server's CRC", false, false, true},
                                {"good", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieSite site;
    addRacers(site, {"carol"});
    site.setting("SCRIPT", "deleteBadFiles", c.deleteBadFiles ? "1" : "0");
    site.addDupeFileRow("a.r01", "bob");
    const auto volume = [&](const std::string& file, const std::string& bytes, const std::string& user,
                            const std::string& eventId) {
      site.write(kRelease + file, bytes);
      testsite::recordUploader(site, kRelease + file, user, "Crew");
      const std::string path = site.path(kRelease + file);
      site.run("Brenvik", {c.serverCrc ? testsite::raidenLineWithCrc(path, user, "Crew", eventId, testsite::crcText(bytes))
                                       : testsite::raidenLine(path, user, "Crew", eventId)});
    };
    const std::string bytes = c.good ? site.read("work/a.r01") : std::string(MovieSite::kVolumeSize, 'x');
    volume("a.r00", site.read("work/a.r00"), "carol", "1");
    volume("a.r01", bytes, "bob", "2");
    ASSERT_TRUE(site.inRelease("a.r01-not_tested"));
    renameOnServer(site, "a.r01-not_tested", "a.r01");

    volume("movie.sfv", site.read("work/movie.sfv"), "alice", "3");
    const std::string check = std::string(c.serverCrc ? "   on the fly CRC check: " : "   CRC check: ") + "a.r01, file is ";
    const std::string verdict = c.good ? "GOOD..." : c.deleteBadFiles ? "BAD... deleting..." : "BAD... renaming...";
    EXPECT_TRUE(contains(site.askReply("3"), check + verdict + "\r\n")) << site.askReply("3");
    EXPECT_TRUE(contains(site.read(kRecord), "carol|a.r00|1048576|Crew|100|1:3")) << site.read(kRecord);
    const std::string announcedBad = " Bad file detected: " + B + " a.r01" + B + " in " + B + "Some.Movie-GRP" + B +
                                     " Uploaded by " + B + "bob" + B + "/Crew\r\n";
    if (c.good) {
      EXPECT_EQ(site.read(kRelease + "a.r01"), bytes);
      EXPECT_EQ(testsite::recordOwner(site, kRelease + "a.r01"), "bob/Crew");
      EXPECT_FALSE(site.inRelease("a.r01-missing"));
      EXPECT_TRUE(contains(site.read(kRecord), "bob|a.r01|1048576|Crew|100|1:3")) << site.read(kRecord);
      EXPECT_TRUE(contains(site.read(kRelease + ".message"), "2/4 files present")) << site.read(kRelease + ".message");
      EXPECT_EQ(site.credits("bob"), "120.50");
    } else {
      EXPECT_FALSE(site.inRelease("a.r01"));
      EXPECT_FALSE(site.inRelease("a.r01-not_tested"));
      EXPECT_EQ(site.inRelease("a.r01-bad"), !c.deleteBadFiles);
      if (!c.deleteBadFiles) {
        EXPECT_EQ(site.read(kRelease + "a.r01-bad"), bytes);
        EXPECT_EQ(testsite::recordOwner(site, kRelease + "a.r01-bad"), "bob/Crew");
      }
      EXPECT_TRUE(site.inRelease("a.r01-missing"));
      EXPECT_FALSE(contains(site.read(kRecord), "a.r01")) << site.read(kRecord);
      EXPECT_TRUE(contains(site.read(kRelease + ".message"), "1/4 files present")) << site.read(kRelease + ".message");
      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{});
      EXPECT_TRUE(contains(site.announced(), announcedBad)) << site.announced();
    }
    EXPECT_EQ(site.credits("carol"), "100.00");

    volume("movie.sfv", site.read("work/movie.sfv"), "alice", "4");
    EXPECT_FALSE(contains(site.askReply("4"), "a.r01, file is")) << site.askReply("4");
    EXPECT_EQ(site.credits("bob"), c.good ? "120.50" : "117.50");
  }
}

}  // namespace
