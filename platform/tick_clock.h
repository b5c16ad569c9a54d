#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, as an unsigned 32-bit counter read as a signed number: it
// wraps like the tick count the stopwatch was designed for.
std::int32_t tickCount();

void sleepFor(std::chrono::milliseconds duration);

}  // namespace platform
