/*
 * Checks Regex against tables of cases: execute's positions, texts and groups in first-only and
 * global mode, case handling, anchors that see only the very start and end, empty matches, bytes
 * above 127 and a subject with no data pointer. It also checks replace's group references, and
 * that bad or heavily backtracking patterns throw RegexError within seconds instead of hanging, in
 * both modes.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {

// Readable failures: position, text and the sub-matches.
void PrintTo(const RegexMatch& match, std::ostream* out) {
  *out << "{" << match.position << " \"" << match.text << "\"";
  // Each sub-match is printed quoted, so an empty group shows as "".
  for (const auto& sub : match.subMatches) *out << " \"" << sub << "\"";
  *out << "}";
}

}  // namespace platform

namespace {

using platform::Regex;
using platform::RegexError;
using platform::RegexMatch;

// The pattern that finds a forced upload's extra suffix in an ISO section.
const char* const kForcedIso = R"((\.ok\.|\.good\.|\.)(\d{2}|r(a|\d{1}))((r|\d{1})\.ok|(r|\d{1})\.good|r|\d{1}))";

// Expected values as plain data; the operator== below lets EXPECT_EQ compare a RegexMatch with one
// directly.
struct Expected {
  std::size_t position;
  std::string text;
  std::vector<std::string> subMatches;
};

bool operator==(const RegexMatch& got, const Expected& want) {
  return got.position == want.position && got.text == want.text && got.subMatches == want.subMatches;
}

TEST(Regex, ExecuteFindsMatchesWithPositionsAndGroups) {
  struct Case {
    const char* name;
    std::string pattern;
    bool ignoreCase, global;
    std::string subject;
    std::vector<Expected> expected;
  };
  // In the first case ".200" starts at 8, after "/x/Movie"; group 2 takes "20" through \d{2} and
  // group 4 the next "0", while groups 3, 5 and 6 take no part and come back empty.
  const std::vector<Case> cases = {
      {"a folder name makes the first match", kForcedIso, true, true, "/x/Movie.2004-GRP/x.r00.ok",
       {{8, ".200", {".", "20", "", "0", "", ""}}, {19, ".r00.ok", {".", "r0", "0", "0.ok", "0", ""}}}},
      {"forced name in a plain folder", kForcedIso, true, false, "/x/rel/x.r00.ok",
       {{8, ".r00.ok", {".", "r0", "0", "0.ok", "0", ""}}}},
      {"case ignored", kForcedIso, true, false, "X.R00.OK", {{1, ".R00.OK", {".", "R0", "0", "0.OK", "0", ""}}}},
      {"case kept", kForcedIso, false, false, "X.R00.OK", {}},
      {"first only", "an", false, false, "banana", {{1, "an", {}}}},
      {"global", "an", false, true, "banana", {{1, "an", {}}, {3, "an", {}}}},
      {"empty matches move on by one", "a*", false, true, "baaa", {{0, "", {}}, {1, "aaa", {}}, {4, "", {}}}},
      {"group that takes no part", "(x)?(b)", false, false, "ab", {{1, "b", {"", "b"}}}},
      {"$ is the very end only", "a$", false, false, "a\n", {}},
      {"^ is the very start only", "^b", false, true, "a\nb", {}},
      {"empty subject", "^$", false, true, "", {{0, "", {}}}},
      {"bytes above 127", "\xe9+", false, false, "caf\xe9\xe9!", {{3, "\xe9\xe9", {}}}},
  };
  // The ASSERT on the count stops the test at the first case whose number of matches differs,
  // before indexing past the shorter vector.
  for (const auto& c : cases) {
    Regex regex(c.pattern, c.ignoreCase, c.global);
    auto matches = regex.execute(c.subject);
    ASSERT_EQ(matches.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < matches.size(); ++i) EXPECT_EQ(matches[i], c.expected[i]) << c.name << " #" << i;
    // test must agree with execute on every case.
    EXPECT_EQ(regex.test(c.subject), !c.expected.empty()) << c.name;
  }
  EXPECT_TRUE(Regex("^$", false, false).test(std::string_view{}));  // no data pointer at all
}

TEST(Regex, ReplaceWithGroups) {
  struct Case {
    std::string pattern;
    bool ignoreCase, global;
    std::string subject, replacement, expected;
  };
  const std::vector<Case> cases = {
      {R"((\w+)\.(\w+))", false, false, "file.zip", "$2.$1", "zip.file"},
      {"a", false, false, "banana", "o", "bonana"},
      {"a", false, true, "banana", "o", "bonono"},
      {"ZIP", true, true, "x.zip.Zip", "rar", "x.rar.rar"},
      {"(a)", false, false, "a", "$$1=$1 [$&] $9 $", "$1=a [a] $9 $"},
      {"x*", false, true, "abc", "-", "-a-b-c-"},
      {"q", false, true, "abc", "-", "abc"},
      {R"(\.(ok|good)$)", true, false, "x.r00.OK", "", "x.r00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern, c.ignoreCase, c.global).replace(c.subject, c.replacement), c.expected) << c.pattern;
  }
}

TEST(Regex, FailuresThrowInsteadOfHanging) {
  Regex bad("(unclosed", false, false);  // a bad pattern fails on use, not on construction
  EXPECT_THROW(bad.execute("x"), RegexError);
  EXPECT_THROW(bad.test("x"), RegexError);
  EXPECT_THROW(bad.replace("x", "y"), RegexError);

  // Each pattern runs in both modes, since global matching goes through the same limited loop; the
  // run of a's before the '!' gives (a+)+$ many ways to split them before failing, which the match
  // limit cuts short.
  for (bool global : {false, true}) {
    Regex catastrophic("(a+)+$", false, global);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(catastrophic.execute("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"), RegexError);
    EXPECT_THROW(catastrophic.replace("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", ""), RegexError);
    // Both calls together must end within five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }

  // A moved-to Regex keeps the compiled pattern and still matches.
  Regex moved("a", false, false);
  Regex target = std::move(moved);
  EXPECT_TRUE(target.test("cat"));
}

}  // namespace
