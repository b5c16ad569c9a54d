#pragma once

#include <string>

namespace tolmar {

// Tolmar's version: SCVER, HELP2, SCCONF and the usage caption show it.
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 315;

// "1.0.315"
inline std::string versionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision);
}

}  // namespace tolmar
