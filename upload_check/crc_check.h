#pragma once

#include <string>

namespace brenvik {

// The verdicts of checkFileCrc. Anything but a match or a mismatch is no verdict: the caller then
// neither accepts nor punishes the file.
inline constexpr int kCrcMismatch = 0;
inline constexpr int kCrcMatch = 1;
inline constexpr int kCrcNoVerdict = -1;

// Compares the CRC-32 of the file with the CRC text of its SFV line (eight hexadecimal digits, any
// letter case): kCrcMatch, kCrcMismatch, or kCrcNoVerdict when the file cannot be read or the text is
// no CRC.
int checkFileCrc(const std::string& path, const std::string& crcText);

}  // namespace brenvik
