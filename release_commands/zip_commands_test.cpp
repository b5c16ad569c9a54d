/*
 * Exercises the ZIP lister, the file-name checks and the ZIPCHK and ZIPLIST handlers. Lister tests
 * build archives byte by byte, write them as a.zip in a temporary folder and compare the whole
 * listing text, so any change to a column width, a blank or a line end shows up. Handler tests use
 * HandlerRun to lay out site files, build a run from a command line and settings, call the handler
 * directly and read what it wrote under its reply name. A FixedArchiveTester answers a set result
 * and records in `tested` what it was asked to check.
 */
#include "release_commands/zip_commands.h"

#include "platform/archive_tester.h"
#include "site_frame/error_box.h"
#include "tests/support/handler_run.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using tolmar::StepFailure;

// --- Archives made byte by byte, so that every header field can be what a test needs ------------

void put16(std::string& bytes, std::uint16_t value) {
  // Low byte first, as ZIP stores every field: 0x1234 becomes the bytes 0x34, 0x12.
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}
void put32(std::string& bytes, std::uint32_t value) {
  // Built from two 16-bit halves, low half first, so 0x04034B50 is written as 50 4B 03 04.
  put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(bytes, static_cast<std::uint16_t>(value >> 16));
}
void put64(std::string& bytes, std::uint64_t value) {
  put32(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// The fields hold the raw header values. `data` is kept apart from `compressed` so a test can make
// the header lie about how much follows it.
struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0, uncompressed = 0;  // as the header holds them
  std::string extra;
  std::string data;  // what follows the header (normally `compressed` bytes)
};

// Writes the fixed 30-byte local header: the signature, version needed 20, then flags, method,
// time and date all zero, the CRC, the two sizes, and the name and extra lengths at offsets 26 and
// 28. The crafted cases below overwrite those two lengths.
std::string localHeader(const Entry& entry) {
  std::string bytes;
  put32(bytes, 0x04034B50);
  put16(bytes, 20);
  put16(bytes, 0);
  put16(bytes, 0);
  put16(bytes, 0);
  put16(bytes, 0);
  put32(bytes, entry.crc);
  put32(bytes, entry.compressed);
  put32(bytes, entry.uncompressed);
  put16(bytes, static_cast<std::uint16_t>(entry.name.size()));
  put16(bytes, static_cast<std::uint16_t>(entry.extra.size()));
  // The name, extra field and data follow the header with no gap, so the lister's next header
  // starts right after the data.
  return bytes + entry.name + entry.extra + entry.data;
}

// The end record of an archive: what follows the last entry's data in a well-formed archive is not a
// local header, which ends the walk.
std::string endRecord() {
  // 22 bytes: the end record's signature and 18 zero bytes. No central directory is written, since
  // the lister walks local headers only.
  std::string bytes;
  put32(bytes, 0x06054B50);
  return bytes + std::string(18, '\0');
}

std::string archive(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const auto& entry : entries) bytes += localHeader(entry);
  return bytes + endRecord();
}

// The arguments give the uncompressed size before the compressed one, while Entry lists compressed
// first. The data is exactly `compressed` bytes, so the walk lands on the next header.
Entry withData(const std::string& name, std::uint32_t crc, std::uint32_t uncompressed, std::uint32_t compressed) {
  return Entry{name, crc, compressed, uncompressed, "", std::string(compressed, 'x')};
}

// Both head lines end in CR LF; the foot that follows the rule has no line end.
const std::string kHead =
    "  Length     Size    Ratio   CRC-32   Name\r\n"
    " --------  --------  -----  --------  ----\r\n";
const std::string kFootRule = " --------  --------  -----            -------\r\n";

// Each test gets its own temporary folder, and list() writes the bytes there as a.zip before
// listing.
class ListZipTest : public ::testing::Test {
 protected:
  std::string list(const std::string& bytes) {
    folder.write("a.zip", bytes);
    return tolmar::listZip(folder.path("a.zip"));
  }
  testsite::TemporaryFolder folder;
};

// Ratios keep the whole part only. 1000 packed to 333 saves 667 of 1000, which is 66.7% and is
// shown as 66. 5,000,000,000 to 100 is 99.999998%, shown as 99, and needs 64-bit sizes.
TEST(ZipListHelpers, PadLeftAndCompressionRatio) {
  EXPECT_EQ(tolmar::padLeft("12", 5), "   12");
  EXPECT_EQ(tolmar::padLeft("123456789", 8), "123456789");  // never cut
  EXPECT_EQ(tolmar::padLeft("", 3), "   ");
  struct Case {
    std::uint64_t uncompressed, compressed;
    int ratio;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {100, 100, 0},          // stored
                                         {100, 120, 0},          // grew
                                         {100, 0, 100},          // nothing left
                                         {1000, 333, 66},        // whole part only
                                         {5000000000ULL, 100, 99}}) {
    EXPECT_EQ(tolmar::compressionRatio(c.uncompressed, c.compressed), c.ratio) << c.uncompressed << "/" << c.compressed;
  }
}

// Each row has the sizes right-aligned, the ratio, the CRC in upper-case hex without leading zeros
// (0x0012AB34 prints 12AB34) and the name followed by one blank. The foot sums 40+1000+0+300+10 =
// 1350 and 40+250+0+0+12 = 302; the ratio (1350-302)/1350 is 77.6%, shown as 77.
TEST_F(ListZipTest, RowsColumnsAndFoot) {
  std::string listing = list(archive({withData("stored.txt", 0x0012AB34, 40, 40),
                                      withData("packed.bin", 0xDEADBEEF, 1000, 250),
                                      withData("empty/", 0, 0, 0),
                                      withData("zeros.dat", 0x1, 300, 0),
                                      withData("grew.jpg", 0xABCDEF01, 10, 12)}));
  EXPECT_EQ(listing, kHead +
                         "       40        40    0%   12AB34  stored.txt \r\n"
                         "     1000       250   75%   DEADBEEF  packed.bin \r\n"
                         "        0         0    0%   0  empty/ \r\n"
                         "      300         0  100%   1  zeros.dat \r\n"
                         "       10        12    0%   ABCDEF01  grew.jpg \r\n" +
                         kFootRule + "     1350       302   77%             5 files");
  // With an eight-digit CRC the name starts in column 39, under "Name"; the count text too.
  auto rowStart = listing.find("     1000");
  // Offset 38 from the start of the row is column 39.
  EXPECT_EQ(listing.substr(rowStart + 38, 10), "packed.bin");
  EXPECT_EQ(listing.rfind("5 files") - (listing.rfind("\r\n") + 2), 38u);
}

// An archive that is only an end record and an empty file both list no rows. The count reads
// "file" for 0 and 1 and "files" above that.
TEST_F(ListZipTest, CountTextAndArchivesWithoutEntries) {
  EXPECT_EQ(list(endRecord()), kHead + kFootRule + "        0         0    0%             0 file");
  EXPECT_EQ(list(""), kHead + kFootRule + "        0         0    0%             0 file");
  EXPECT_EQ(list(archive({withData("one", 7, 5, 5)})),
            kHead + "        5         5    0%   7  one \r\n" + kFootRule + "        5         5    0%             1 file");
}

// 3,000,000,000 + 5,000,000,000 gives the foot total of 8,000,000,000, which no 32-bit sum could
// hold. Each row's ratio rounds down to 99.
TEST_F(ListZipTest, SizesAreUnsignedAndZip64SizesAreRead) {
  // 3,000,000,000 bytes unpacked: a negative number if read as signed 32 bits.
  Entry big = withData("big.iso", 0x1234, 3000000000U, 16);
  // The ZIP64 extra field carries sizes beyond 32 bits: both header fields defer to it.
  std::string zip64;
  // Header id 1 marks the ZIP64 extra field; 16 is its data length, room for the two 64-bit sizes.
  put16(zip64, 0x0001);
  put16(zip64, 16);
  // The uncompressed size comes first, then the compressed one, in the order the ZIP64 field uses.
  put64(zip64, 5000000000ULL);
  put64(zip64, 20);
  // 0xFFFFFFFF in both size fields is what sends the lister to the extra field for the sizes.
  Entry huge{"huge.img", 0x99, 0xFFFFFFFF, 0xFFFFFFFF, zip64, std::string(20, 'z')};
  EXPECT_EQ(list(archive({big, huge})), kHead +
                                            " 3000000000        16   99%   1234  big.iso \r\n"
                                            " 5000000000        20   99%   99  huge.img \r\n" +
                                            kFootRule + " 8000000000        36   99%             2 files");
}

// The listed size is 0 and only 1 file is counted: after.txt, which lies behind the data, is never
// reached.
TEST_F(ListZipTest, AnEntryWithItsSizesAfterItsDataEndsTheWalkThere) {
  // Sizes 0 in the header (they follow the data): the walk lands inside the data, which is no header.
  Entry streamed{"streamed.txt", 0, 0, 0, "", "compressed bytes that are no header"};
  EXPECT_EQ(list(archive({streamed, withData("after.txt", 1, 1, 1)})),
            kHead + "        0         0    0%   0  streamed.txt \r\n" + kFootRule +
                "        0         0    0%             1 file");
}

// Each case must throw StepFailure within two seconds, so a header that sends the walk backward or
// far past the end cannot spin or read out of bounds.
TEST_F(ListZipTest, CraftedHeadersFailQuicklyWithoutReadingPastTheEnd) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  Entry backwards = withData("loop", 0, 10, 0);
  // Read unsigned, this size points about 4 GiB beyond a file of a few dozen bytes.
  backwards.compressed = 0xFFFFFFE2;  // -30 as a signed size: once a step back onto the same header
  Entry longName = withData("n", 0, 0, 0);
  // Only the 30 header bytes are kept, so the file ends where the name would start.
  std::string nameCut = localHeader(longName).substr(0, 30);
  // Offset 26 is the low byte of the name length: 0x40 asks for 64 bytes that are not there.
  nameCut[26] = '\x40';  // a 64-byte name in a file that ends after the header
  Entry extraPastEnd = withData("x", 0, 0, 0);
  std::string extraCut = localHeader(extraPastEnd);
  // Offsets 28 and 29 set the extra length to 0xFFFF, 65535 bytes, in a file only 31 bytes long.
  extraCut[28] = '\xFF';
  extraCut[29] = '\xFF';
  Entry dataPastEnd = withData("d", 0, 100, 100);
  // The header promises 100 data bytes, but only five follow and there is no end record.
  dataPastEnd.data = "short";
  const std::vector<Case> cases = {
      {"a size that would step back", archive({backwards})},
      {"a name beyond the end", nameCut},
      {"an extra field beyond the end", extraCut},
      {"data beyond the end", localHeader(dataPastEnd)},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(list(c.bytes), StepFailure) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.what;
  }
}

// Entry{} is an all-zero 30-byte header with no name and no data, so these are 65535 back-to-back
// headers. That many still list; one more throws.
TEST_F(ListZipTest, TheEntryCountIsCapped) {
  std::string headers;
  for (std::size_t i = 0; i < tolmar::kMostListedEntries; ++i) headers += localHeader(Entry{});
  EXPECT_NE(list(headers).find(std::to_string(tolmar::kMostListedEntries) + " files"), std::string::npos);
  EXPECT_THROW(list(headers + localHeader(Entry{})), StepFailure);
}

// A path that cannot be opened throws, unlike an empty file, which lists no entries.
TEST(ListZip, AMissingArchiveIsAFailure) {
  EXPECT_THROW(tolmar::listZip("/nonexistent/a.zip"), StepFailure);
}

// Any "..", even inside a name as in "a..zip", is refused. A backslash is refused like a slash,
// which rules out "c:\\a.zip". A leading dot alone is allowed.
TEST(PlainFileName, OnlyANameInTheFolderItself) {
  for (const char* name : {"a.zip", "A.ZIP", "a b.zip", ".hidden.zip", "x.nfo"}) EXPECT_TRUE(tolmar::isPlainFileName(name)) << name;
  for (const char* name : {"", "../a.zip", "..", "sub/a.zip", "/etc/a.zip", "..\\a.zip", "c:\\a.zip", "a..zip"}) {
    EXPECT_FALSE(tolmar::isPlainFileName(name)) << name;
  }
}

// The run's current folder is "here", so a.zip is found there and its full path returned. A folder
// named like an archive is not a file. A ".." name is refused even though it leads back to the
// same file.
TEST(PlainFileName, FilesOfTheCallersFolderOnly) {
  testsite::HandlerRun handler;
  handler.write("here/a.zip", "PK");
  handler.makeFolder("here/folder.zip");
  auto run = handler.run("ZIPCHK a.zip", tolmar::SiteConfig{});
  EXPECT_EQ(tolmar::fileInCurrentFolder(run, "a.zip"), handler.path("here/a.zip"));
  EXPECT_FALSE(tolmar::fileInCurrentFolder(run, "folder.zip"));
  EXPECT_FALSE(tolmar::fileInCurrentFolder(run, "../here/a.zip"));
  run.context.currentDir.clear();  // not looked for at the root of the file system
  EXPECT_FALSE(tolmar::fileInCurrentFolder(run, "a.zip"));
}

// --- The handlers called directly, with a tester that answers what the test needs ---------------

tolmar::SiteConfig zipSettings() {
  // Both commands are on, with level key 2 for each.
  tolmar::SiteConfig config;
  config.zipchkAllowed = config.ziplistAllowed = true;
  config.zipchkUserLevel = config.ziplistUserLevel = 2;
  return config;
}

// Each case gets a fresh site: outside.zip at its root and here/linked.zip, a link to it. The
// syntax answer has no line end, while the file answers end in CR LF.
TEST(ZipHandlers, ArgumentChecksAnswerBeforeAnyTest) {
  struct Case {
    std::string command, reply, replyName;
  };
  const std::vector<Case> cases = {
      {"ZIPCHK", " Syntax:  SITE ZIPCHK <filename>", "site-ZIPCHK"},
      {"ZIPLIST", " Syntax:  SITE ZIPLIST <filename>", "site-ZIPLIST"},
      {"ZIPCHK readme", " 'readme' is not a zip file.\r\n", "site-ZIPCHK"},
      {"ZIPLIST a.rar", " 'a.rar' is not a zip file.\r\n", "site-ZIPLIST"},
      {"ZIPCHK a.zip.bak", " 'a.zip.bak' is not a zip file.\r\n", "site-ZIPCHK"},
      {"ZIPCHK missing.zip", " 'missing.zip' do not exist in this dir.\r\n", "site-ZIPCHK"},
      // Only names inside the caller's folder: the archive one folder up is not read.
      {"ZIPCHK ../outside.zip", " '../outside.zip' do not exist in this dir.\r\n", "site-ZIPCHK"},
      {"ZIPLIST ..\\outside.zip", " '..\\outside.zip' do not exist in this dir.\r\n", "site-ZIPLIST"},
      // Nor through a link in the folder that leads out of it.
      {"ZIPCHK linked.zip", " 'linked.zip' do not exist in this dir.\r\n", "site-ZIPCHK"},
      {"ZIPLIST linked.zip", " 'linked.zip' do not exist in this dir.\r\n", "site-ZIPLIST"},
  };
  for (const auto& c : cases) {
    testsite::HandlerRun handler;
    handler.write("outside.zip", "PK");
    std::filesystem::create_directories(handler.path("here"));
    std::filesystem::create_symlink(handler.path("outside.zip"), handler.path("here/linked.zip"));
    testsite::FixedArchiveTester tester(platform::kArchiveGood);
    handler.services.archiveTester = &tester;
    auto run = handler.run(c.command, zipSettings());
    (run.context.commandWord == "ZIPCHK" ? tolmar::siteZipChk : tolmar::siteZipList)(run);
    EXPECT_EQ(handler.reply(c.replyName), c.reply) << c.command;
    // No case reaches the archive test: every refusal happens before it.
    EXPECT_TRUE(tester.tested.empty()) << c.command;
  }
}

// Only kArchiveGood gives GOOD. A damaged archive, a tester that fails and no tester at all each
// give BAD, and ZIPLIST then refuses to list. The reply names the file as typed, "A.Zip", and the
// extra word "second.zip" is ignored.
TEST(ZipHandlers, ATesterThatCannotRunNeverPassesAnArchive) {
  struct Case {
    const char* what;
    bool withTester;
    int result;
    const char* zipchk;
  };
  for (const Case& c : std::vector<Case>{{"good", true, platform::kArchiveGood, " File A.Zip is GOOD.\r\n"},
                                         {"damaged", true, platform::kArchiveDamaged, " File A.Zip is BAD.\r\n"},
                                         {"test failed", true, platform::kArchiveTestFailed, " File A.Zip is BAD.\r\n"},
                                         {"no tester", false, 0, " File A.Zip is BAD.\r\n"}}) {
    testsite::HandlerRun handler;
    handler.write("here/A.Zip", archive({withData("one", 7, 5, 5)}));
    testsite::FixedArchiveTester tester(c.result);
    if (c.withTester) handler.services.archiveTester = &tester;
    auto check = handler.run("ZIPCHK A.Zip second.zip", zipSettings());
    tolmar::siteZipChk(check);
    EXPECT_EQ(handler.reply("site-ZIPCHK"), c.zipchk) << c.what;
    auto list = handler.run("ZIPLIST A.Zip", zipSettings());
    tolmar::siteZipList(list);
    bool good = std::string(c.zipchk).find("GOOD") != std::string::npos;
    // rfind at position 0 tests that the reply starts with the expected line.
    EXPECT_EQ(handler.reply("site-ZIPLIST").rfind(good ? " Listing of A.Zip\r\n\r\n" : " File A.Zip is BAD, cannot list files.\r\n", 0), 0u)
        << c.what;
    // A tester that could not do its work is reported, not passed over in silence.
    bool reported = c.result == platform::kArchiveTestFailed || !c.withTester;
    // Two messages arrive across the ZIPCHK and ZIPLIST runs when the test could not be carried
    // out, and none for a clean verdict either way.
    EXPECT_EQ(handler.messages.messages.size(), reported ? 2u : 0u) << c.what;
  }
}

// The tester passes the archive, but its header claims 100 data bytes and has only five. The
// listing throws, the reply file stays empty and the error text reaches the message sink once.
TEST(ZipHandlers, AListingThatFailsAnswersNothingAndShowsTheError) {
  testsite::HandlerRun handler;
  Entry dataPastEnd = withData("d", 0, 100, 100);
  dataPastEnd.data = "short";
  handler.write("here/crafted.zip", localHeader(dataPastEnd));
  testsite::FixedArchiveTester tester(platform::kArchiveGood);
  handler.services.archiveTester = &tester;
  auto run = handler.run("ZIPLIST crafted.zip", zipSettings());
  tolmar::siteZipList(run);
  EXPECT_EQ(handler.reply("site-ZIPLIST"), "");
  ASSERT_EQ(handler.messages.messages.size(), 1u);
  EXPECT_NE(handler.messages.messages[0].find("past the end"), std::string::npos) << handler.messages.messages[0];
}

}  // namespace
