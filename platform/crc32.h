#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The plain path reads in one thread and sums in another, so that the copy out of the page cache and
// the checksum overlap and a check takes little more than the read alone.
//
// Read size of the plain path: each block costs a system call and a hand-over between the threads, so
// large blocks; at 256 MB in the page cache, 1 MiB blocks measured about 1.1x one read of the file,
// 256 KiB blocks about 1.2x.
inline constexpr std::size_t kCrcBlockSize = 1024 * 1024;

// The blocks in flight between the reading and the summing thread: one more than the two being read
// and summed, so that a short stall of either does not hold up the other (more measured no faster);
// few, so that a check's memory stays small whatever the file's size.
inline constexpr std::size_t kCrcPipelineBlocks = 3;

// Files up to this size are read and summed in one thread: below it, starting a thread and touching
// its blocks cost about what the overlap saves.
inline constexpr std::size_t kCrcOneThreadUpTo = 4 * kCrcBlockSize;

// Size of one mapped window of the mapped path: the page cache is read in place, without a copy, and
// at most this much of a file is mapped at a time, so a run's memory does not grow with the file.
inline constexpr std::size_t kCrcMapWindow = 4 * 1024 * 1024;

// How the bytes reach the checksum.
// Reading measured faster here than mapping (mapping and unmapping windows cost more than the copy
// saves), so it is the default; both give the same checksum of the same bytes.
enum class CrcRead {
  kPlain,   // read() in file order into a few blocks, summed by a second thread while the next are read
  kMapped,  // mapped windows; a window that cannot be mapped, or that the file shrank under, is read plainly
};

// The CRC-32 (the one SFV files list) of a regular file's bytes, read to the end the file has while it
// is read; nothing when the file cannot be opened or read to its end. `between`, when given, is called
// in the calling thread with the bytes read so far after each window or block is read (tests change
// the file there); the summing may lag behind it by a few blocks.
std::optional<std::uint32_t> fileCrc32(const std::string& path, CrcRead how = CrcRead::kPlain,
                                       const std::function<void(std::uint64_t)>& between = {});

}  // namespace platform
