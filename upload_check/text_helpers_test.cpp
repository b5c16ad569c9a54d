#include "upload_check/text_helpers.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

const std::string kNoBreakSpace = "\xa0";
const std::string kBold = "\x02";

TEST(TextHelpers, NormalizeDecimal) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"   ", ""},
      {"5", "5"},
      {"66.7", "66.7"},
      {"1,000.5", "1000.5"},
      {"1.000,5", "1000.5"},
      {"1" + kNoBreakSpace + "000,5", "1000.5"},
      {"1,000", "1.000"},  // a lone group mark reads as the decimal mark
      {" 5", ".5"},        // the blank is the rightmost mark
      {"1.000.000,5", "1000000.5"},
      {"12 ", "12."},  // the walk covers trailing blanks too
  };
  for (const auto& c : cases) EXPECT_EQ(brenvik::normalizeDecimal(c.input), c.expected) << "[" << c.input << "]";
}

TEST(TextHelpers, FormatSize) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0.0KB"},
      {256, "0.3KB"},  // 0.25 rounds away from zero
      {512, "0.5KB"},
      {999999, "976.6KB"},
      {1000000, "1.0MB"},  // the unit changes at 999999 bytes, not at 1024 * 1024
      {5ull * 1024 * 1024, "5.0MB"},
      {3ull * 1024 * 1024 * 1024, "3072.0MB"},  // no group mark survives
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(brenvik::formatSize(bytes), expected) << bytes;
}

TEST(TextHelpers, StripNewlines) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"   ", ""},
      {"a\r\nb", "ab"},
      {"\r\n", ""},  // not blank, but nothing is left
      {" a\rb\n ", " ab "},
  };
  for (const auto& c : cases) EXPECT_EQ(brenvik::stripNewlines(c.input), c.expected);
}

TEST(TextHelpers, PadDashesAndVersionBanner) {
  EXPECT_EQ(brenvik::padDashes("[ 5/10 ]", 15), "-------[ 5/10 ]");
  EXPECT_EQ(brenvik::padDashes("[ 5/10 ]", 8), "[ 5/10 ]");
  EXPECT_EQ(brenvik::padDashes("", 15), "");
  EXPECT_EQ(brenvik::padDashes("   ", 2), "");  // blank: empty whatever the width
  EXPECT_THROW(brenvik::padDashes("[ 5/10 ]", 7), std::invalid_argument);
  EXPECT_EQ(brenvik::versionBanner(), "-[ Brenvik 2.1.944 ]");
  EXPECT_EQ(brenvik::versionBanner().size(), 20u);
}

TEST(TextHelpers, ToForwardSlashes) {
  const std::vector<TextCase> cases = {{"", ""}, {"D:\\ftp\\mp3\\", "D:/ftp/mp3/"}, {"/already/fine", "/already/fine"}};
  for (const auto& c : cases) EXPECT_EQ(brenvik::toForwardSlashes(c.input), c.expected);
}

TEST(TextHelpers, ReleaseAnnouncePath) {
  struct Case {
    std::string folder;
    int skip;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"D:\\ftp\\mp3\\0712\\Some.Release-GRP\\", 11, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"D:\\ftp\\mp3\\0712\\Some.Release-GRP", 11, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"/site/ftp/mp3/0712/Some.Release-GRP/", 14, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"/site/ftp/mp3/0712/Some.Release-GRP/", 19, kBold + "Some.Release-GRP" + kBold},  // all bold
      {"/site/ftp/mp3/", 14, ""},    // nothing left after the section
      {"/site/ftp/mp3/", 40, ""},    // count beyond the text
      {"", 0, ""},
      {"/a//b/", 1, "a//" + kBold + "b" + kBold},  // neighbouring slashes keep their empty part
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brenvik::releaseAnnouncePath(c.folder, c.skip), c.expected) << c.folder << " skip " << c.skip;
  }
}

TEST(TextHelpers, ShortPathTakesTheNameForWhatItLooksLike) {
  testsite::TemporarySite site;
  site.write("Release/file.rar", "x");
  site.write("Release/notes.readme", "x");
  site.makeFolder("Release/Some.Release.Disc2");
  site.makeFolder("Release/CD1");

  EXPECT_EQ(brenvik::shortPath(site.path("Release/file.rar")), site.path("Release/file.rar"));
  EXPECT_EQ(brenvik::shortPath(site.path("Release/CD1")), site.path("Release/CD1"));
  // A folder whose name ends in a dot and up to five letters or digits is taken for a file ...
  EXPECT_THROW(brenvik::shortPath(site.path("Release/Some.Release.Disc2")), std::runtime_error);
  // ... and a file with a six-character extension for a folder; neither exists as that.
  EXPECT_THROW(brenvik::shortPath(site.path("Release/notes.readme")), std::runtime_error);
  EXPECT_THROW(brenvik::shortPath(site.path("Release/missing.zip")), std::runtime_error);
}

}  // namespace

TEST(TextHelpers, ReplaceAllLeftToRightWithoutRescanning) {
  struct Case {
    std::string text, from, to, expected;
  };
  const std::vector<Case> cases = {
      {"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
      {"aaa", "a", "aa", "aaaaaa"},  // what was put in is not searched again
      {"aaaa", "aa", "b", "bb"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"", "a", "b", ""},
      {"50%", "%", "%%", "50%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(brenvik::replaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(TextHelpers, SplitTextKeepsEmptyParts) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string text, separator;
    Parts parts;
  };
  const std::vector<Case> cases = {
      {"a|b|c", "|", {"a", "b", "c"}},
      {"a||b", "|", {"a", "", "b"}},
      {"", "|", {""}},
      {"|", "|", {"", ""}},
      {"a\"|\"b|c\"|\"d", "\"|\"", {"a", "b|c", "d"}},
      {"no separator", ",", {"no separator"}},
  };
  for (const auto& c : cases) EXPECT_EQ(brenvik::splitText(c.text, c.separator), c.parts) << c.text;
}
