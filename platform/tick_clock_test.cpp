#include "platform/tick_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(TickClock, CountsMillisecondsAcrossASleep) {
  std::int32_t before = platform::tickCount();
  platform::sleepFor(std::chrono::milliseconds(60));
  std::int32_t after = platform::tickCount();
  // The counter may wrap between the readings; the unsigned difference is still right.
  auto elapsed = static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before);
  EXPECT_GE(elapsed, 60u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
