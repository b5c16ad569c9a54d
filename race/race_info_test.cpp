/*
 * Checks raceInfoBlock against whole golden blocks, its rejection of percent text that is no
 * number, the widths of the shared frame pieces, and siteFooter's placeholder filling in each
 * server mode. Expected lines are built with row and valueRow from the test support, so each case
 * states only its values and the test rebuilds the framing around them.
 */
#include "race/race_info.h"

#include "tests/support/golden_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsite::row;
using testsite::valueRow;

// Sizes in the cases are multiples of this: 10 * kMiB is expected to read "10.00 MB", and 8 * 1024
// * kMiB, beyond 32 bits, "8192.00 MB".
constexpr std::uint64_t kMiB = 1024 * 1024;

struct InfoCase {
  const char* name;
  std::string releaseName, percent;
  int total, files;
  std::uint64_t bytes;
  std::string status;  // the status value; "COMPLETE" for the complete line
  std::string filesValue, bar, size;
  // Left empty in every case but the trimming one, where the block shows the name trimmed, with
  // slashes for backslashes.
  std::string shownName = {};  // when it differs from releaseName
};

TEST(RaceInfoBlock, GoldenBlocks) {
  // A 60-file bar at half is 62 characters. The block cuts it to its first 54 and adds "...",
  // which fills the 57-column value exactly, as the 2000-file cases do with "[", 53 hashes and
  // "...".
  const std::string sixtyBar = "[" + std::string(30, '#') + std::string(30, '-') + "]";
  // 1999 of 2000 with "100.0" stays INCOMPLETE because completion goes by the count, and a total
  // of 0 never completes. 999 * 1024 + 511 bytes rounds to 999 KB, while 1023488 bytes is 999.5
  // KB, rounds to 1000 KB and so switches to MB as 0.98.
  const std::vector<InfoCase> cases = {
      {"45.5 % of 20 files, 10 MiB", "Some.Release-GRP", "45.5", 20, 9, 10 * kMiB, "INCOMPLETE - [45.5%]",
       "9/20 files present", "[#########-----------]", "10.00 MB"},
      {"all files counted", "Some.Release-GRP", "100.0", 10, 10, 2500, "COMPLETE", "10/10 files present", "[##########]",
       "2 KB"},
      {"decimal comma shown with a point", "Some.Release-GRP", "45,5", 20, 9, 0, "INCOMPLETE - [45.5%]",
       "9/20 files present", "[#########-----------]", "0 KB"},
      {"99.9 while a file is missing", "Rel", "99.9", 2000, 1999, 0, "INCOMPLETE - [99.9%]", "1999/2000 files present",
       "[" + std::string(53, '#') + "...", "0 KB"},
      {"completion is decided by count, not by a rounded 100.0", "Rel", "100.0", 2000, 1999, 0,
       "INCOMPLETE - [100.0%]", "1999/2000 files present", "[" + std::string(53, '#') + "...", "0 KB"},
      {"total 1", "Rel", "100.0", 1, 1, 1024, "COMPLETE", "1/1 file present", "[#]", "1 KB"},
      {"total 0 and no file: never complete", "Rel", "0", 0, 0, 0, "INCOMPLETE - [0%]", "0/0 file present", "[]",
       "0 KB"},
      {"12 of 10: only #", "Rel", "120.0", 10, 12, 0, "INCOMPLETE - [120.0%]", "12/10 files present",
       "[" + std::string(12, '#') + "]", "0 KB"},
      {"60 files: the bar is cut", "Rel", "50.0", 60, 30, 0, "INCOMPLETE - [50.0%]", "30/60 files present",
       sixtyBar.substr(0, 54) + "...", "0 KB"},
      {"999.499 KB is 999 KB", "Rel", "0.0", 5, 0, 999 * 1024 + 511, "INCOMPLETE - [0.0%]", "0/5 files present",
       "[-----]", "999 KB"},
      {"999.5 KB rounds to 1000 KB: MB", "Rel", "0.0", 5, 0, 1023488, "INCOMPLETE - [0.0%]", "0/5 files present",
       "[-----]", "0.98 MB"},
      {"1,000,000 KB and more stay in MB", "Rel", "0.0", 5, 0, 1000000ULL * 1024, "INCOMPLETE - [0.0%]",
       "0/5 files present", "[-----]", "976.56 MB"},
      {"beyond 32 bits", "Rel", "0.0", 5, 0, 8ULL * 1024 * kMiB, "INCOMPLETE - [0.0%]", "0/5 files present", "[-----]",
       "8192.00 MB"},
      {"name trimmed, backslashes made slashes", "  Dated\\Some.Release-GRP  ", " 45.5 ", 20, 9, 0,
       "INCOMPLETE - [45.5%]", "9/20 files present", "[#########-----------]", "0 KB", "Dated/Some.Release-GRP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shownName = c.shownName.empty() ? c.releaseName : c.shownName;
    // The eight lines come in a fixed order. Only the status line swaps to the framed COMPLETE
    // literal, whose percent always reads 100.0.
    std::string expected = row(" |                                                                     |") +
                           row(" | Race Information                                                    |") +
                           row(" | ----------------                                                    |") +
                           valueRow(" | RlsName : ", shownName) +
                           (c.status == "COMPLETE" ? row(" | Status  : COMPLETE - [100.0%]                                       |")
                                                   : valueRow(" | Status  : ", c.status)) +
                           valueRow(" | #Files  : ", c.filesValue) + valueRow(" | Progress: ", c.bar) +
                           valueRow(" | RlsSize : ", c.size);
    EXPECT_EQ(race::raceInfoBlock(c.releaseName, c.percent, c.total, c.files, c.bytes), expected);
  }
}

TEST(RaceInfoBlock, LongNameIsCutAndPercentMustBeANumber) {
  std::string name(70, 'n');
  std::string block = race::raceInfoBlock(name, "1.0", 3, 1, 0);
  // A 70-character name is cut to 54 characters plus "...", so label, value and " |" still make 72
  // columns.
  EXPECT_NE(block.find(" | RlsName : " + std::string(54, 'n') + "... |\r\n"), std::string::npos);
  // Both letters and an empty string throw rather than showing a percent.
  EXPECT_THROW(race::raceInfoBlock("Rel", "abc", 3, 1, 0), std::invalid_argument);
  EXPECT_THROW(race::raceInfoBlock("Rel", "", 3, 1, 0), std::invalid_argument);
}

TEST(RaceInfoFrame, SharedLinesAreSeventyTwoColumns) {
  for (const char* literal : {race::kFramedBlankLine, race::kReleaseBoxTop, race::kMusicBoxTop, race::kRaceInfoTitle,
                              race::kRaceInfoUnderline, race::kCompleteStatusLine}) {
    // There is no expectation of its own here: the check is whatever row makes of a framed line.
    row(literal);
  }
  for (const char* label : {race::kNameLabel, race::kStatusLabel, race::kFilesLabel, race::kFileLabel,
                            race::kProgressLabel, race::kSizeLabel}) {
    // Thirteen label columns plus the 57-column value and " |" give the 72-column frame.
    EXPECT_EQ(std::string(label).size(), 13u) << label;
  }
  EXPECT_EQ(race::headBoxBottomLine(), row(" `" + std::string(49, '-') + "[ Brenvik 2.1.944 ]-'"));
}

TEST(SiteFooter, FilledInG6ModeAndEmptyForRaiden) {
  struct Case {
    const char* name;
    bool raidenFTPd;
    std::string footer, siteName, expected;
  };
  // The last case shows placeholders are filled in one pass: a site name that itself holds
  // "$SiteName" is left as written.
  const std::vector<Case> cases = {
      {"RaidenFTPD adds its own footer", true, "Welcome to $SiteName", "SITE", ""},
      {"both placeholders", false, "$SiteName - $FullName", "SITE", "SITE - Full Site Name\r\n\r\n"},
      {"any letter case, every occurrence", false, "$sitename/$SITENAME/$fullNAME", "SITE",
       "SITE/SITE/Full Site Name\r\n\r\n"},
      {"no placeholder", false, "plain", "SITE", "plain\r\n\r\n"},
      {"empty footer still ends with two line ends", false, "", "SITE", "\r\n\r\n"},
      {"a site name holding its own placeholder is not filled again", false, "$SiteName", "$SiteName!",
       "$SiteName!\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per case, so no setting carries over from the case before.
    brenvik::RunContext context;
    context.config.raidenFTPd = c.raidenFTPd;
    context.config.msgFooter = c.footer;
    context.config.SiteName = c.siteName;
    context.config.FullName = "Full Site Name";
    EXPECT_EQ(race::siteFooter(context), c.expected);
  }
}

}  // namespace
