#include "platform/q_timer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

// A tick source the test sets by hand.
class qTimerTest : public ::testing::Test {
 protected:
  std::int32_t now = 0;
  platform::qTimer timer{[this] { return now; }};
};

TEST_F(qTimerTest, StartStopFreezesTheReading) {
  now = 10000;
  timer.StartTimer();
  now = 11500;
  EXPECT_EQ(timer.Elapsed(), 1500);  // running: up to now
  timer.StopTimer();
  now = 12500;
  EXPECT_EQ(timer.Elapsed(), 1500);  // stopped: frozen
  timer.StartTimer();                // a new measurement
  now = 12600;
  EXPECT_EQ(timer.Elapsed(), 100);
}

TEST_F(qTimerTest, NeverStarted) {
  now = 777;
  EXPECT_EQ(timer.Elapsed(), 777);  // start tick 0
  now = 900;
  timer.StopTimer();
  now = 5000;
  EXPECT_EQ(timer.Elapsed(), 900);  // the stop tick itself
  timer.DebugTrace("ignored");      // reads and discards
}

TEST_F(qTimerTest, StopAtTickZeroKeepsRunning) {
  now = -50;
  timer.StartTimer();
  now = 0;
  timer.StopTimer();  // a stop tick of 0 means "running"
  now = 30;
  EXPECT_EQ(timer.Elapsed(), 80);
  now = 70;
  EXPECT_EQ(timer.Elapsed(), 120);
}

TEST_F(qTimerTest, UnsignedWrapIsFineCrossingTheSignedMaximumOverflows) {
  now = -1;  // the unsigned counter's largest value
  timer.StartTimer();
  now = 3;
  timer.StopTimer();
  EXPECT_EQ(timer.Elapsed(), 4);

  now = INT32_MAX - 10;
  timer.StartTimer();
  now = INT32_MIN + 10;
  EXPECT_THROW(timer.Elapsed(), std::overflow_error);  // running
  timer.StopTimer();
  EXPECT_THROW(timer.Elapsed(), std::overflow_error);  // stopped
  EXPECT_THROW(timer.DebugTrace(""), std::overflow_error);
}

}  // namespace
