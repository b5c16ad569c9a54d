#include "event_hooks/release_alerts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hooks {
namespace {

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
    EXPECT_EQ(alertMatches(c.wildcard, "Some.Release-GRP"), c.matches) << c.wildcard;
  }
  EXPECT_FALSE(alertMatches("Some*", "Some"));
}

TEST(ReleaseAlerts, ARunawayPatternEndsAsNoMatch) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(alertMatches("a(a|aa)+$", std::string(40, 'a') + "!"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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
