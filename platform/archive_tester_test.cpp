/*
 * Packs two files with the zip tool and runs ZipArchiveTester on sound archives and on copies
 * damaged one way each: a flipped byte, a cut, a password, text, an empty file, a folder.
 * entryData walks the local file headers to find each entry's packed data, so the damage lands
 * inside the data and not in a header. A bad archive must give a result that is neither good nor
 * 526.
 */
#include "platform/archive_tester.h"
#include "tests/support/temporary_folder.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// A folder with two files packed by Info-ZIP zip; each case damages a copy of the archive its own way.
class ZipArchiveTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    // About 2000 lines of text make first.nfo large enough that the middle of its packed data lies
    // well away from any header.
    for (int line = 0; line < 2000; ++line) text += "line " + std::to_string(line * 7919 % 1000) + " of the release\n";
    write("first.nfo", text);
    write("second.diz", "SECOND ENTRY CONTENT, THE ONE THE TEST DAMAGES\n");
  }

  std::string path(const std::string& name) const { return folder_.path(name); }
  void write(const std::string& name, const std::string& bytes) const { folder_.write(name, bytes); }
  std::string read(const std::string& name) const { return folder_.read(name); }

  // Packs the files with zip; `options` such as "-0" (store) go before the archive name.
  std::string pack(const std::string& archive, const std::vector<std::string>& options,
                   const std::vector<std::string>& files) const {
    // "-j" drops folder paths, so the entries are named first.nfo and second.diz; "-X" leaves out
    // extra file attributes.
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-j", "-X"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path(archive));
    for (const std::string& file : files) argv.push_back(path(file));
    platform::ProcessOutcome outcome =
        platform::runAndWait(argv, std::chrono::milliseconds(10), std::chrono::milliseconds(20000));
    // A failed start or a nonzero exit fails the test, but the path is returned all the same.
    EXPECT_TRUE(outcome.started && outcome.exitCode == 0) << "zip failed for " << archive;
    return path(archive);
  }

  testsite::TemporaryFolder folder_{"archive-test"};
};

// Reads `width` bytes at `at` as a little-endian number, taking the highest byte first: the bytes
// 50 4B 03 04 give 0x04034b50.
std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int index = width - 1; index >= 0; --index) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(index)));
  }
  return value;
}

// Where the packed data of entry `entry` begins and how long it is, from the local headers.
std::pair<std::size_t, std::size_t> entryData(const std::string& archive, int entry) {
  std::size_t header = 0;
  for (int index = 0;; ++index) {
    // 0x04034b50 is the ZIP local file header signature; a mismatch means the walk has left the
    // entries.
    EXPECT_EQ(little(archive, header, 4), 0x04034b50U) << "no local header at " << header;
    // Offsets from the ZIP local header: packed size at 18, name length at 26, extra length at 28,
    // after a fixed part of 30 bytes. The walk relies on the packed size being stored in the local
    // header.
    std::size_t packedSize = little(archive, header + 18, 4);
    std::size_t data = header + 30 + little(archive, header + 26, 2) + little(archive, header + 28, 2);
    if (index == entry) return {data, packedSize};
    // The next local header follows this entry's packed data directly.
    header = data + packedSize;
  }
}

void flipByteOfEntry(std::string& archive, int entry) {
  auto [data, packedSize] = entryData(archive, entry);
  ASSERT_GT(packedSize, 0U);
  // XOR with a nonzero mask always changes the byte, and the middle of the packed data keeps both
  // headers readable.
  archive[data + packedSize / 2] = static_cast<char>(archive[data + packedSize / 2] ^ 0x5A);
}

TEST_F(ZipArchiveTesterTest, VerdictForEachKindOfArchive) {
  struct Case {
    std::string name;
    std::function<std::string()> make;  // returns the path to test
    bool good;
  };
  std::vector<Case> cases{
      {"deflated archive", [&] { return pack("deflated.zip", {}, {"first.nfo", "second.diz"}); }, true},
      {"stored archive", [&] { return pack("stored.zip", {"-0"}, {"first.nfo", "second.diz"}); }, true},
      {"archive emptied by zip -d",
       [&] {
         std::string archive = pack("emptied.zip", {}, {"second.diz"});
         platform::runAndWait({"/usr/bin/zip", "-q", "-d", archive, "second.diz"}, std::chrono::milliseconds(10),
                              std::chrono::milliseconds(20000));
         // An archive without entries is only its 22-byte end record, and it still counts as good.
         EXPECT_EQ(read("emptied.zip").size(), 22U) << "expected an archive of its end record only";
         return archive;
       },
       true},
      {"one byte of deflated data flipped",
       [&] {
         pack("flipped.zip", {}, {"first.nfo", "second.diz"});
         std::string bytes = read("flipped.zip");
         flipByteOfEntry(bytes, 0);
         write("flipped.zip", bytes);
         return path("flipped.zip");
       },
       false},
      {"one byte of the last stored entry flipped (only its CRC-32 shows it)",
       [&] {
         pack("flipped-last.zip", {"-0"}, {"first.nfo", "second.diz"});
         std::string bytes = read("flipped-last.zip");
         // Stored data is kept as it is, so nothing but the CRC-32 check can find the changed byte
         // in the last entry.
         flipByteOfEntry(bytes, 1);
         write("flipped-last.zip", bytes);
         return path("flipped-last.zip");
       },
       false},
      {"truncated archive",
       [&] {
         pack("cut.zip", {}, {"first.nfo", "second.diz"});
         std::string bytes = read("cut.zip");
         write("cut.zip", bytes.substr(0, bytes.size() / 2));
         return path("cut.zip");
       },
       false},
      {"archive cut by its last bytes only",
       [&] {
         pack("cut-end.zip", {}, {"first.nfo", "second.diz"});
         std::string bytes = read("cut-end.zip");
         // Cutting the last 5 bytes clips the end record, which is where the directory is found
         // from.
         write("cut-end.zip", bytes.substr(0, bytes.size() - 5));
         return path("cut-end.zip");
       },
       false},
      {"password-protected archive, which cannot be checked",
       [&] { return pack("locked.zip", {"-P", "secret"}, {"first.nfo", "second.diz"}); }, false},
      {"missing file", [&] { return path("missing.zip"); }, false},
      {"text file named .zip",
       [&] {
         write("text.zip", "This is not an archive at all.\r\n");
         return path("text.zip");
       },
       false},
      {"empty file",
       [&] {
         write("empty.zip", "");
         return path("empty.zip");
       },
       false},
      {"folder", [&] { return folder_.root(); }, false},
  };
  platform::ZipArchiveTester tester;
  for (const Case& testCase : cases) {
    int result = tester.test(testCase.make());
    if (testCase.good) {
      EXPECT_EQ(result, platform::kArchiveGood) << testCase.name;
    } else {
      EXPECT_NE(result, platform::kArchiveGood) << testCase.name;
      EXPECT_NE(result, 526) << testCase.name << ": 526 also reads as good";
    }
  }
}

// A stored entry with a changed byte still has a readable directory but fails its CRC-32, so the
// result is kArchiveDamaged and not kArchiveUnreadable, which a missing file gives.
TEST_F(ZipArchiveTesterTest, DamagedEntryIsReportedAsDamagedNotUnreadable) {
  pack("flipped.zip", {"-0"}, {"first.nfo", "second.diz"});
  std::string bytes = read("flipped.zip");
  flipByteOfEntry(bytes, 1);
  write("flipped.zip", bytes);
  platform::ZipArchiveTester tester;
  EXPECT_EQ(tester.test(path("flipped.zip")), platform::kArchiveDamaged);
  EXPECT_EQ(tester.test(path("missing.zip")), platform::kArchiveUnreadable);
}

}  // namespace
