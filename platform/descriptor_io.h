#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

// Creates a file that must be new: never by a link's name, never over anything there.
inline constexpr int kNoFollowCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A stood-in full disk (tests only; see FullDiskStandIn in tests/support): while set, writes through
// writeAll to files below `folder` (every file when it is empty) whose names hold `name` (all of them
// when it is empty) put at most `room` more bytes and then fail with ENOSPC, the way a file system
// does when its last block is taken. Unset in the programs.
struct StandInDisk {
  std::string folder;
  std::uint64_t room = 0;
  std::string name;
};
inline std::optional<StandInDisk>& standInFullDisk() {
  static std::optional<StandInDisk> disk;
  return disk;
}

// The stood-in disk when the open file lies on it.
inline StandInDisk* standInDiskOf(int descriptor) {
  auto& disk = standInFullDisk();
  if (!disk) return nullptr;
  if (disk->folder.empty() && disk->name.empty()) return &*disk;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0) return nullptr;
  const std::string open(path, static_cast<std::size_t>(length));
  const bool below = open.rfind(disk->folder, 0) == 0;
  const bool named = open.find(disk->name, open.rfind('/') + 1) != std::string::npos;
  return below && named ? &*disk : nullptr;
}

// Writes the whole text to an open file; short writes and interruptions are continued. False when a
// write fails.
inline bool writeAll(int descriptor, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    std::size_t wanted = text.size() - written;
    StandInDisk* disk = standInDiskOf(descriptor);
    if (disk) {
      if (disk->room == 0) {
        errno = ENOSPC;
        return false;
      }
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, disk->room));
    }
    ssize_t now = ::write(descriptor, text.data() + written, wanted);
    if (now < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(now);
    if (disk) disk->room -= static_cast<std::uint64_t>(now);
  }
  return true;
}

// Opens the file for writing without waiting (a FIFO would wait for a reader that may never come) and
// keeps it only when it is a regular file; -1 otherwise. A regular file ignores O_NONBLOCK (its reads,
// writes and flock waits block as usual), so the flag is left set rather than cleared by two more calls.
inline int openRegularForWriting(const std::string& path, int flags, mode_t permissions = 0666) {
  int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, permissions);
  if (descriptor < 0) return -1;
  struct stat kind{};
  if (::fstat(descriptor, &kind) != 0 || !S_ISREG(kind.st_mode)) {
    ::close(descriptor);
    errno = EINVAL;
    return -1;
  }
  return descriptor;
}

// Appends what an open file holds from its position on to `text`, until its end or until `text` holds
// `limit` bytes; interruptions are continued. False when a read fails.
inline bool readUpTo(int descriptor, std::string& text, std::size_t limit) {
  char buffer[65536];
  while (text.size() < limit) {
    ssize_t got = ::read(descriptor, buffer, std::min(sizeof buffer, limit - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// fs::forEachLine on an open file, from its position on. A line over `lineLimit` is skipped, or, when
// `overlongPiece` is given, handed to it as it stands, in pieces (its line end, when it has one, in
// the last), so that a copy can keep it; `overlongPiece` returns false to stop like `take`. False when
// a read fails.
bool forEachLineIn(int descriptor, const std::function<bool(const std::string&)>& take, std::size_t lineLimit,
                   const std::function<bool(std::string_view)>& overlongPiece = {});

}  // namespace platform::detail
