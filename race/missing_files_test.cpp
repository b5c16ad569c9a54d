/*
 * Checks writeMissingFile's text against rows built here by the same rules. A temporary site holds
 * a release folder and a check folder for the upload record, and each case writes the SFV, removes
 * or writes the record, and sets state.nfoFound before comparing the whole block. The cases cover
 * which SFV entries count and when a record line makes one present. They also cover the nosfv
 * listing, cutting long names, and any kind other than "sfv" taking the unchecked path.
 */
#include "race/missing_files.h"

#include "platform/file_system.h"
#include "tests/support/golden_text.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsite::row;

std::string padded(const std::string& text, std::size_t width) {
  // Mirrors the field padding of the section: for example, a 64-character name at width 58 becomes
  // its first 55 characters plus "...".
  return text.size() > width ? text.substr(0, width - 3) + "..." : text + std::string(width - text.size(), ' ');
}

const std::string kBlank = row(" |                                                                     |");
const std::string kTitle = row(" | Missing/Unchecked Files                                             |") +
                           row(" | -----------------------                                             |");
const std::string kNoSfv = row(" | Missing: [SFV file]                                                 |");
const std::string kNoNfo = row(" | Missing: [NFO file]                                                 |");
const std::string kNone = row(" | [none]                                                              |");

std::string missingRow(const std::string& name) { return row(" | Missing: " + padded(name, 58) + " |"); }
std::string uncheckedRow(const std::string& name) { return row(" | Unchecked: " + padded(name, 56) + " |"); }

std::string recordText(const std::vector<std::string>& files) {
  std::string text;
  // The file name sits in the second field, which is the one the section compares; the other
  // fields are filler.
  for (const auto& file : files) text += "alice|" + file + "|100|Racers|250|1:3\r\n";
  return text;
}

class MissingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.makeFolder("ISO/Some.Release-GRP");
    site.makeFolder("check");
    context.dirPath = site.path("ISO/Some.Release-GRP/");
    context.config.tempCheck = site.path("check/");
    // With this setting, the noCRC case expects track.mp3 never to be listed while a.track.mp3 is
    // listed.
    context.config.noCRC = ".mp3 .nfo";
    context.flatReleaseName = "Some.Release-GRP";
  }
  void writeRecord(const std::optional<std::string>& text) {
    // nullopt leaves no record file at all, while an empty string writes an empty one; the cases
    // expect both to list every entry.
    if (text) site.write("check/Some.Release-GRP.crc", *text);
  }

  testsite::TemporaryFolder site{"missing"};
  brenvik::RunContext context;
  race::RaceState state;
};

struct SfvCase {
  const char* name;
  std::string sfv;
  std::optional<std::string> record;  // no record file when empty
  bool nfoFound;
  std::vector<std::string> missing;  // the entries listed, in order
};

TEST_F(MissingFilesTest, SfvKindListsTheEntriesNotUploaded) {
  // The leading comment line names a.r09, which must never appear among the missing entries.
  const std::string threeParts = "; comment a.r09 12345678\r\na.r00 11111111\r\na.r01 22222222\r\na.r02 33333333\r\n";
  const std::vector<SfvCase> cases = {
      {"one entry missing, NFO found", threeParts, recordText({"a.r00", "a.r02"}), true, {"a.r01"}},
      {"all uploaded, NFO found: none", threeParts, recordText({"a.r00", "a.r01", "a.r02"}), true, {}},
      {"all uploaded, NFO missing", threeParts, recordText({"a.r00", "a.r01", "a.r02"}), false, {}},
      {"no record: every entry", "a.r00 11111111\na.r01 22222222\n", std::nullopt, true, {"a.r00", "a.r01"}},
      {"empty record: every entry", "a.r00 11111111\n", "", true, {"a.r00"}},
      {"an entry named twice is listed once", "a.r00 11111111\r\nA.R00 11111111\r\n", "", true, {"a.r00"}},
      {"names are compared whole: x.rar after yx.rar is its own entry", "yx.rar 11111111\r\nx.rar 22222222\r\n", "",
       true, {"yx.rar", "x.rar"}},
      {"a longer uploaded name does not make an entry present", "a.r00 11111111\r\n", recordText({"b.a.r00"}), true,
       {"a.r00"}},
      {"the record's letter case does not matter", "a.r00 11111111\r\n", recordText({"A.R00"}), true, {}},
      {"a name in another field does not count", "a.r00 11111111\r\n", "a.r00|other.rar|1|G\r\n", true, {"a.r00"}},
      {"noCRC: track.mp3 never, a.track.mp3 when missing", "track.mp3 11111111\r\na.track.mp3 22222222\r\n", "", true,
       {"a.track.mp3"}},
      {"blank and foreign lines skipped", "\r\n   \r\nnot an entry\r\n  a.r00   11111111  \r\n", "", true, {"a.r00"}},
      {"a long name is cut", std::string(60, 'n') + ".r00 11111111\r\n", "", true, {std::string(60, 'n') + ".r00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.write("ISO/Some.Release-GRP/some.sfv", c.sfv);
    // Removed first because writeRecord writes nothing for nullopt, so a record from the case
    // before would otherwise stay.
    platform::fs::removeFile(site.path("check/Some.Release-GRP.crc"));
    writeRecord(c.record);
    state.nfoFound = c.nfoFound;

    // With the NFO missing, its row follows the title and replaces "[none]" when no entry is
    // missing.
    std::string expected = kTitle + (c.nfoFound ? "" : kNoNfo);
    for (const auto& name : c.missing) expected += missingRow(name);
    if (c.missing.empty() && c.nfoFound) expected += kNone;
    expected += kBlank;
    EXPECT_EQ(race::writeMissingFile(context, state, "sfv"), expected);
  }
}

TEST_F(MissingFilesTest, SfvKindReadsTheLastSfvOfTheListing) {
  state.nfoFound = true;
  EXPECT_EQ(race::writeMissingFile(context, state, "sfv"), kBlank);  // no SFV at all

  site.write("ISO/Some.Release-GRP/a.sfv", "first.r00 11111111\r\n");
  site.write("ISO/Some.Release-GRP/B.SFV", "second.r00 11111111\r\n");
  site.write("ISO/Some.Release-GRP/c.sfv.txt", "third.r00 11111111\r\n");
  // Only B.SFV's entry is expected: of the two names ending in .sfv, letter case aside, the later
  // one, while c.sfv.txt is passed over.
  EXPECT_EQ(race::writeMissingFile(context, state, "sfv"), kTitle + missingRow("second.r00") + kBlank);
}

TEST_F(MissingFilesTest, NoSfvKindListsEveryUploadUnchecked) {
  // No record: the framed blank line alone.
  EXPECT_EQ(race::writeMissingFile(context, state, "nosfv"), kBlank);

  std::string longName = std::string(60, 'l') + ".r00";
  // A blank line and a line with no second field sit between the uploads; neither may give a row.
  writeRecord(recordText({"b.r01", "a.r00"}) + "   \r\nno-second-field\r\n" + recordText({longName}));
  state.nfoFound = false;
  EXPECT_EQ(race::writeMissingFile(context, state, "nosfv"),
            kTitle + kNoSfv + kNoNfo + uncheckedRow("b.r01") + uncheckedRow("a.r00") + uncheckedRow(longName) + kBlank);
  // 60 letters plus ".r00" make 64 characters, over the width of 56, so 53 letters remain before
  // "...".
  EXPECT_EQ(uncheckedRow(longName), row(" | Unchecked: " + std::string(53, 'l') + "... |"));

  // Any kind other than "sfv", letter case included, is "nosfv".
  state.nfoFound = true;
  // The kind is compared with exact case, so "SFV" takes the unchecked path; nfoFound now drops
  // the NFO row.
  EXPECT_EQ(race::writeMissingFile(context, state, "SFV"),
            kTitle + kNoSfv + uncheckedRow("b.r01") + uncheckedRow("a.r00") + uncheckedRow(longName) + kBlank);
}

}  // namespace
