#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Read size of the plain read path: large enough that a release volume of some hundred megabytes
// takes few system calls, small enough to stay in the processor's cache between the copy and the sum
// (measured faster than 1 MiB blocks and than mapping).
inline constexpr std::size_t kCrcBlockSize = 256 * 1024;

// Size of one mapped window of the mapped path: the page cache is read in place, without a copy, and
// at most this much of a file is mapped at a time, so a run's memory does not grow with the file.
inline constexpr std::size_t kCrcMapWindow = 4 * 1024 * 1024;

// How the bytes reach the checksum.
// Reading measured faster here than mapping (mapping and unmapping windows cost more than the copy
// saves), so it is the default; both give the same checksum of the same bytes.
enum class CrcRead {
  kPlain,   // read() into one block
  kMapped,  // mapped windows; a window that cannot be mapped, or that the file shrank under, is read plainly
};

// The CRC-32 (the one SFV files list) of a regular file's bytes, read to the end the file has while it
// is read; nothing when the file cannot be opened or read to its end. `between`, when given, is called
// with the bytes done after each window or block (tests change the file there).
std::optional<std::uint32_t> fileCrc32(const std::string& path, CrcRead how = CrcRead::kPlain,
                                       const std::function<void(std::uint64_t)>& between = {});

}  // namespace platform
