/*
 * Checks the two forced-name helpers together, the way their callers use them: the suffix a
 * pattern matched is cleaned, then put in place of the matched end of the name.
 */
#include "platform/forced_names.h"

#include <gtest/gtest.h>

namespace {

TEST(ForcedNames, OnlyTheSuffixThatEndsTheNameCounts) {
  struct Case {
    std::string name, matched;
    std::optional<std::string> replaced;
  } cases[] = {
      {"x.r00.ok", ".r00.ok", "x.r00"},
      {"x.ok.rar", ".ok.rar", "x.rar"},
      {"x.001.good", ".001.good", "x.001"},
      {"song.good.mp3", ".good.mp3", "song.mp3"},
      {"sg-grp.r05.OK", ".r05.OK", "sg-grp.r05"},
      // A word inside the name that holds ".ok" stays.
      {"Rel.okay.r00.ok", ".r00.ok", "Rel.okay.r00"},
      {"/site/iso/Some.r00.ok-GRP/Some.r00.ok", ".r00.ok", "/site/iso/Some.r00.ok-GRP/Some.r00"},
      {"x.r00", ".r00", std::nullopt},
  };
  for (const auto& c : cases) {
    auto suffix = platform::forcedSuffix(c.matched);
    ASSERT_EQ(suffix.has_value(), c.replaced.has_value()) << c.name;
    if (suffix) {
      // Only the last matched.size() characters change, so a ".ok" in "Rel.okay" or in a folder
      // name stays.
      EXPECT_EQ(platform::withForcedSuffix(c.name, c.matched.size(), *suffix), *c.replaced) << c.name;
    }
  }
}

}  // namespace
