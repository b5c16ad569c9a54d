/*
 * Checks the list sorts against results that can be worked out by hand. Fixed cases have only one
 * possible outcome; random upload records are checked for non-descending upper-cased keys and for
 * holding the same lines. A failing key is checked to leave the list as it was, a small thread
 * stack bounds the recursion depth, and the process-wide comparison counter bounds the work.
 * listedOrder is compared with fs::listedBefore over shuffled distinct names. Every generator has
 * a fixed seed, so every run sees the same inputs.
 */
#include "platform/list_sorting.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// lo..hi is the inclusive range handed to the sort, and expected is the whole list afterwards, so
// elements outside the range are checked too.
struct SortCase {
  const char* name;
  Lines list;
  int lo, hi;
  Lines expected;
};

// The listing order made from keys made once per name is the order of fs::listedBefore, name by
// name: case variants, "_" after the letters, prefixes, bytes above 127, empty names, and a run of
// names drawn from a small alphabet where many differ only in case.
TEST(ListedOrder, IsTheOrderOfListedBefore) {
  std::vector<std::string> names = {"b.rar", "A.r00", "a.nfo", "_x", "Z", "c.SFV", "a.NFO", "", "ab", "AB", "aB",
                                    "a", "USER_A", "userb", "\xC9t\xE9", "\xE9t\xE9", "zed", "Zed", "ZED", "[x]", "{x}"};
  std::mt19937 draw(7);
  const std::string alphabet = "aAbB_.[\x80\xFF";
  for (int n = 0; n < 2000; ++n) {
    // Lengths 0 to 5, so empty names and one-byte names occur.
    std::string name(draw() % 6, ' ');
    for (char& c : name) c = alphabet[draw() % alphabet.size()];
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // unique drops only adjacent repeats, hence the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());  // a folder's names are distinct
  // Shuffled so that listedOrder gets no ready-made order.
  std::shuffle(names.begin(), names.end(), draw);

  std::vector<std::string> expected = names;
  // Since the names are distinct and listedBefore breaks case ties by byte order, this comparator
  // gives exactly one expected order.
  std::sort(expected.begin(), expected.end(), platform::fs::listedBefore);
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string> listed;
  // listedOrder returns positions into its input, so they are mapped back to the names.
  for (std::size_t position : platform::listedOrder(views)) listed.push_back(names[position]);
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(platform::listedOrder({}).empty());
}

TEST(QuickSortNoCase, CasesWithOneOutcome) {
  const std::vector<SortCase> cases = {
      {"empty list", {}, 0, -1, {}},
      {"single element", {"b"}, 0, 0, {"b"}},
      {"lo above hi leaves the list", {"c", "b", "a"}, 2, 1, {"c", "b", "a"}},
      {"two elements out of order", {"b", "A"}, 0, 1, {"A", "b"}},
      {"two equal keys keep their order", {"bob", "BOB"}, 0, 1, {"bob", "BOB"}},
      {"two equal keys keep their order, reversed", {"BOB", "bob"}, 0, 1, {"BOB", "bob"}},
      {"empty line sorts first", {"b|x", "", "a|y"}, 0, 2, {"", "a|y", "b|x"}},
      {"only lo..hi is sorted", {"z", "c", "b", "a", "0"}, 1, 3, {"z", "a", "b", "c", "0"}},
      {"underscore after every letter", {"USER_A", "userb", "USERZ"}, 0, 2, {"userb", "USERZ", "USER_A"}},
      {"a prefix is the smaller", {"abc", "ab", "a"}, 0, 2, {"a", "ab", "abc"}},
      {"bytes above 127 after ASCII", {"\xC9t\xE9", "zed", "abc"}, 0, 2, {"abc", "zed", "\xC9t\xE9"}},
  };
  // Each case is taken by copy because the sort changes c.list and cases is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    platform::quickSortNoCase(c.list, c.lo, c.hi);
    EXPECT_EQ(c.list, c.expected);
  }
}

// The upper-cased keys of the result are in order, and the result holds the same lines.
void expectSortedBy(const Lines& original, const Lines& sorted, const std::function<std::string(const std::string&)>& key) {
  ASSERT_EQ(sorted.size(), original.size());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_LE(platform::upperCase(key(sorted[i - 1])), platform::upperCase(key(sorted[i]))) << "at " << i;
  }
  Lines left = original, right = sorted;
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  EXPECT_EQ(left, right);
}

// Users come from the first distinctUsers entries only, so 1 gives every line the user "bob", and
// a line looks like "bob|f12.rar|345|GRP". The empty user and the empty group give empty keys.
Lines randomRecord(std::size_t count, int distinctUsers, unsigned seed) {
  std::mt19937 generator(seed);
  const Lines users = {"bob", "Bob", "BOB", "alice", "Zed", "user_a", "userz", "", "carol", "dave"};
  const Lines groups = {"GRP", "grp", "Other", "", "[x]", "TEAM"};
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(users[generator() % static_cast<unsigned>(distinctUsers)] + "|f" + std::to_string(generator() % 50) +
                    ".rar|" + std::to_string(generator() % 1000) + "|" + groups[generator() % groups.size()]);
  }
  return lines;
}

TEST(QuickSortNoCase, SortsRecordsWithManyEqualKeys) {
  for (std::size_t count : {3u, 10u, 257u, 2000u}) {
    for (int distinctUsers : {1, 3, 10}) {
      SCOPED_TRACE(std::to_string(count) + " lines, " + std::to_string(distinctUsers) + " users");
      // Each size and user count gets its own fixed seed; for example, 257 lines and 3 users give
      // 257 * 31 + 3 = 7970.
      Lines lines = randomRecord(count, distinctUsers, static_cast<unsigned>(count) * 31u + static_cast<unsigned>(distinctUsers));
      Lines sorted = lines;
      platform::quickSortNoCase(sorted, 0, static_cast<int>(sorted.size()) - 1);
      expectSortedBy(lines, sorted, [](const std::string& line) { return line; });
    }
  }
}

// The upper-cased keys are ALICE|..., BOB|A.RAR|..., BOB|B.RAR|..., BOB|C.RAR|... and CAROL|...,
// all distinct, so there is only one outcome.
TEST(QuickSortNoCase, UsersDifferingInCaseEndUpTogether) {
  Lines lines = {"Bob|a.rar|1|G", "carol|x.rar|1|G", "bob|b.rar|1|G", "alice|y.rar|1|G", "Bob|c.rar|1|G"};
  platform::quickSortNoCase(lines, 0, 4);
  EXPECT_EQ(lines.front(), "alice|y.rar|1|G");
  EXPECT_EQ(lines.back(), "carol|x.rar|1|G");
  // The three Bob lines sort by their file names, whatever the letter case of the user.
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end() - 1), (Lines{"Bob|a.rar|1|G", "bob|b.rar|1|G", "Bob|c.rar|1|G"}));
}

TEST(QuickSortByField4, SortsByGroupIgnoringCase) {
  for (std::size_t count : {2u, 5u, 300u}) {
    SCOPED_TRACE(count);
    Lines lines = randomRecord(count, 10, static_cast<unsigned>(count));
    // recordField4 of an empty line is empty, so this line must come first.
    lines.push_back("");  // an empty line has the empty key
    Lines sorted = lines;
    platform::quickSortByField4(sorted, 0, static_cast<int>(sorted.size()) - 1);
    expectSortedBy(lines, sorted, platform::recordField4);
  }
  Lines twoGroups = {"a|f|1|zeta", "b|f|1|Alpha"};
  platform::quickSortByField4(twoGroups, 0, 1);
  // The keys are ZETA and ALPHA, so the Alpha line moves to the front.
  EXPECT_EQ(twoGroups, (Lines{"b|f|1|Alpha", "a|f|1|zeta"}));
  Lines withEmpty = {"a|f|1|G", "", "b|f|1|A"};
  platform::quickSortByField4(withEmpty, 0, 2);
  EXPECT_EQ(withEmpty, (Lines{"", "b|f|1|A", "a|f|1|G"}));
}

TEST(QuickSortByField4, LineWithoutGroupFailsAndLeavesTheList) {
  const Lines lines = {"c|f|1|G3", "b|f|1", "a|f|1|G1"};
  Lines sorted = lines;
  // "b|f|1" has only two bars. Keys are made before any element moves, so the throw leaves the
  // list as it was.
  EXPECT_THROW(platform::quickSortByField4(sorted, 0, 2), std::out_of_range);
  EXPECT_EQ(sorted, lines);
  // Outside the sorted range the short line is never looked at.
  Lines partial = {"c|f|1|G3", "a|f|1|G1", "b|f|1"};
  // Keys are computed only for lo..hi, so the short line at index 2 never reaches recordField4.
  platform::quickSortByField4(partial, 0, 1);
  EXPECT_EQ(partial, (Lines{"a|f|1|G1", "c|f|1|G3", "b|f|1"}));
}

TEST(RecordField4, FourthFieldOrFailure) {
  struct Case {
    std::string line, field;
  };
  // In "|||" the fourth field starts at the end of the line, and substr from there gives the empty
  // string.
  for (const auto& c : std::vector<Case>{{"a|b|c|d|e", "d"}, {"", ""}, {"a|b|c|", ""}, {"u|f|1|GRP", "GRP"}, {"|||", ""}}) {
    EXPECT_EQ(platform::recordField4(c.line), c.field) << c.line;
  }
  // "a|b|c" holds only two bars, one short of reaching a fourth field.
  for (const std::string bad : {"a", "a|b|c", "abc|def"}) EXPECT_THROW(platform::recordField4(bad), std::out_of_range) << bad;
}

TEST(SwapStrings, ExchangesContents) {
  std::string a = "first", b = "second, longer";
  platform::swapStrings(a, b);
  EXPECT_EQ(a, "second, longer");
  EXPECT_EQ(b, "first");
  // Passing one string as both arguments must leave its text as it was.
  platform::swapStrings(a, a);
  EXPECT_EQ(a, "second, longer");
}

// Thousands of equal keys, and long runs of distinct ones. On a thread with a small stack a sort that
// recursed once per partition would overflow; the sort must keep its depth small.
struct StackedSort {
  Lines lines;
  // Set only once both sorts have returned, and read after pthread_join, so it shows that the
  // thread finished its work rather than dying part-way.
  bool done = false;
};

void* sortOnThread(void* argument) {
  auto* job = static_cast<StackedSort*>(argument);
  platform::quickSortNoCase(job->lines, 0, static_cast<int>(job->lines.size()) - 1);
  // The second sort works on the result of the first. Its keys are "GRP" and "G" upper-cased, and
  // the prefix "G" sorts first.
  platform::quickSortByField4(job->lines, 0, static_cast<int>(job->lines.size()) - 1);
  job->done = true;
  return nullptr;
}

TEST(QuickSortNoCase, ThousandsOfEqualKeysOnASmallStack) {
  constexpr std::size_t kSmallStack = 128 * 1024;
  StackedSort job;
  // Both spellings upper-case to "SAME|F|1|GRP", so 6000 keys are equal both as whole lines and as
  // groups.
  for (int i = 0; i < 6000; ++i) job.lines.push_back(i % 2 ? "same|f|1|GRP" : "SAME|F|1|grp");
  // The 3000 distinct keys, from "ascending100000" up, are already in order.
  for (int i = 0; i < 3000; ++i) job.lines.push_back("ascending" + std::to_string(100000 + i) + "|f|1|g");

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, sortOnThread, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);

  ASSERT_TRUE(job.done);
  ASSERT_EQ(job.lines.size(), 9000u);
  for (std::size_t i = 1; i < job.lines.size(); ++i) {
    ASSERT_LE(platform::upperCase(platform::recordField4(job.lines[i - 1])), platform::upperCase(platform::recordField4(job.lines[i])));
  }
}

// The work of a sort is n log n comparisons, also where keys are equal: a release's record holds
// thousands of lines of one group, and a sort that took one line off per partition held the release
// for minutes (quadratic).
TEST(ListSorting, EqualKeysCostNLogNComparisons) {
  constexpr int kLines = 20000;
  // About 4 * 20000 * 14.29, or roughly 1.14 million comparisons.
  const double bound = 4.0 * kLines * std::log2(kLines);
  Lines oneGroup, oneLine, fewUsers;
  for (int i = 0; i < kLines; ++i) {
    // "Racers" and "RACERS" upper-case alike, so the whole record has one group key.
    oneGroup.push_back("user" + std::to_string(i % 7) + "|v" + std::to_string(i) + ".rar|1000|" + (i % 2 ? "Racers" : "RACERS"));
    oneLine.push_back("alice|v.rar|1000|Racers");
    // "bob" and "BOB" lines upper-case to the same key, so every line is equal.
    fewUsers.push_back(std::string(i % 3 ? "bob" : "BOB") + "|v.rar|1|G");
  }
  struct Case {
    const char* name;
    Lines lines;
    std::function<void(Lines&)> sort;
    std::function<std::string(const std::string&)> key;
  };
  const auto wholeLine = [](const std::string& line) { return line; };
  const std::vector<Case> cases = {
      {"a record of one group, by group", oneGroup,
       [](Lines& lines) { platform::quickSortByField4(lines, 0, static_cast<int>(lines.size()) - 1); }, platform::recordField4},
      {"one line over and over, by line", oneLine,
       [](Lines& lines) { platform::quickSortNoCase(lines, 0, static_cast<int>(lines.size()) - 1); }, wholeLine},
      {"one user in two spellings, by line", fewUsers,
       [](Lines& lines) { platform::quickSortNoCase(lines, 0, static_cast<int>(lines.size()) - 1); }, wholeLine},
      {"pairs of one key", oneLine,
       [](Lines& lines) {
         // The values run parallel to the keys and must move with them.
         Lines values(lines.size(), "value");
         platform::quickSortPair(lines, values, 0, static_cast<int>(lines.size()) - 1);
       },
       wholeLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines sorted = c.lines;
    // The counter is process-wide, so the difference taken across the call is the work of this one
    // sort.
    const std::uint64_t before = platform::sortComparisons();
    c.sort(sorted);
    EXPECT_LE(static_cast<double>(platform::sortComparisons() - before), bound);
    expectSortedBy(c.lines, sorted, c.key);
  }
}

}  // namespace
