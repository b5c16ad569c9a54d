#pragma once

#include "platform/text_helpers.h"

#include <cstdint>
#include <string>

namespace brenvik {

// The shared text helpers, as Brenvik's code has always named them.
using platform::equalsNoCase;
using platform::isBlank;
using platform::joinText;
using platform::lowerCase;
using platform::normalizeDecimal;
using platform::replaceAll;
using platform::splitText;
using platform::stripNewlines;
using platform::toForwardSlashes;
using platform::trimBlanks;
using platform::upperCase;
using platform::withTrailingSlash;

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 944;

// One decimal, "KB" up to 999999 bytes, "MB" above: 999999 gives 976.6KB, 1000000 gives 1.0MB.
std::string formatSize(std::uint64_t bytes);
// "-[ Brenvik 2.1.944 ]": the program's version, right-aligned in 20 columns.
std::string versionBanner();
// Hyphens in front of the text up to the width; throws std::invalid_argument when the text is wider.
std::string padDashes(const std::string& text, int width);
// The release path of announce lines: the folder after its first `skip` characters, "/"-separated,
// with the last folder in IRC bold.
std::string releaseAnnouncePath(const std::string& folder, int skip);

}  // namespace brenvik
