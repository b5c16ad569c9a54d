#include "platform/crc32.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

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

TEST(FileCrc32, GivesNothingForWhatCannotBeRead) {
  testsite::TemporaryFolder folder{"crc32-test"};
  folder.makeFolder("a.folder");
  EXPECT_EQ(platform::fileCrc32(folder.path("missing.r00")), std::nullopt);
  EXPECT_EQ(platform::fileCrc32(folder.path("a.folder")), std::nullopt);
  EXPECT_EQ(platform::fileCrc32(""), std::nullopt);
}

}  // namespace
