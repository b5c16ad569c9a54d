/*
 * Table-driven checks of the two mirrat helpers against their expected text.
 */
#include "event_hooks/mirrat.h"

#include <gtest/gtest.h>

namespace hooks {
namespace {

// Covers each unit's boundary (999KB, 1.00MB, 1.0GB), comma grouping of large values, ratios with
// and without a colon, the exact-case "Unlimited", and empty, unparsable or negative fields, which
// all yield "0KB".
TEST(Mirrat, CreditsTexts) {
  struct Case {
    std::string size, ratio, text;
  } cases[] = {
      {"500", "1:3", "1.50MB"},        {"300", "1:3", "900KB"},       {"999999", "1:3", "3.0GB"},
      {"500", "Unlimited", "0"},       {"999", "1:1", "999KB"},       {"1000", "1:1", "1.00MB"},
      {"999999", "1:1", "1,000.00MB"}, {"1000000", "1:1", "1.0GB"},   {"1000000000", "1", "1,000.0GB"},
      {"500", "3", "1.50MB"},          {"500", "unlimited", "0KB"},   {"", "1:3", "0KB"},
      {"abc", "1:3", "0KB"},           {"100", "1:2.5", "200KB"},     {"100", "1:x", "0KB"},
      // A negative size or ratio removes nothing.
      {"-500", "1:3", "0KB"},          {"500", "1:-3", "0KB"},        {"-500", "-3", "0KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(creditsText(c.size, c.ratio), c.text) << c.size << " " << c.ratio;
}

// Markers are stripped and upper-case extensions match. An extension that matches the pattern only
// in part, or carries an unknown suffix, gives no row.
TEST(Mirrat, DupeRowNames) {
  struct Case {
    std::string name, extension;
    std::optional<std::string> row;
  } cases[] = {
      {"sg-grp.r05", ".r05", "sg-grp.r05"},
      {"sg-grp.r05-bad", ".r05-bad", "sg-grp.r05"},
      {"01-track.mp3-not_tested", ".mp3-not_tested", "01-track.mp3"},
      {"SG-GRP.ZIP", ".ZIP", "SG-GRP.ZIP"},
      {"sg-grp.001", ".001", "sg-grp.001"},
      {"sg-grp.nfo", ".nfo", std::nullopt},
      {"sg-grp.rar.ok", ".ok", std::nullopt},
      {"sg-grp.0001", ".0001", std::nullopt},
      {"sg-grp.r05-missing", ".r05-missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dupeRowName(c.name, c.extension), c.row) << c.name;
}

}  // namespace
}  // namespace hooks
