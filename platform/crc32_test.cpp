#include "platform/crc32.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

TEST(FileCrc32, GivesTheChecksumSfvFilesList) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t crc;
  };
  // The standard check value of CRC-32, the empty file, and bytes a text reader would change.
  const std::vector<Case> cases{
      {"check value", "123456789", 0xCBF43926u},
      {"empty file", "", 0x00000000u},
      {"bytes that are no text", std::string("\0\xff\r\n\x1a", 5), 0x1772734Fu},
  };
  testsite::TemporaryFolder folder{"crc32-test"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("file", c.bytes);
    EXPECT_EQ(platform::fileCrc32(folder.path("file")), c.crc);
  }
}

TEST(FileCrc32, ReadsAFileOfSeveralBlocksWhole) {
  // Two and a half blocks whose bytes differ from block to block: a block read twice, skipped or cut
  // short changes the checksum.
  std::string bytes(platform::kCrcBlockSize * 5 / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  testsite::TemporaryFolder folder{"crc32-test"};
  folder.write("big.r00", bytes);
  auto whole = static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  EXPECT_EQ(platform::fileCrc32(folder.path("big.r00")), whole);
}

std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096 + seed) & 0xff);
  return bytes;
}

std::uint32_t zlibCrc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both read paths give the checksum of the bytes the file holds when they reach its end: a file that
// shrinks under a mapped window (whose pages past the end read as zeros or raise SIGBUS), one that
// grows past the size it had when opened, and the empty file. The files of a window and more are read
// with a summing thread (plainly, and after a mapped window fails), the smaller ones in one thread.
TEST(FileCrc32, MappedAndPlainReadingGiveTheSameChecksum) {
  const std::size_t window = platform::kCrcMapWindow;
  static_assert(platform::kCrcMapWindow * 3 / 2 > platform::kCrcOneThreadUpTo,
                "the cases of several windows must reach the summing thread");
  struct Case {
    const char* name;
    std::size_t size;
    std::function<void(const std::string& path)> change;  // run once, after the first window or block
  };
  const std::vector<Case> cases{
      {"empty file", 0, {}},
      {"one byte", 1, {}},
      {"a window and a half", window * 3 / 2 + 17, {}},
      {"whole windows", window * 2, {}},
      {"shrinks into the next window, mid-page", window * 3,
       [&](const std::string& path) { std::filesystem::resize_file(path, window + window / 2 + 100); }},
      {"shrinks within a page's end", window * 3,
       [&](const std::string& path) { std::filesystem::resize_file(path, window * 2 - 10); }},
      {"shrinks to the first window's end", window * 3,
       [&](const std::string& path) { std::filesystem::resize_file(path, window); }},
      {"grows while read", window * 2 + 5,
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << patterned(platform::kCrcMapWindow + 321, 7);
       }},
  };
  testsite::TemporaryFolder folder{"crc32-test"};
  const std::string path = folder.path("volume.r00");
  for (const auto& c : cases) {
    for (platform::CrcRead how : {platform::CrcRead::kMapped, platform::CrcRead::kPlain}) {
      SCOPED_TRACE(std::string(c.name) + (how == platform::CrcRead::kMapped ? ", mapped" : ", plain"));
      folder.write("volume.r00", patterned(c.size, 3));
      bool changed = false;
      auto crc = platform::fileCrc32(path, how, [&](std::uint64_t) {
        if (c.change && !changed) c.change(path);
        changed = true;
      });
      EXPECT_EQ(crc, zlibCrc(contentOf(path)));
    }
  }
}

// A `between` that throws leaves the plain reading on its way, which must still end and join the
// summing thread (a thread left joinable ends the program).
TEST(FileCrc32, AnExceptionFromBetweenLeavesNoThreadBehind) {
  testsite::TemporaryFolder folder{"crc32-test"};
  folder.write("volume.r00", patterned(platform::kCrcOneThreadUpTo * 2, 5));
  int calls = 0;
  EXPECT_THROW(platform::fileCrc32(folder.path("volume.r00"), platform::CrcRead::kPlain,
                                   [&](std::uint64_t) {
                                     if (++calls == 2) throw std::runtime_error("cancelled");
                                   }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

TEST(FileCrc32, GivesNothingForWhatCannotBeRead) {
  testsite::TemporaryFolder folder{"crc32-test"};
  folder.makeFolder("a.folder");
  EXPECT_EQ(platform::fileCrc32(folder.path("missing.r00")), std::nullopt);
  EXPECT_EQ(platform::fileCrc32(folder.path("a.folder")), std::nullopt);
  EXPECT_EQ(platform::fileCrc32(""), std::nullopt);
  EXPECT_EQ(platform::fileCrc32(folder.path("a.folder"), platform::CrcRead::kPlain), std::nullopt);
}

}  // namespace
