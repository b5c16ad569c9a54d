/*
 * Table and file-based tests of SFV entry parsing, repeat detection, noCRC counting, SFV reading
 * and SFV lookup in a folder. Each parse case starts from a context preset with an earlier entry,
 * so a rejected line is shown to leave both fields untouched. The file tests write SFVs into a
 * temporary folder and record, for each visit, the context's entry name and CRC and the
 * first-occurrence flag.
 */
#include "upload_check/sfv_line.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using brenvik::RunContext;

TEST(ParseSfvLine, TakesOnlyVolumeAndTrackEntries) {
  struct Case {
    const char* name;
    std::string line;
    bool entry;
    // Ignored when entry is false: the loop then expects the preset values instead.
    std::string entryName, crc;  // when it is an entry
  };
  // Several rejections come before the regex runs: ';' or byte 0 first, no space anywhere (the
  // tab-only line), or a first dot at index 0 (".x" and "..a").
  const std::vector<Case> cases{
      {"plain entry", "a.r00 0a1b2c3d", true, "a.r00", "0a1b2c3d"},
      {"letter case kept as written", "Some.Release.R01 0A1B2C3D", true, "Some.Release.R01", "0A1B2C3D"},
      {"rar volume", "x.part1.rar 0a1b2c3d", true, "x.part1.rar", "0a1b2c3d"},
      {"numbered volume", "x.001 ffffffff", true, "x.001", "ffffffff"},
      {"track", "01-artist-title.mp3 12345678", true, "01-artist-title.mp3", "12345678"},
      {"name with blanks", "my release  file.r00 0a1b2c3d", true, "my release  file.r00", "0a1b2c3d"},
      {"five blanks", "a.r00     0a1b2c3d", true, "a.r00", "0a1b2c3d"},
      {"six blanks", "a.r00      0a1b2c3d", false, "", ""},
      {"tab alone: no blank in the line", "a.r00\t0a1b2c3d", false, "", ""},
      {"tab after a name with a blank", "my file.r00\t0a1b2c3d", true, "my file.r00", "0a1b2c3d"},
      {"nine hex digits: the first eight", "x.001 0a1b2c3d9", true, "x.001", "0a1b2c3d"},
      {"seven hex digits", "a.r00 0a1b2c3", false, "", ""},
      {"not hexadecimal", "a.r00 0a1b2c3g", false, "", ""},
      {"comment", "; a.r00 0a1b2c3d", false, "", ""},
      {"comment cksfv writes", ";            5  19:33.25 2026-12-14 h.r00", false, "", ""},
      {"empty", "", false, "", ""},
      {"blanks", "     ", false, "", ""},
      {"starts with a dot", ".x.r00 0a1b2c3d", false, "", ""},
      {"zip is no entry", "x.zip 0a1b2c3d", false, "", ""},
      {"nfo is no entry", "x.nfo 0a1b2c3d", false, "", ""},
      {"no blank before the CRC", "a.r000a1b2c3d", false, "", ""},
      {"character 0 first", std::string("\0a.r00 0a1b2c3d", 15), false, "", ""},
      {"character 0 in the name", std::string("a.r00\0x.r01 deadbeef", 20), false, "", ""},
      {"character 0 after the CRC: the name is whole", std::string("a.r00 0a1b2c3d\0", 15), true, "a.r00", "0a1b2c3d"},
      {"folder in the name", "sub/a.r00 0a1b2c3d", false, "", ""},
      {"backslash in the name", "sub\\a.r00 0a1b2c3d", false, "", ""},
      {"absolute name", "/tmp/a.r00 0a1b2c3d", false, "", ""},
      {"drive in the name", "C:a.r00 0a1b2c3d", false, "", ""},
      {"starts with two dots", "..a.r00 0a1b2c3d", false, "", ""},
      {"two dots before the extension", "x..r01 0a1b2c3d", true, "x..r01", "0a1b2c3d"},
      {"two dots inside the name", "Some..Release.r02 0a1b2c3d", true, "Some..Release.r02", "0a1b2c3d"},
      {"three dots", "x...mp3 0a1b2c3d", true, "x...mp3", "0a1b2c3d"},
  };
  // Each case gets a fresh context, so no case sees an earlier case's values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunContext context;
    // Sentinels that no case's expected entry uses, so "unchanged" is told apart from
    // "overwritten".
    context.sfvEntryName = "earlier.r00";
    context.sfvEntryCrc = "99999999";
    EXPECT_EQ(brenvik::parseSfvLine(context, c.line), c.entry);
    // A line that is no entry leaves the last entry's values alone.
    EXPECT_EQ(context.sfvEntryName, c.entry ? c.entryName : "earlier.r00");
    EXPECT_EQ(context.sfvEntryCrc, c.entry ? c.crc : "99999999");
  }
}

// Names are upper-cased into a set of whole strings, so containment never counts as a repeat.
TEST(SeenEntries, OnlyAnEqualNameIgnoringLetterCaseIsARepeat) {
  brenvik::SeenEntries seen;
  EXPECT_TRUE(seen.firstOccurrence("xa.r01"));
  EXPECT_TRUE(seen.firstOccurrence("a.r01"));  // contained in xa.r01, still a file of its own
  EXPECT_TRUE(seen.firstOccurrence("x.r00"));
  EXPECT_FALSE(seen.firstOccurrence("X.R00"));
  EXPECT_FALSE(seen.firstOccurrence("a.r01"));
}

// noCRC is searched as one plain substring with find, so letter case matters.
TEST(EntryCounts, NoCrcListsExtensionTextsWithLetterCaseCounting) {
  brenvik::BrenvikConfig config;
  config.noCRC = ".nfo,.sfv,.jpg,.part1.rar";
  // The extension runs from the first dot, so ".part1.rar" is found in the list while ".part2.rar"
  // is not.
  EXPECT_EQ(brenvik::entryExtension("a.part1.rar"), ".part1.rar");
  EXPECT_FALSE(brenvik::entryCounts(config, "a.part1.rar"));
  EXPECT_TRUE(brenvik::entryCounts(config, "a.part2.rar"));
  EXPECT_TRUE(brenvik::entryCounts(config, "a.r00"));
  EXPECT_FALSE(brenvik::entryCounts(config, "cover.jpg"));
  EXPECT_TRUE(brenvik::entryCounts(config, "cover.JPG"));
}

// The text mixes a comment, an empty line, a blank-padded entry, LF and CR LF ends, a case-only
// repeat, an .nfo line the pattern rejects, and a last line without an end.
TEST(ForEachSfvEntry, VisitsEntriesInFileOrderWithTheirFirstOccurrence) {
  testsite::TemporaryFolder folder{"sfv-line-test"};
  folder.write("release.sfv",
               "; made by a tool\r\n"
               "\r\n"
               "   a.r00 0A1B2C3D   \r\n"
               "a.r01 11111111\n"
               "A.R00 22222222\r\n"
               "release.nfo 33333333\r\n"
               "a.r02 44444444");  // no line end after the last line
  RunContext context;
  std::vector<std::tuple<std::string, std::string, bool>> visited;
  EXPECT_TRUE(brenvik::forEachSfvEntry(context, folder.path("release.sfv"), [&](bool first) {
    visited.emplace_back(context.sfvEntryName, context.sfvEntryCrc, first);
  }));
  // A.R00 is still visited, with its own CRC, but flagged as a repeat of a.r00.
  const std::vector<std::tuple<std::string, std::string, bool>> expected{
      {"a.r00", "0A1B2C3D", true}, {"a.r01", "11111111", true}, {"A.R00", "22222222", false}, {"a.r02", "44444444", true}};
  EXPECT_EQ(visited, expected);

  // A missing SFV, and a file far bigger than any list of a release's files, give nothing.
  folder.write("huge.sfv", "a.r00 0A1B2C3D\r\n");
  // The size check rejects this before any read; the missing file fails at fileSize. Both return
  // false with no visits.
  std::filesystem::resize_file(folder.path("huge.sfv"), brenvik::kSfvSizeLimit + 1);
  for (const char* name : {"missing.sfv", "huge.sfv"}) {
    visited.clear();
    EXPECT_FALSE(brenvik::forEachSfvEntry(context, folder.path(name), [&](bool first) {
      visited.emplace_back(context.sfvEntryName, context.sfvEntryCrc, first);
    })) << name;
    EXPECT_TRUE(visited.empty()) << name;
  }
}

// However many entries an SFV within its size lists, a run reads no more than the race can count.
TEST(ForEachSfvEntry, EntriesPastTheCountsLargestAreNotRead) {
  // Each entry line is followed by a non-entry line, which must not count. At roughly 35 bytes a
  // pair, 32772 pairs stay far below kSfvSizeLimit, so only the entry cap stops the reading.
  testsite::TemporaryFolder folder{"sfv-line-test"};
  std::string text = "; comment\r\n";
  for (std::size_t entry = 0; entry < brenvik::kMostSfvEntries + 5; ++entry) {
    text += "v" + std::to_string(entry) + ".r00 0A1B2C3D\r\nnot an entry\r\n";
  }
  folder.write("many.sfv", text);
  RunContext context;
  std::size_t visits = 0;
  EXPECT_TRUE(brenvik::forEachSfvEntry(context, folder.path("many.sfv"), [&](bool) { ++visits; }));
  // The loop breaks right after the kMostSfvEntries-th visit.
  EXPECT_EQ(visits, brenvik::kMostSfvEntries);
  // The context keeps that last visited entry, v32766 when the cap is 32767: later lines are never
  // parsed.
  EXPECT_EQ(context.sfvEntryName, "v" + std::to_string(brenvik::kMostSfvEntries - 1) + ".r00");
}

// With CR alone, "\r\r" ends an empty line, which is skipped like the empty line after the final
// end; a CR followed by LF is one end.
TEST(ForEachSfvEntry, EveryKindOfLineEndEndsALine) {
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(lineEnd == "\r" ? "CR" : lineEnd == "\n" ? "LF" : "CR LF");
    testsite::TemporaryFolder folder{"sfv-line-test"};
    folder.write("release.sfv", "; comment" + lineEnd + "a.r00 11111111" + lineEnd + lineEnd + "a.r01 22222222" + lineEnd);
    RunContext context;
    std::vector<std::string> names;
    EXPECT_TRUE(brenvik::forEachSfvEntry(context, folder.path("release.sfv"),
                                         [&](bool) { names.push_back(context.sfvEntryName + " " + context.sfvEntryCrc); }));
    EXPECT_EQ(names, (std::vector<std::string>{"a.r00 11111111", "a.r01 22222222"}));
  }
}

// An empty folder gives no name.
TEST(ReleaseSfvName, TheLastSfvOfTheListingInAnyLetterCase) {
  testsite::TemporaryFolder folder{"sfv-line-test"};
  EXPECT_EQ(brenvik::releaseSfvName(folder.root()), std::nullopt);
  // d.sfv-missing fails the suffix test; the folder e.sfv must not count either.
  for (const char* name : {"a.sfv", "B.SFV", "c.txt", "d.sfv-missing"}) folder.write(name, "");
  folder.makeFolder("e.sfv");  // a folder is no SFV
  // The last match in listing order wins: the expectations need B.SFV to come after a.sfv, and
  // release.Sfv after both.
  EXPECT_EQ(brenvik::releaseSfvName(folder.root()), "B.SFV");
  folder.write("release.Sfv", "");
  EXPECT_EQ(brenvik::releaseSfvName(folder.root()), "release.Sfv");
}

}  // namespace
