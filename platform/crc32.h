#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Read size of the plain path for files up to kCrcOneThreadUpTo, read and summed in one thread: small,
// because a process pays a page fault for each page of a block it touches the first time, and these
// checks run once per process.
inline constexpr std::size_t kCrcBlockSize = 256 * 1024;

// Larger files are read in one thread and summed in another, so that the copy out of the page cache and
// the checksum overlap and a check takes little more than one read of the file. Their blocks: each
// costs a system call and a hand-over between the threads, so large ones (at 256 MB in the page cache,
// 1 MiB blocks measured about 1.05x one read, 512 KiB 1.1x, 256 KiB 1.15x); two of them, one read while
// the other is summed, make one huge page (more blocks measured no faster).
inline constexpr std::size_t kCrcPipelineBlockSize = 1024 * 1024;
inline constexpr std::size_t kCrcPipelineBlocks = 2;

// Files up to this size are read and summed in one thread: below it, a second thread measured no faster.
inline constexpr std::size_t kCrcOneThreadUpTo = 4 * 1024 * 1024;

// Size of one mapped window of the mapped path: the page cache is read in place, without a copy, and
// at most this much of a file is mapped at a time, so a run's memory does not grow with the file.
inline constexpr std::size_t kCrcMapWindow = 4 * 1024 * 1024;

// How the bytes reach the checksum.
// Reading measured faster here than mapping (mapping and unmapping windows cost more than the copy
// saves), so it is the default; both give the same checksum of the same bytes.
enum class CrcRead {
  kPlain,   // read() in file order; a large file's blocks are summed by a second thread while the next are read
  kMapped,  // mapped windows; a window that cannot be mapped, or that the file shrank under, is read plainly
};

// The CRC-32 (the one SFV files list) of a regular file's bytes, read to the end the file has while it
// is read; nothing when the file cannot be opened or read to its end. `between`, when given, is called
// in the calling thread with the bytes read so far after each window or block is read (tests change
// the file there); the summing may lag behind it by a few blocks.
std::optional<std::uint32_t> fileCrc32(const std::string& path, CrcRead how = CrcRead::kPlain,
                                       const std::function<void(std::uint64_t)>& between = {});

// The CRC-32 of bytes in memory.
std::uint32_t crc32Of(std::string_view bytes);

}  // namespace platform
