#include "platform/formatting.h"

#include <gtest/gtest.h>

TEST(Formatting, FixedRoundsHalvesAwayFromZero) {
  EXPECT_EQ(platform::format::fixed(0.25L, 1), "0.3");
  EXPECT_EQ(platform::format::fixed(-0.25L, 1), "-0.3");
}
