// ZIPCHK, ZIPLIST, NFO and RECHECK run by the real Tolmar on archives made by Info-ZIP's zip; RECHECK
// starts the real Brenvik on a file of a race that Brenvik itself runs.
#include "platform/text_helpers.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/race_files.h"
#include "tests/support/sfv_files.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

const std::string kRelease = "ftp/apps/Demo.App.v1.0-GRP";

SiteCaller inRelease(const TolmarSite& site) {
  SiteCaller caller;
  caller.currentDir = site.path(kRelease);
  return caller;
}

// A CRC as the listing shows it: upper-case hexadecimal without leading zeros.
std::string listedCrc(const std::string& bytes) {
  std::string crc = testsite::crcText(bytes);
  auto first = crc.find_first_not_of('0');
  return first == std::string::npos ? "0" : crc.substr(first);
}

// The archive with one byte of its first entry's packed data changed: its CRC-32 no longer holds.
std::string damagedArchive(std::string bytes) {
  auto byteAt = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(at))); };
  std::size_t data = 30 + (byteAt(26) | byteAt(27) << 8) + (byteAt(28) | byteAt(29) << 8);
  bytes.at(data + 2) ^= 0x55;
  return bytes;
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// One row of `unzip -v` for a name: its length and compressed size, as Info-ZIP itself reads them.
struct UnzipRow {
  std::string length, size;
};
UnzipRow unzipRow(const std::string& archive, const std::string& name) {
  auto run = testsite::runToolOutput({"unzip", "-v", archive});
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() == 8 && words[7] == name) return {words[0], words[2]};
  }
  throw std::runtime_error("no row for " + name);
}

TEST(TolmarZipCommands, ZipchkAnswersGoodAndBad) {
  TolmarSite site;
  site.write("work/readme.txt", std::string(3000, 'r'));
  testsite::makeZip(site.path(kRelease + "/demo.zip"), {site.path("work/readme.txt")});
  site.write(kRelease + "/broken.ZIP", damagedArchive(site.read(kRelease + "/demo.zip")));

  EXPECT_EQ(site.siteCommand("ZIPCHK demo.zip", inRelease(site)), " File demo.zip is GOOD.\r\n");
  EXPECT_EQ(site.siteCommand("zipchk broken.ZIP demo.zip", inRelease(site)), " File broken.ZIP is BAD.\r\n");
  EXPECT_EQ(site.siteCommand("ZIPCHK", inRelease(site)), " Syntax:  SITE ZIPCHK <filename>");
  EXPECT_EQ(site.siteCommand("ZIPCHK ../../../" + kRelease + "/demo.zip", inRelease(site)),
            " '../../../" + kRelease + "/demo.zip' do not exist in this dir.\r\n");
}

TEST(TolmarZipCommands, ZiplistShowsTheTableAndFooter) {
  TolmarSite site;
  const std::string notes(4000, 'n');  // packs well
  const std::string data = "stored as it is";
  site.write("work/notes.txt", notes);
  site.write("work/data.bin", data);
  std::string archive = site.path(kRelease + "/demo.zip");
  testsite::makeZip(archive, {site.path("work/notes.txt")});
  ASSERT_EQ(testsite::runTool({"zip", "-q", "-0", "-j", archive, site.path("work/data.bin")}), 0);

  UnzipRow packed = unzipRow(archive, "notes.txt");
  ASSERT_EQ(packed.length, "4000");
  long long size = std::stoll(packed.size);
  std::string ratio = std::to_string((4000 - size) * 100 / 4000);
  std::string sumRatio = std::to_string((4000 + 15 - size - 15) * 100 / 4015);
  EXPECT_EQ(site.siteCommand("ZIPLIST demo.zip", inRelease(site)),
            " Listing of demo.zip\r\n\r\n"
            "  Length     Size    Ratio   CRC-32   Name\r\n"
            " --------  --------  -----  --------  ----\r\n"
            "     4000  " + padded(packed.size, 8) + "  " + padded(ratio, 3) + "%   " + listedCrc(notes) +
                "  notes.txt \r\n"
            "       15        15    0%   " + listedCrc(data) + "  data.bin \r\n"
            " --------  --------  -----            -------\r\n"
            "     4015  " + padded(std::to_string(size + 15), 8) + "  " + padded(sumRatio, 3) +
                "%             2 files\r\n\r\n"
            " (end of 'demo.zip')\r\n");

  site.write(kRelease + "/broken.zip", damagedArchive(site.read(kRelease + "/demo.zip")));
  EXPECT_EQ(site.siteCommand("ZIPLIST broken.zip", inRelease(site)), " File broken.zip is BAD, cannot list files.\r\n");
  EXPECT_EQ(site.siteCommand("ZIPLIST readme", inRelease(site)), " 'readme' is not a zip file.\r\n");
  EXPECT_EQ(site.siteCommand("ZIPLIST gone.zip", inRelease(site)), " 'gone.zip' do not exist in this dir.\r\n");
}

TEST(TolmarNfoViewer, ShowsTheArchivesNfosAndLeavesItsWorkFolderEmpty) {
  TolmarSite site;
  site.write("work/Group.Nfo", "  DEMO GROUP\r\n  Release Date : 2026-12-14\r\n");
  site.write("work/info.nfo", "Genre....... tools\r\n");
  site.write("work/plain.NFO", "nothing that marks a release\r\n");
  site.write("work/readme.txt", "Release Date: not an NFO\r\n");
  testsite::makeZip(site.path(kRelease + "/demo.zip"), {site.path("work/Group.Nfo"), site.path("work/info.nfo"),
                                                        site.path("work/plain.NFO"), site.path("work/readme.txt")});
  testsite::makeZip(site.path(kRelease + "/none.zip"), {site.path("work/readme.txt")});

  EXPECT_EQ(site.siteCommand("NFO demo.zip", inRelease(site)),
            " NFO(s) of demo.zip\r\n"
            "  DEMO GROUP\r\n  Release Date : 2026-12-14\r\n\r\n"
            "Genre....... tools\r\n\r\n"
            "(end of 'demo.zip')\r\n");
  EXPECT_EQ(site.lastRun().err, "");
  EXPECT_TRUE(std::filesystem::is_empty(site.path("bin/temp")));

  EXPECT_EQ(site.siteCommand("NFO none.zip", inRelease(site)), " NFO(s) of none.zip\r\n(end of 'none.zip')\r\n");
  EXPECT_EQ(site.siteCommand("NFO", inRelease(site)), " Syntax:  SITE NFO <filename>\r\n");
  site.write(kRelease + "/broken.zip", damagedArchive(site.read(kRelease + "/demo.zip")));
  EXPECT_EQ(site.siteCommand("NFO broken.zip", inRelease(site)), " File broken.zip is BAD, cannot read nfo.\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(site.path("bin/temp")));
}

// Tolmar and Brenvik side by side in bin/, Brenvik's work folder `checkFolder` (bin/check/ unless
// given: RECHECK finds the race's upload record where Brenvik.ini says) and a two-volume race in the
// APPS section.
class RecheckSite : public TolmarSite {
 public:
  explicit RecheckSite(const std::string& checkFolder = "bin/check/") {
    installProgram("Brenvik");
    for (const char* folder : {"script", "bin/check", "ftp/iso"}) makeFolder(folder);
    makeFolder(checkFolder);
    std::string ini = platform::replaceAll(testsite::exampleFile("Brenvik.ini.in"), "@SITE@", root());
    ini = platform::replaceAll(ini, "tempCheck=" + root() + "check/", "tempCheck=" + root() + checkFolder);
    ini = platform::replaceAll(ini, "AllowSiteNFO=1", "AllowSiteNFO=0");
    testsite::writeSampleIni(*this, "bin/Brenvik.ini", ini);
    write("work/file_id.diz", "Demo App v1.0\r\n(01/02)\r\n");
    for (const char* volume : {"1", "2"}) {
      write(std::string("work/payload") + volume + ".bin", std::string(2000, volume[0]));
      testsite::makeZip(path(std::string("work/demo") + volume + ".zip"),
                        {path("work/file_id.diz"), path(std::string("work/payload") + volume + ".bin")});
    }
  }
  // Puts a volume into the release as the server does and runs Brenvik's upload check on it.
  void upload(const std::string& name, const std::string& eventId) {
    write(kRelease + "/" + name, read("work/" + name));
    run("Brenvik", {testsite::raidenLine(path(kRelease + "/" + name), "bob", "Couriers", eventId)});
  }
};

TEST(TolmarRecheck, RunsBrenvikOnAFileOfARunningRace) {
  RecheckSite site;
  site.upload("demo1.zip", "1");
  ASSERT_TRUE(site.exists("bin/check/Demo.App.v1.0-GRP.crc")) << "the race runs";

  // Brenvik's own answer: the recheck line, its archive test, and the race it brought up to date.
  std::string reply = site.siteCommand("RECHECK demo1.zip", inRelease(site));
  EXPECT_EQ(reply.rfind(" > re-processing file...\r\n > demo1.zip accepted...\r\n > CRC check... file is GOOD...\r\n", 0), 0u)
      << testsite::readable(reply) << site.lastRun().err;
  EXPECT_NE(reply.find("|  1 bob "), std::string::npos) << testsite::readable(reply);
  EXPECT_NE(reply.find("[ 1/2 ]"), std::string::npos) << testsite::readable(reply);
  EXPECT_TRUE(site.exists("bin/check/Demo.App.v1.0-GRP.crc")) << "one volume of two: still racing";

  // A name typed in another letter case reaches Brenvik as the disk spells it.
  reply = site.siteCommand("RECHECK DEMO1.Zip", inRelease(site));
  EXPECT_EQ(reply.rfind(" > re-processing file...\r\n > demo1.zip accepted...\r\n", 0), 0u) << testsite::readable(reply);

  EXPECT_EQ(site.siteCommand("RECHECK missing.zip", inRelease(site)), " No such file.");
  EXPECT_EQ(site.siteCommand("RECHECK", inRelease(site)), "  Syntax:  SITE RECHECK <file>\r\n");
}

TEST(TolmarRecheck, FindsTheRecordInTheCheckFolderOfBrenvikIni) {
  // Brenvik's work folder is not BrenvikPath's check/: the race runs all the same.
  RecheckSite site("check/");
  site.upload("demo1.zip", "1");
  ASSERT_TRUE(site.exists("check/Demo.App.v1.0-GRP.crc")) << "the race runs";
  ASSERT_FALSE(site.exists("bin/check/Demo.App.v1.0-GRP.crc"));

  std::string reply = site.siteCommand("RECHECK demo1.zip", inRelease(site));
  const std::string checked = " > re-processing file...\r\n > demo1.zip accepted...\r\n > CRC check... file is GOOD...\r\n";
  EXPECT_EQ(reply.rfind(checked, 0), 0u) << testsite::readable(reply) << site.lastRun().err;
  EXPECT_NE(reply.find("[ 1/2 ]"), std::string::npos) << testsite::readable(reply);

  // A record left in BrenvikPath's check/ is not the race's: once the race is over, it is refused.
  site.write("bin/check/Demo.App.v1.0-GRP.crc", site.read("check/Demo.App.v1.0-GRP.crc"));
  site.upload("demo2.zip", "2");
  ASSERT_FALSE(site.exists("check/Demo.App.v1.0-GRP.crc")) << "the race is over";
  EXPECT_EQ(site.siteCommand("RECHECK demo1.zip", inRelease(site)), " Recheck of a completed release denied.");
}

// A full disk kept every line out of the record, which Brenvik then leaves empty: the race has begun,
// so RECHECK checks the file once space is back and the race counts it.
TEST(TolmarRecheck, AnEmptyRecordIsARaceThatHasBegun) {
  RecheckSite site;
  site.write(kRelease + "/demo1.zip", site.read("work/demo1.zip"));
  testsite::recordUploader(site, kRelease + "/demo1.zip", "bob", "Couriers");
  site.write("bin/check/Demo.App.v1.0-GRP.crc", "");

  std::string reply = site.siteCommand("RECHECK demo1.zip", inRelease(site));
  EXPECT_EQ(reply.rfind(" > re-processing file...\r\n > demo1.zip accepted...\r\n", 0), 0u)
      << testsite::readable(reply) << site.lastRun().err;
  EXPECT_NE(reply.find("|  1 bob "), std::string::npos) << testsite::readable(reply);
  EXPECT_NE(reply.find("[ 1/2 ]"), std::string::npos) << testsite::readable(reply);
}

// On a full disk Brenvik can write no answer for the RECHECK: what it could not write reaches the
// operator on stderr, with the reply file's path and the reason, as after any upload check.
TEST(TolmarRecheck, WhatAFullDiskKeptOutIsSaidOnStderr) {
  testsite::SmallFileSystem disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  RecheckSite site;
  site.upload("demo1.zip", "1");
  // The server's Output folder lies on the small disk, and that disk is full.
  std::filesystem::remove_all(site.path("raiden/Output"));
  std::filesystem::create_directory_symlink(disk.root(), site.path("raiden/Output"));
  disk.fill();

  EXPECT_EQ(site.siteCommand("RECHECK demo1.zip", inRelease(site)), "");
  EXPECT_NE(site.lastRun().err.find("Brenvik: the reply file " + site.path("raiden/Output/site-RECHECK.4711") +
                                    " cannot be written (No space left on device)"),
            std::string::npos)
      << site.lastRun().err;
  disk.makeRoom();
}

TEST(TolmarRecheck, ACompletedReleaseIsRefusedUnlessRecheckAfterCompleteIsOn) {
  RecheckSite site;
  site.upload("demo1.zip", "1");
  site.upload("demo2.zip", "2");
  ASSERT_FALSE(site.exists("bin/check/Demo.App.v1.0-GRP.crc")) << "the race is over";

  EXPECT_EQ(site.siteCommand("RECHECK demo1.zip", inRelease(site)), " Recheck of a completed release denied.");

  site.setting("RECHECK", "recheckAfterComplete", "1");
  std::string reply = site.siteCommand("RECHECK demo1.zip", inRelease(site));
  EXPECT_EQ(reply.rfind(" > re-processing file...", 0), 0u) << reply << site.lastRun().err;
}

}  // namespace
