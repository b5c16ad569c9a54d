#include "event_hooks/release_alerts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hooks {
namespace {

// Whether one user's wildcard matches the name as the hook tests it.
bool matches(const std::string& wildcard, const std::string& name) {
  platform::MatchBudget budget = alertBudget();
  std::size_t untested = 0;
  return !matchingAlerts({{"bob", wildcard}}, name, budget, untested).empty();
}

TEST(ReleaseAlerts, WildcardsAgainstAName) {
  struct Case {
    std::string wildcard, pattern;
    bool matches;
  } cases[] = {
      {"Some*", "Some.+", true},
      {"*GRP", ".+GRP", true},
      {"*Release*", ".+Release.+", true},
      {"some.release-grp", "some.release-grp", true},
      {"*GRP*", ".+GRP.+", false},
      {"Other*", "Other.+", false},
      {"Some.Release-GRP*", "Some.Release-GRP.+", false},
      {"*", ".+.+", true},
      {"Some(", "Some(", false},  // does not compile: no match, no failure
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alertPattern(c.wildcard), c.pattern) << c.wildcard;
    EXPECT_EQ(matches(c.wildcard, "Some.Release-GRP"), c.matches) << c.wildcard;
  }
  EXPECT_FALSE(matches("Some*", "Some"));
}

// Ordinary wildcards keep matching on the longest name a folder may have, within their few steps.
TEST(ReleaseAlerts, OrdinaryWildcardsMatchTheLongestNames) {
  const std::string name = "Some.Release." + std::string(238, 'x') + "-GRP";
  ASSERT_EQ(name.size(), 255u);
  struct Case {
    std::string wildcard;
    bool matches;
  } cases[] = {{"Some*", true},       {"*GRP", true},         {"*Release*", true}, {"*Some.*.Release*", false},
               {"*Other*", false},     {"*GRP*", false},       {name, true},        {"*x-GRP", true},
               {"*.Release.x*", true}, {"Other*", false}};
  for (const auto& c : cases) {
    platform::MatchBudget budget = alertBudget();
    std::size_t untested = 0;
    auto found = matchingAlerts({{"bob", c.wildcard}}, name, budget, untested);
    EXPECT_EQ(untested, 0u) << c.wildcard;
    EXPECT_EQ(found.size(), c.matches ? 1u : 0u) << c.wildcard;
  }
}

// However many backtracking wildcards there are, the step ends in its short time; the rows read before
// that are tested, an ordinary one among them still matching.
TEST(ReleaseAlerts, BacktrackingWildcardsCannotHoldTheStep) {
  const std::string name = "Some.Release.2024.1080p.WEB.H264-GRPQ";
  // Far more than the step's own time; before the budget a thousand such rows took many seconds.
  constexpr auto kGenerousBound = std::chrono::seconds(3);
  for (std::size_t hostileRows : {1000u, 10000u}) {
    std::vector<AlertRow> rows = {{"alice", "*Release*"}};
    rows.insert(rows.end(), hostileRows, AlertRow{"mallory", "*(.*.*.*.*.*)*Q1*"});
    platform::MatchBudget budget = alertBudget();
    std::size_t untested = 0;
    auto start = std::chrono::steady_clock::now();
    auto found = matchingAlerts(rows, name, budget, untested);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound) << hostileRows;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].user, "alice");
    EXPECT_EQ(untested, hostileRows);
  }
}

// Once the step's time is spent no further wildcard is compiled or tested.
TEST(ReleaseAlerts, NoWildcardIsTestedAfterTheStepsTime) {
  auto now = std::chrono::steady_clock::time_point{};
  // Each look at the clock moves it on by 100 ms: the 250 ms run out after the second row.
  platform::MatchBudget budget = alertBudget([&now] { return now += std::chrono::milliseconds(100); });
  std::size_t untested = 0;
  auto found = matchingAlerts({{"a", "Some*"}, {"b", "*GRP"}, {"c", "*Release*"}, {"d", "Some*"}}, "Some.Release-GRP",
                              budget, untested);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].user, "b");
  EXPECT_EQ(untested, 2u);
}

// One user's wildcards, however many and however they backtrack, leave every other user's ordinary
// alert firing: the owners take turns, and an owner is stopped once a wildcard of his ran out of steps.
TEST(ReleaseAlerts, OneOwnersWildcardsCannotSilenceAnother) {
  const std::string name = "Alert.Release.2024.1080p.WEB.H264-GRPQ";
  std::vector<AlertRow> rows(20000, AlertRow{"racer1", "*(.*.*.*.*.*)*Q1*"});
  rows.push_back({"racer3", "Alert*"});
  platform::MatchBudget budget = alertBudget();
  std::size_t untested = 0;
  auto found = matchingAlerts(rows, name, budget, untested);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].user, "racer3");
  EXPECT_EQ(untested, 20000u);

  // Cheap rows too: with the time spent after two tests, the second owner's row is one of them.
  auto now = std::chrono::steady_clock::time_point{};
  platform::MatchBudget shortBudget = alertBudget([&now] { return now += std::chrono::milliseconds(100); });
  found = matchingAlerts({{"racer1", "Other*"}, {"racer1", "Other*"}, {"racer1", "Other*"}, {"racer3", "Alert*"}}, name,
                         shortBudget, untested);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].user, "racer3");
  EXPECT_EQ(untested, 2u);

  // Found rows keep the query's order; a wildcard that does not compile does not stop its owner.
  budget = alertBudget();
  found = matchingAlerts({{"a", "Alert("}, {"a", "*GRPQ"}, {"b", "*(.*.*.*.*.*)*Q1*"}, {"b", "Alert*"}, {"c", "Alert*"}},
                         name, budget, untested);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].user, "a");
  EXPECT_EQ(found[1].user, "c");
  EXPECT_EQ(untested, 3u);
}

TEST(ReleaseAlerts, RowsOfOneUserMergeInOrder) {
  auto merged = groupAlertsByUser({{"Bob", "Some*"}, {"Bob", "*GRP"}, {"bob", "*Rel*"}, {"", "x"}, {"joe", "Some*"}});
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].user, "Bob");
  EXPECT_EQ(merged[0].wildcards, " Some*<br> *GRP");
  EXPECT_EQ(merged[1].user, "bob");
  EXPECT_EQ(merged[2].user, "");
  EXPECT_EQ(merged[3].wildcards, " Some*");
}

TEST(ReleaseAlerts, VirtualPathThroughThePathTable) {
  std::vector<HookSection> paths(3);
  paths[0] = {"E:/Rips/", "/Rips/", "RIP", true, false};
  paths[1] = {"", "/never/", "X", true, false};
  paths[2] = {"/site/mp3/", "/Mp3/", "MP3", true, false};
  EXPECT_EQ(virtualPath(paths, "E:\\Rips\\Some.Release-GRP", "Some.Release-GRP"), "/Rips/Some.Release-GRP");
  EXPECT_EQ(virtualPath(paths, "/SITE/MP3/0612/Some.Release-GRP", "Some.Release-GRP"), "/Mp3/0612/Some.Release-GRP");
  EXPECT_EQ(virtualPath(paths, "/elsewhere/Rel", "Rel"), "Rel");
  EXPECT_EQ(alertNoticeText("/Mp3/Rel", " Some*"),
            "An incoming release match your critera(s):<br> /Mp3/Rel<br><br> Matching critera(s): <br> Some*");
}

}  // namespace
}  // namespace hooks
