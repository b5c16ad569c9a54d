/*
 * Stopwatch: StartTimer records the start tick and clears the stop tick; Elapsed counts to the
 * stop tick, or to now while the stop tick is 0.
 */
#include "platform/q_timer.h"

#include "platform/tick_clock.h"

#include <stdexcept>

namespace platform {

qTimer::qTimer(TickSource tick) : tick_(tick ? std::move(tick) : defaultTick()) {}

qTimer::TickSource qTimer::defaultTick() { return tickCount; }

void qTimer::StopTimer() { stopTick_ = tick_(); }

void qTimer::StartTimer() {
  startTick_ = tick_();
  stopTick_ = 0;
}

// The text is ignored, but reading Elapsed can still throw std::overflow_error.
void qTimer::DebugTrace(const std::string&) { (void)Elapsed(); }

std::int32_t qTimer::Elapsed() const {
  std::int64_t end = stopTick_ != 0 ? stopTick_ : tick_();
  std::int64_t difference = end - static_cast<std::int64_t>(startTick_);
  // For example, start INT32_MAX - 10 and end INT32_MIN + 10 give a difference near -2^32, which
  // throws.
  if (difference > INT32_MAX || difference < INT32_MIN) throw std::overflow_error("Overflow");
  return static_cast<std::int32_t>(difference);
}

}  // namespace platform
