/*
 * Builds RAR 4 and RAR 5 archives in memory from their header fields, writes each to a temporary
 * file and checks that readRarMethod returns the method digit's character code for good archives
 * and 0 for truncated, damaged, encrypted, oversized or non-RAR input. rar4Block and rar5Block
 * compute each header's CRC, so an archive fails only where a case changes it afterwards. The
 * archive builders stack, in order, the block after the signature, an optional service block, the
 * file header with its packed data and an end block.
 */
#include "platform/rar_label.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Archive headers written byte by byte after the published RAR 4 and RAR 5 format descriptions.

std::string littleEndian(std::uint64_t value, int width) {
  // Least significant byte first, width bytes in all; higher bytes of value are dropped, e.g.
  // littleEndian(0x1234, 2) gives 0x34 0x12.
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// CRC-32 through zlib, starting from 0; rar4Block keeps only its low 16 bits, rar5Block all 32.
std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// RAR 4: CRC (low half of the CRC-32 of the rest), type, flags, size, then the type's fields.
std::string rar4Block(unsigned type, unsigned flags, const std::string& fields) {
  // The size counts the 7 bytes of CRC, type, flags and size as well, so a block with no fields
  // has size 7; the CRC covers everything after the CRC itself.
  std::string rest = std::string(1, static_cast<char>(type)) + littleEndian(flags, 2) + littleEndian(7 + fields.size(), 2) + fields;
  return littleEndian(crcOf(rest) & 0xFFFF, 2) + rest;
}

// The packed size field equals data.size(), so the data follows the header as that many bytes. The
// method byte sits at offset 25 of the block (7 header bytes, then 18 bytes of fields), which the
// truncation cases count on.
std::string rar4FileHeader(unsigned method, const std::string& data) {
  std::string name = "disc.iso";
  std::string fields = littleEndian(data.size(), 4) + littleEndian(4096, 4) + std::string(1, '\x02') +
                       littleEndian(0x12345678, 4) + littleEndian(0x5A5A5A5A, 4) + std::string(1, '\x1D') +
                       std::string(1, static_cast<char>(method)) + littleEndian(name.size(), 2) +
                       littleEndian(0x20, 4) + name;
  return rar4Block(0x74, 0x8000, fields) + data;
}

// The defaults give a plain archive whose file uses 0x33; mainFlags is written into the first
// block after the signature.
struct Rar4Options {
  unsigned method = 0x33;
  unsigned mainFlags = 0;
  bool serviceBlockFirst = false;
};

std::string rar4Archive(const Rar4Options& options) {
  std::string archive("Rar!\x1A\x07\x00", 7);
  // The first block after the 7-byte signature is 13 bytes long (7 plus 6 zero field bytes), so
  // the file header starts at offset 20 when no service block is added.
  archive += rar4Block(0x73, options.mainFlags, std::string(6, '\0'));
  if (options.serviceBlockFirst) {
    // A comment service block with 5 bytes of data, to be stepped over.
    std::string fields = littleEndian(5, 4) + std::string(20, '\0') + littleEndian(3, 2) + std::string(4, '\0') + "CMT";
    archive += rar4Block(0x7A, 0x8000, fields) + "hello";
  }
  archive += rar4FileHeader(options.method, "packed-data");
  archive += rar4Block(0x7B, 0x4000, "");
  return archive;
}

// Variable-length integer: 7 bits per byte, low bits first, the top bit set on every byte but the
// last; e.g. 300 gives 0xAC 0x02, and 0 gives one zero byte.
std::string vint(std::uint64_t value) {
  std::string bytes;
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    bytes += static_cast<char>(byte);
  } while (value);
  return bytes;
}

// RAR 5: CRC-32 of (size field and header), the size field, then type, flags, area sizes and fields.
std::string rar5Block(std::uint64_t type, const std::string& fields, const std::string& data = "") {
  // Flag 0x0002 and the data-size field are written only with a data area, which then follows the
  // header outside the CRC.
  std::uint64_t flags = data.empty() ? 0 : 0x0002;
  std::string header = vint(type) + vint(flags) + (data.empty() ? "" : vint(data.size())) + fields;
  std::string checked = vint(header.size()) + header;
  return littleEndian(crcOf(checked), 4) + checked + data;
}

std::string rar5FileHeader(unsigned method, bool withTime) {
  std::uint64_t fileFlags = 0x0004 | (withTime ? 0x0002 : 0);
  // The method goes into bits 7 to 9, so method 3 gives 0x1D | 0x180 | 0xC00 = 0xD9D, written as
  // 0x9D 0x1B; methods 6 and 7 still fit the three bits, which the failure cases use.
  std::uint64_t compression = 0x1D | (static_cast<std::uint64_t>(method) << 7) | (0x3ULL << 10);
  std::string name = "disc.iso";
  // The extra 4-byte field is written only together with flag 0x0002, so the with-time case checks
  // that the compression field is still found after it.
  std::string fields = vint(fileFlags) + vint(4096) + vint(0x20) + (withTime ? littleEndian(0x5A5A5A5A, 4) : "") +
                       littleEndian(0x12345678, 4) + vint(compression) + vint(0) + vint(name.size()) + name;
  return rar5Block(2, fields, "packed-data");
}

struct Rar5Options {
  unsigned method = 3;
  bool withTime = false;
  bool serviceBlockFirst = false;
};

std::string rar5Archive(const Rar5Options& options) {
  std::string archive("Rar!\x1A\x07\x01\x00", 8);
  // The block after the 8-byte signature carries only a zero flags field; the end block of type 5
  // does likewise.
  archive += rar5Block(1, vint(0));
  if (options.serviceBlockFirst) archive += rar5Block(3, vint(0) + vint(0) + vint(0) + vint(0) + vint(0) + vint(3) + "CMT", "comment");
  archive += rar5FileHeader(options.method, options.withTime);
  archive += rar5Block(5, vint(0));
  return archive;
}

class RarLabelTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so cases run in a loop never see each other's bytes.
  int methodOf(const std::string& bytes) {
    folder.write("volume.rar", bytes);
    return platform::readRarMethod(folder.path("volume.rar"));
  }
  testsite::TemporaryFolder folder;
};

TEST_F(RarLabelTest, ReadsTheMethodOfTheFirstFileHeader) {
  struct Case {
    const char* name;
    std::string archive;
    int method;
  };
  const std::vector<Case> cases = {
      {"RAR 4 store", rar4Archive({.method = 0x30}), 0x30},
      {"RAR 4 normal", rar4Archive({.method = 0x33}), 0x33},
      {"RAR 4 best", rar4Archive({.method = 0x35}), 0x35},
      {"RAR 4 comment block before the file", rar4Archive({.method = 0x31, .serviceBlockFirst = true}), 0x31},
      {"RAR 5 store", rar5Archive({.method = 0}), 0x30},
      {"RAR 5 normal", rar5Archive({.method = 3}), 0x33},
      {"RAR 5 best, with a file time", rar5Archive({.method = 5, .withTime = true}), 0x35},
      {"RAR 5 service header before the file", rar5Archive({.method = 2, .serviceBlockFirst = true}), 0x32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(methodOf(c.archive), c.method);
  }
}

TEST_F(RarLabelTest, GivesZeroForWhatCannotBeRead) {
  std::string rar4 = rar4Archive({.method = 0x33});
  std::string rar5 = rar5Archive({.method = 3});
  std::string rar4BadCrc = rar4;
  // Offset 30 is 10 bytes into the file header (7-byte signature, 13-byte first block), inside the
  // span its CRC covers.
  rar4BadCrc[7 + 13 + 10] ^= 0x01;  // a byte inside the file header
  std::string rar5BadCrc = rar5;
  // The last 20 bytes are the 8-byte end block, the 11 data bytes and the final byte of the name,
  // so the flip lands inside the file header's CRC-checked bytes.
  rar5BadCrc[rar5.size() - 20] ^= 0x01;
  // Eleven bytes with the continuation bit set and none clear: the size field never ends.
  std::string rar5Endless = std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(4, '\0') + std::string(11, '\x80');
  // A header size field announcing 64 MiB, with nothing after it.
  std::string rar5HugeHeader = std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(4, '\0') + vint(64ULL << 20);
  std::string rar5HugeData = std::string("Rar!\x1A\x07\x01\x00", 8);
  {
    // Type 3 announcing a data area of 2^60 bytes that the file does not have.
    std::string header = vint(3) + vint(0x0002) + vint(1ULL << 60);
    std::string checked = vint(header.size()) + header;
    rar5HugeData += littleEndian(crcOf(checked), 4) + checked;
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cut at 7 + 13 + 25 keeps the file block up to but not including its method byte; the RAR 5
  // cut 40 bytes from the end keeps only the file block's first 7 bytes (CRC, size, type, flags).
  const std::vector<Case> cases = {
      {"not a RAR", "PK\x03\x04 a zip archive, not a rar one"},
      {"empty file", ""},
      {"signature only", std::string("Rar!\x1A\x07\x00", 7)},
      {"RAR 4 cut inside the file header", rar4.substr(0, 7 + 13 + 20)},
      {"RAR 4 cut before the method byte", rar4.substr(0, 7 + 13 + 25)},
      {"RAR 4 damaged file header", rar4BadCrc},
      {"RAR 4 method past best", rar4Archive({.method = 0x36})},
      {"RAR 4 method below store", rar4Archive({.method = 0x2F})},
      {"RAR 4 encrypted headers", rar4Archive({.method = 0x33, .mainFlags = 0x0080})},
      {"RAR 4 end of archive before any file", std::string("Rar!\x1A\x07\x00", 7) + rar4Block(0x73, 0, std::string(6, '\0')) +
                                                     rar4Block(0x7B, 0x4000, "")},
      {"RAR 5 cut inside the file header", rar5.substr(0, rar5.size() - 40)},
      {"RAR 5 damaged file header", rar5BadCrc},
      {"RAR 5 method 6, which no format knows", rar5Archive({.method = 6})},
      {"RAR 5 method 7, which no format knows", rar5Archive({.method = 7})},
      {"RAR 5 encryption header", std::string("Rar!\x1A\x07\x01\x00", 8) + rar5Block(4, vint(0) + vint(0))},
      {"RAR 5 size field that never ends", rar5Endless},
      {"RAR 5 header larger than allowed", rar5HugeHeader},
      {"RAR 5 data area past the end", rar5HugeData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(methodOf(c.bytes), 0);
  }
  // A path with no file and a folder named like an archive also give 0.
  EXPECT_EQ(platform::readRarMethod(folder.path("missing.rar")), 0);
  folder.makeFolder("folder.rar");
  EXPECT_EQ(platform::readRarMethod(folder.path("folder.rar")), 0);
}

// The expected 0 means the reader gives up within 200 blocks, before the file header, rather than
// walking every block.
TEST_F(RarLabelTest, StepsOverManyBlocksOnlyUpToItsBound) {
  // A crafted volume of endless empty service blocks never reaches a file header.
  std::string archive("Rar!\x1A\x07\x00", 7);
  archive += rar4Block(0x73, 0, std::string(6, '\0'));
  for (int i = 0; i < 200; ++i) archive += rar4Block(0x7A, 0, "");
  archive += rar4FileHeader(0x33, "");
  EXPECT_EQ(methodOf(archive), 0);
}

}  // namespace
