#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A run stopped at one of its kill points (platform/kill_point.h), as a crash or a kill would stop it
// there: the points it passes when nothing stops it, and the same run killed at one of them.
namespace testsite {

// The kill points `run` passes, in order, run to its end in this process.
std::vector<std::string> killPointsPassed(const std::function<void()>& run);

// `run` in a child process whose working folder is `folder`, killed at the `index`-th kill point it
// reaches (counted from 0). True when it died there; false when it ended before (or failed to start).
bool runKilledAt(std::size_t index, const std::string& folder, const std::function<void()>& run);

}  // namespace testsite
