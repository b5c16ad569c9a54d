#include "platform/crc32.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace platform {

std::optional<std::uint32_t> fileCrc32(const std::string& path) {
  if (path.empty()) return std::nullopt;
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat info{};
  // A folder or a device has no checksum an SFV could list.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return std::nullopt;
  }
  std::vector<unsigned char> block(kCrcBlockSize);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  bool complete = true;
  while (true) {
    ssize_t got = ::read(descriptor, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      complete = false;
      break;
    }
    crc = ::crc32(crc, block.data(), static_cast<uInt>(got));
  }
  ::close(descriptor);
  if (!complete) return std::nullopt;
  return static_cast<std::uint32_t>(crc);
}

}  // namespace platform
