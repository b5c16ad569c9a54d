#include "platform/crc32.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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

using Progress = std::function<void(std::uint64_t)>;

// One read() of up to `size` bytes: the bytes read, 0 at the end of the file, -1 when the read fails.
ssize_t readBlock(int fd, unsigned char* block, std::size_t size) {
  while (true) {
    ssize_t got = ::read(fd, block, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads from `offset` to the end of the file and sums in the calling thread, adding to `crc`; false
// when a read fails.
bool crcByReadingInTurn(int fd, std::uint64_t offset, std::uint32_t& crc, const Progress& between) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kCrcBlockSize);
  while (true) {
    ssize_t got = readBlock(fd, block.get(), kCrcBlockSize);
    if (got <= 0) return got == 0;
    crc = crcOf(crc, block.get(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    if (between) between(offset);
  }
}

// Memory a process touches for the first time costs a page fault per page (measured some 3.5 ms per MiB
// here, a good part of a volume's read time), so the ring is laid on huge-page boundaries: the kernel can
// then give it whole huge pages, one fault each, where it may.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using RingBytes = std::unique_ptr<unsigned char[], FreeBytes>;

RingBytes ringBytes(std::size_t size) {
  std::size_t whole = (size + kHugePage - 1) / kHugePage * kHugePage;
  auto* bytes = static_cast<unsigned char*>(std::aligned_alloc(kHugePage, whole));
  if (bytes == nullptr) throw std::bad_alloc();
  ::madvise(bytes, whole, MADV_HUGEPAGE);  // a hint only: small pages work the same, slower
  return RingBytes(bytes);
}

// The summing half of the pipelined read: the reading thread fills the ring's blocks in file order and
// hands each over; a thread of its own sums them in that order while the next ones are read.
class SummingThread {
 public:
  // Throws std::system_error when no thread can be started.
  explicit SummingThread(std::uint32_t crc)
      : crc_(crc), ring_(ringBytes(kCrcPipelineBlocks * kCrcPipelineBlockSize)) {
    summer_ = std::thread([this] { sumBlocks(); });
  }
  // Every way out of a read, a failed one or a throwing `between` too, ends and joins the thread.
  ~SummingThread() { finish(); }
  SummingThread(const SummingThread&) = delete;
  SummingThread& operator=(const SummingThread&) = delete;

  // The next block to fill; waits while every block of the ring is still to be summed.
  unsigned char* freeBlock() {
    std::unique_lock lock(mutex_);
    blockSummed_.wait(lock, [this] { return filled_ - summed_ < kCrcPipelineBlocks; });
    return blockAt(filled_);
  }

  // Hands the block freeBlock() gave, holding `length` bytes, over to be summed.
  void filled(std::size_t length) {
    {
      std::lock_guard lock(mutex_);
      lengths_[filled_ % kCrcPipelineBlocks] = length;
      ++filled_;
    }
    blockFilled_.notify_one();
  }

  // Sums what was handed over, ends the thread and gives the checksum.
  std::uint32_t finish() {
    if (summer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        finished_ = true;
      }
      blockFilled_.notify_one();
      summer_.join();
    }
    return crc_;
  }

 private:
  unsigned char* blockAt(std::uint64_t index) {
    return ring_.get() + (index % kCrcPipelineBlocks) * kCrcPipelineBlockSize;
  }

  void sumBlocks() {
    std::unique_lock lock(mutex_);
    while (true) {
      blockFilled_.wait(lock, [this] { return summed_ < filled_ || finished_; });
      if (summed_ == filled_) return;
      const unsigned char* block = blockAt(summed_);
      std::size_t length = lengths_[summed_ % kCrcPipelineBlocks];
      lock.unlock();
      crc_ = crcOf(crc_, block, length);
      lock.lock();
      ++summed_;
      blockSummed_.notify_one();
    }
  }

  std::uint32_t crc_;  // the summing thread's alone until it is joined
  RingBytes ring_;
  std::mutex mutex_;
  std::condition_variable blockFilled_;
  std::condition_variable blockSummed_;
  std::array<std::size_t, kCrcPipelineBlocks> lengths_{};
  std::uint64_t filled_ = 0;
  std::uint64_t summed_ = 0;
  bool finished_ = false;
  std::thread summer_;
};

// As crcByReadingInTurn, with the summing overlapped with the reading of the next blocks. The reading
// stays in the calling thread and in file order, so a file that changes while read gives the bytes
// reading in turn would give, and `between` is called in that thread after each block.
bool crcByReadingPipelined(int fd, std::uint64_t offset, std::uint32_t& crc, const Progress& between) {
  std::optional<SummingThread> summer;
  try {
    summer.emplace(crc);
  } catch (const std::system_error&) {
    return crcByReadingInTurn(fd, offset, crc, between);  // no thread to spare: sum in turn
  } catch (const std::bad_alloc&) {
    return crcByReadingInTurn(fd, offset, crc, between);  // nor the ring's memory: a smaller block
  }
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  while (true) {
    unsigned char* block = summer->freeBlock();
    ssize_t got = readBlock(fd, block, kCrcPipelineBlockSize);
    if (got < 0) return false;
    if (got == 0) break;
    summer->filled(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    if (between) between(offset);
  }
  crc = summer->finish();
  return true;
}

// Reads from `offset` to the end of the file, adding to `crc`; false when a read fails. `size` is the
// size the file had when opened: what is left of it decides whether a summing thread pays off.
bool crcByReading(int fd, std::uint64_t offset, std::uint64_t size, std::uint32_t& crc, const Progress& between) {
  if (size > offset && size - offset > kCrcOneThreadUpTo) return crcByReadingPipelined(fd, offset, crc, between);
  return crcByReadingInTurn(fd, offset, crc, between);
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
bool crcByMapping(int fd, std::uint64_t size, std::uint32_t& crc, const Progress& between) {
  BusErrorGuard guard;
  if (!guard.installed()) return crcByReading(fd, 0, size, crc, between);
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
  return crcByReading(fd, offset, size, crc, between);
}

}  // namespace

std::uint32_t crc32Of(std::string_view bytes) { return crcOf(0, bytes.data(), bytes.size()); }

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
  auto size = static_cast<std::uint64_t>(info.st_size);
  bool complete = how == CrcRead::kMapped ? crcByMapping(file.fd, size, crc, between)
                                          : crcByReading(file.fd, 0, size, crc, between);
  if (!complete) return std::nullopt;
  return crc;
}

}  // namespace platform
