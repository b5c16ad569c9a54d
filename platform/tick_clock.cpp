/*
 * Reads CLOCK_MONOTONIC in milliseconds, keeps only the low 32 bits and reads them as signed, so
 * the count wraps about every 49.7 days; sleepFor blocks the calling thread.
 */
#include "platform/tick_clock.h"

#include <thread>
#include <time.h>

namespace platform {

std::int32_t tickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(milliseconds));
}

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace platform
