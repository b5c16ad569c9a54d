#include "platform/crc32.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::uint32_t crcOf(std::uint32_t crc, const void* bytes, std::size_t size) {
  return libdeflate_crc32(crc, bytes, size);
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads from `offset` to the end of the file, adding to `crc`; false when a read fails.
bool crcByReading(int fd, std::uint64_t offset, std::uint32_t& crc, const std::function<void(std::uint64_t)>& between) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kCrcBlockSize);
  while (true) {
    ssize_t got = ::read(fd, block.get(), kCrcBlockSize);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    crc = crcOf(crc, block.get(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    if (between) between(offset);
  }
}

// A mapped page the file no longer holds (it shrank while mapped) raises SIGBUS on reading. While a
// window is summed, that signal jumps back out of it, and the window is read plainly instead.
thread_local sigjmp_buf* windowJump = nullptr;

void onBusError(int signal) {
  if (windowJump != nullptr) siglongjmp(*windowJump, 1);
  // Not ours: the default action, as if no handler were set.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class BusErrorGuard {
 public:
  BusErrorGuard() {
    struct sigaction action{};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    installed_ = ::sigaction(SIGBUS, &action, &previous_) == 0;
  }
  ~BusErrorGuard() {
    windowJump = nullptr;
    if (installed_) ::sigaction(SIGBUS, &previous_, nullptr);
  }
  bool installed() const { return installed_; }

 private:
  struct sigaction previous_{};
  bool installed_ = false;
};

// Sums one mapped window; false when the file shrank under it (the window's bytes are then unsure).
bool crcOfWindow(const unsigned char* window, std::size_t size, std::uint32_t& crc) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    windowJump = nullptr;
    return false;
  }
  windowJump = &jump;
  crc = crcOf(crc, window, size);
  windowJump = nullptr;
  return true;
}

// The mapped path: windows up to the size the file had when opened, then plain reading from there on
// (what the file grew by, or a window that could not be mapped or shrank under the reading).
bool crcByMapping(int fd, std::uint64_t size, std::uint32_t& crc, const std::function<void(std::uint64_t)>& between) {
  BusErrorGuard guard;
  if (!guard.installed()) return crcByReading(fd, 0, crc, between);
  std::uint64_t offset = 0;
  while (offset < size) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kCrcMapWindow, size - offset));
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) break;
    ::madvise(mapped, length, MADV_SEQUENTIAL);
    std::uint32_t before = crc;
    bool whole = crcOfWindow(static_cast<const unsigned char*>(mapped), length, crc);
    ::munmap(mapped, length);
    // Bytes past a shrunken end read as zeros up to the end of their page, without a signal.
    struct stat info{};
    if (!whole || ::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < offset + length) {
      crc = before;
      break;
    }
    offset += length;
    if (between) between(offset);
  }
  return crcByReading(fd, offset, crc, between);
}

}  // namespace

std::optional<std::uint32_t> fileCrc32(const std::string& path, CrcRead how,
                                       const std::function<void(std::uint64_t)>& between) {
  if (path.empty()) return std::nullopt;
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat info{};
  // A folder or a device has no checksum an SFV could list.
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // read ahead what is not cached yet
  std::uint32_t crc = 0;
  bool complete = how == CrcRead::kMapped ? crcByMapping(file.fd, static_cast<std::uint64_t>(info.st_size), crc, between)
                                          : crcByReading(file.fd, 0, crc, between);
  if (!complete) return std::nullopt;
  return crc;
}

}  // namespace platform
