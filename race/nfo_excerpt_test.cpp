#include "race/nfo_excerpt.h"

#include "platform/file_system.h"

#include "tests/support/golden_text.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using testsite::row;

std::string excerptRow(const std::string& text) { return row(" | " + text + std::string(67 - text.size(), ' ') + " |"); }

std::string excerptBlock(const std::vector<std::string>& lines) {
  std::string block = row(" | Excerpt from .NFO file                                              |") +
                      row(" | ----------------------                                              |");
  for (const auto& line : lines) block += excerptRow(line);
  return block + row(" |                                                                     |");
}

std::string joined(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string text;
  for (const auto& line : lines) text += line + lineEnd;
  return text;
}

class NfoExcerptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.makeFolder("check");
    context.dirPath = site.path("ISO/Some.Release-GRP/");
    context.config.tempCheck = site.path("check/");
    context.config.scriptPath = site.root();
    context.config.thePattern = "(Release|Size) *:";
    context.flatReleaseName = "Some.Release-GRP";
    context.fileExt = ".rar";
    context.uploadName = "some.r00";
  }

  std::string parse(const std::string& nfoText) {
    state.nfoText = nfoText;
    return race::parseNFO(context, state);
  }

  testsite::TemporaryFolder site{"nfo"};
  brenvik::RunContext context;
  race::RaceState state;
};

// The first match on line 2, the last match 8 lines further down, art, a tab and a long line between.
const std::string kLongLine = "Notes   : " + std::string(70, 'x');
const std::vector<std::string> kNfoLines = {
    "\xC4\xC4\xB1\xB1 art \xB1\xB1\xC4\xC4",  // holds a word, so shown only when it is inside the excerpt
    "  Group proudly presents",
    "   Release : Some.Release",
    "Genre   : Action",
    "\xDB\xDB\xB2\xB2\xB1\xB1 -=-=-=- \xB1\xB1",
    "Date    : 01/02/2026",
    "  line with\ttab  ",
    kLongLine,
    "Rating  : 7/10",
    "Format  : DVD9",
    "Size    : 4.3 GB",
    "greetings to all",
};

TEST_F(NfoExcerptTest, CrLfNfoShowsFiveEntriesAndLfNfoTen) {
  // With CR LF every line break gives extra empty entries: only the lines up to index 10 show.
  std::string crLf = excerptBlock({"Release : Some.Release", "Genre   : Action", "Date    : 01/02/2026",
                                   "line with tab"});
  EXPECT_EQ(parse(joined(kNfoLines, "\r\n")), crLf);
  EXPECT_EQ(site.read("check/Some.Release-GRP.nfo"), crLf);

  // With LF each line is one entry; the last match's own line is shown, and the long line is cut.
  std::string lf = excerptBlock({"Release : Some.Release", "Genre   : Action", "Date    : 01/02/2026", "line with tab",
                                 kLongLine.substr(0, 66), "Rating  : 7/10", "Format  : DVD9", "Size    : 4.3 GB"});
  EXPECT_EQ(parse(joined(kNfoLines, "\n")), lf);
  EXPECT_EQ(site.read("check/Some.Release-GRP.nfo"), lf);
  EXPECT_EQ(parse(joined(kNfoLines, "\r")), lf);

  // A second parse of the same text rewrites the cache with the same block.
  EXPECT_EQ(parse(joined(kNfoLines, "\n")), lf);
  EXPECT_EQ(site.read("check/Some.Release-GRP.nfo"), lf);
}

TEST_F(NfoExcerptTest, TheWalkEndsAfterTheFirstLineShownFromIndexTen) {
  std::vector<std::string> lines = {"intro", "Release: x"};
  for (int i = 1; i <= 14; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back("Size: 1");
  lines.push_back("end");
  // Entry 0 is the line break before the first match's line, so "line 9" is entry 10.
  std::vector<std::string> shown = {"Release: x"};
  for (int i = 1; i <= 9; ++i) shown.push_back("line " + std::to_string(i));
  EXPECT_EQ(parse(joined(lines, "\n")), excerptBlock(shown));
}

TEST_F(NfoExcerptTest, ControlBytesLeaveTheExcerpt) {
  // A NUL is no character an excerpt keeps: the text closes up around it.
  static const char kBytes[] = "head\r\nRelease : X\r\nAB\0CD\r\n\0\0Tail\r\nSize : 1\r\nend\r\n";
  std::string text(kBytes, sizeof kBytes - 1);
  EXPECT_EQ(parse(text), excerptBlock({"Release : X", "ABCD", "Tail", "Size : 1"}));
}

TEST_F(NfoExcerptTest, AnUnwritableCheckerLogCostsNothing) {
  context.config.scriptPath = site.path("missing/");
  context.fileExt = ".NFO";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(parse("intro\r\nRelease: x\r\nend\r\n"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_FALSE(site.exists("missing/Brenvik.log"));
}

TEST_F(NfoExcerptTest, NoExcerptCases) {
  struct Case {
    const char* name;
    std::string text, fileExt;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"no match", "nothing here\r\nat all\r\n", ".rar", false},
      {"one match of another upload", "intro\r\nRelease: x\r\nend\r\n", ".rar", false},
      {"one match of an uploaded NFO is logged", "intro\r\nRelease: x\r\nend\r\n", ".nfo", true},
      {"first match at the very start of an uploaded NFO", "Release: x\r\nSize: 1\r\nend\r\n", ".NFO", true},
      {"last match without a line break after it", "intro\r\nRelease: x\r\nSize: 1", ".rar", false},
      {"empty text", "", ".rar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.fileExt = c.fileExt;
    context.uploadName = "some.nfo";
    EXPECT_EQ(parse(c.text), "");
    EXPECT_FALSE(site.exists("check/Some.Release-GRP.nfo"));
    std::string log = site.read("Brenvik.log");
    if (c.logged) {
      EXPECT_TRUE(log.ends_with(" | some.nfo\r\n")) << log;
      EXPECT_EQ(log.find("\r\n"), log.size() - 2);  // one line
    } else {
      EXPECT_EQ(log, "");
    }
    site.write("Brenvik.log", "");
  }
}

TEST_F(NfoExcerptTest, ScanTakesTheFirstMatchingNfoInListingOrder) {
  site.write("ISO/Some.Release-GRP/a.nfo", "no pattern here\r\n");
  site.write("ISO/Some.Release-GRP/B.NFO", "intro\r\nRelease: x\r\nSize: 1\r\n");
  site.write("ISO/Some.Release-GRP/c.nfo", "Release: other\r\n");
  site.write("ISO/Some.Release-GRP/release.txt", "Release: not an nfo\r\n");
  EXPECT_TRUE(race::scanNFO(context, state));
  EXPECT_EQ(state.nfoFileName, "B.NFO");
  EXPECT_EQ(state.nfoText, "intro\r\nRelease: x\r\nSize: 1\r\n");
}

TEST_F(NfoExcerptTest, ScanReadsOnlyTheBoundedStartOfAHugeNfo) {
  std::string start = "intro\r\nRelease: x\r\nSize: 1\r\n";
  site.write("ISO/Some.Release-GRP/huge.nfo", start + std::string(platform::fs::kNfoReadLimit, 'x'));
  EXPECT_TRUE(race::scanNFO(context, state));
  EXPECT_EQ(state.nfoText.size(), platform::fs::kNfoReadLimit);
  EXPECT_EQ(state.nfoText.rfind(start, 0), 0u);
}

// The excerpt of an NFO sixteen times larger may cost about sixteen times as long, never the square:
// linear work gives a ratio near 16, work that grows with the square 256. The bound lies between them
// with room for a loaded machine and the caches a larger text outgrows.
TEST_F(NfoExcerptTest, ExcerptGrowsWithTheNfo) {
  auto nfoOf = [](int lines) {
    std::string text = "intro\r\nRelease: x\r\n";
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of text\r\n";
    return text + "Size: 1\r\n";
  };
  // The fastest of several runs: a loaded machine (tests run in parallel) slows single runs.
  auto fastest = [&](const std::string& text) {
    double best = 1e9;
    for (int attempt = 0; attempt < 7; ++attempt) {
      auto begin = std::chrono::steady_clock::now();
      EXPECT_FALSE(parse(text).empty());
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
  };
  double small = fastest(nfoOf(10000));
  double large = fastest(nfoOf(160000));
  EXPECT_LT(large / small, 64.0) << "10000 lines: " << small << " s, 160000 lines: " << large << " s";
}

TEST_F(NfoExcerptTest, ScanWithoutMatchKeepsTheLastTextRead) {
  site.write("ISO/Some.Release-GRP/a.nfo", "first\r\n");
  site.write("ISO/Some.Release-GRP/z.nfo", "");
  state.nfoText = "from before";
  EXPECT_FALSE(race::scanNFO(context, state));
  EXPECT_EQ(state.nfoFileName, "z.nfo");
  EXPECT_EQ(state.nfoText, "");

  context.dirPath = site.path("ISO/Missing-Folder/");
  EXPECT_FALSE(race::scanNFO(context, state));
}

TEST_F(NfoExcerptTest, PartFoldersOfAMultiPartReleaseUseTheParentFolder) {
  context.config.multidir = "CD1 CD2 DVD1";
  site.write("ISO/Some.Release-GRP/some.nfo", "intro\r\nRelease: x\r\nSize: 1\r\n");
  site.makeFolder("ISO/Some.Release-GRP/Sample");
  struct Case {
    const char* folder;
    std::string searched;
    bool found;
  };
  const std::vector<Case> cases = {
      {"ISO/Some.Release-GRP/CD2/", "ISO/Some.Release-GRP/", true},
      {"ISO/Some.Release-GRP/cd1/", "ISO/Some.Release-GRP/", true},  // letter case aside
      {"ISO/Some.Release-GRP/D1/", "ISO/Some.Release-GRP/", true},   // a plain substring of the list
      {"ISO/Some.Release-GRP/Sample/", "ISO/Some.Release-GRP/Sample/", false},
      {"ISO/Some.Release-GRP/", "ISO/Some.Release-GRP/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    context.dirPath = site.path(c.folder);
    EXPECT_EQ(race::nfoSearchFolder(context), site.path(c.searched));
    EXPECT_EQ(race::scanNFO(context, state), c.found);
  }
}

TEST_F(NfoExcerptTest, HostilePatternsFindNothingAndEndQuickly) {
  // Nested repetition on a long line that does not match backtracks without end in a plain engine.
  std::string hostile = "intro\r\n" + std::string(20000, 'a') + "!\r\nmore\r\n";
  site.write("ISO/Some.Release-GRP/evil.nfo", hostile);
  for (const char* pattern : {"(a+)+$", "(a|aa)+$", "("}) {
    SCOPED_TRACE(pattern);
    context.config.thePattern = pattern;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(race::scanNFO(context, state));
    EXPECT_EQ(parse(hostile), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(NfoExcerptTest, ExcerptTextPrefersTheCache) {
  state.nfoText = "intro\r\nRelease: x\r\nSize: 1\r\n";
  // No cache: parsed, and the cache written.
  std::string parsed = race::nfoExcerptText(context, state, "someStep");
  EXPECT_EQ(parsed, excerptBlock({"Release: x", "Size: 1"}));
  // A cache is taken as it is, whatever the NFO text says now.
  site.write("check/Some.Release-GRP.nfo", "cached block\r\n");
  EXPECT_EQ(race::nfoExcerptText(context, state, "someStep"), "cached block\r\n");
}

}  // namespace
