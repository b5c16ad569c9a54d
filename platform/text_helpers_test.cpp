#include "platform/text_helpers.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

const std::string kNoBreakSpace = "\xa0";

TEST(SharedTextHelpers, NormalizeDecimal) {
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
  for (const auto& c : cases) EXPECT_EQ(platform::normalizeDecimal(c.input), c.expected) << "[" << c.input << "]";
}

TEST(SharedTextHelpers, StripNewlines) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"   ", ""},
      {"a\r\nb", "ab"},
      {"\r\n", ""},  // not blank, but nothing is left
      {" a\rb\n ", " ab "},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::stripNewlines(c.input), c.expected);
}

TEST(SharedTextHelpers, ToForwardSlashes) {
  const std::vector<TextCase> cases = {{"", ""}, {"D:\\ftp\\mp3\\", "D:/ftp/mp3/"}, {"/already/fine", "/already/fine"}};
  for (const auto& c : cases) EXPECT_EQ(platform::toForwardSlashes(c.input), c.expected);
}

TEST(SharedTextHelpers, ShortPathTakesTheNameForWhatItLooksLike) {
  testsite::TemporarySite site;
  site.write("Release/file.rar", "x");
  site.write("Release/notes.readme", "x");
  site.makeFolder("Release/Some.Release.Disc2");
  site.makeFolder("Release/CD1");

  EXPECT_EQ(platform::shortPath(site.path("Release/file.rar")), site.path("Release/file.rar"));
  EXPECT_EQ(platform::shortPath(site.path("Release/CD1")), site.path("Release/CD1"));
  // A folder whose name ends in a dot and up to five letters or digits is taken for a file ...
  EXPECT_THROW(platform::shortPath(site.path("Release/Some.Release.Disc2")), std::runtime_error);
  // ... and a file with a six-character extension for a folder; neither exists as that.
  EXPECT_THROW(platform::shortPath(site.path("Release/notes.readme")), std::runtime_error);
  EXPECT_THROW(platform::shortPath(site.path("Release/missing.zip")), std::runtime_error);
}

TEST(WithTrailingSlash, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\ftp\\", "C:\\ftp\\"}, {"C:/ftp/", "C:/ftp/"}, {"C:\\ftp", "C:\\ftp/"},
      {"   ", ""},                {"", ""},               {"C:\\ftp ", "C:\\ftp /"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(platform::withTrailingSlash(path), expected) << "[" << path << "]";
}

TEST(SharedTextHelpers, SplitTextKeepsEmptyParts) {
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
  for (const auto& c : cases) EXPECT_EQ(platform::splitText(c.text, c.separator), c.parts) << c.text;
}

TEST(SharedTextHelpers, CaseAndBlanks) {
  EXPECT_EQ(platform::upperCase("Some.Release-x"), "SOME.RELEASE-X");
  EXPECT_EQ(platform::lowerCase("Some.Release-X"), "some.release-x");
  EXPECT_TRUE(platform::equalsNoCase("NuKe", "nuke"));
  EXPECT_FALSE(platform::equalsNoCase("nuke", "nukes"));
  const std::vector<TextCase> trims = {{"", ""}, {"   ", ""}, {"  a b  ", "a b"}, {"\ta ", "\ta"}};
  for (const auto& c : trims) EXPECT_EQ(platform::trimBlanks(c.input), c.expected) << "[" << c.input << "]";
  EXPECT_TRUE(platform::isBlank(""));
  EXPECT_TRUE(platform::isBlank("  "));
  EXPECT_FALSE(platform::isBlank(" \t"));
  EXPECT_EQ(platform::replaceAll("a%20b%20c", "%20", " "), "a b c");
  EXPECT_EQ(platform::replaceAll("%%", "%", "%%"), "%%%%");  // a replacement is not scanned again
}

// A name the server spelt in another letter case, beyond ASCII too, is held; two names that differ
// in anything but letter case are not.
TEST(SharedTextHelpers, NamesInAnyCaseHoldEveryLetterCaseOfTheirNames) {
  const platform::NamesInAnyCase names({"a.r01-missing", "\xC3\xA9" "bauche.r00", "kelvin", "1.r02", "\xFF" "x"});
  struct Case {
    const char* name;
    bool held;
  };
  const Case cases[] = {
      {"A.R01-MISSING", true},
      {"\xC3\x89" "BAUCHE.R00", true},    // É
      {"\xE2\x84\xAA" "elvin", true},       // the Kelvin sign, whose lower case is k
      {"\xFF" "X", true},                   // a byte that begins no character is one all the same
      {"a.r02-missing", false},
      {"a.r01_missing", false},
      {"ebauche.r00x", false},
      {"\xC3\xA9" "bauche.r0", false},
      {"\xC3\xA9" ".r02", false},            // a letter is never a digit
      {"kelvi", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names.mayHold(c.name), c.held) << c.name;
  EXPECT_FALSE(platform::NamesInAnyCase({}).mayHold(""));
  EXPECT_TRUE(platform::NamesInAnyCase({""}).mayHold(""));
}

TEST(SharedTextHelpers, JoinText) {
  EXPECT_EQ(platform::joinText({"a", "", "b"}, "\r\n"), "a\r\n\r\nb");
  EXPECT_EQ(platform::joinText({"one"}, ","), "one");
  EXPECT_EQ(platform::joinText({}, ","), "");
}

TEST(SharedTextHelpers, ReplaceAllLeftToRightWithoutRescanning) {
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
  for (const auto& c : cases) EXPECT_EQ(platform::replaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

}  // namespace

namespace {

TEST(SharedTextHelpers, CutAtCharacterBoundaryNeverSplitsAUtf8Character) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";        // three bytes
  const std::string smile = "\xF0\x9F\x98\x80";   // four bytes
  const std::vector<Case> cases{
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},         // é would lose its second byte
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"a" + euro + "b", 2, "a"},
      {"a" + euro + "b", 3, "a"},
      {"a" + euro + "b", 4, "a" + euro},
      {smile + "x", 3, ""},
      {smile + "x", 4, smile},
      {"abc", 0, ""},
      {std::string(5, '\x80'), 2, std::string(2, '\x80')},  // not UTF-8: cut where asked
  };
  for (const Case& c : cases) EXPECT_EQ(platform::cutAtCharacterBoundary(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
}

}  // namespace
