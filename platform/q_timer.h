#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Stopwatch on the millisecond tick count. Brenvik, Tolmar, Corvek and Pelvane each time their run
// with one.
class qTimer {
 public:
  using TickSource = std::function<std::int32_t()>;
  explicit qTimer(TickSource tick = defaultTick());

  void StopTimer();
  void StartTimer();
  void DebugTrace(const std::string& unused);
  // Milliseconds from start to stop, or to now while running (stop tick 0). Throws std::overflow_error
  // when the difference leaves the 32-bit range: the tick crossed its largest positive value.
  std::int32_t Elapsed() const;

 private:
  static TickSource defaultTick();
  TickSource tick_;
  std::int32_t startTick_ = 0;
  std::int32_t stopTick_ = 0;
};

}  // namespace platform
