#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Read size of the checksum loop: large enough that a release volume of some hundred megabytes takes
// few system calls, small enough that a run never holds more than this of a file in memory.
inline constexpr std::size_t kCrcBlockSize = 1024 * 1024;

// The CRC-32 (the one SFV files list) of a regular file's bytes, read in blocks of kCrcBlockSize;
// nothing when the file cannot be opened or read to its end.
std::optional<std::uint32_t> fileCrc32(const std::string& path);

}  // namespace platform
