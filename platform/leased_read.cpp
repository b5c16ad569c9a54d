#include "platform/leased_read.h"

#include "platform/descriptor_io.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// A read lease on an open file, for the object's life. The kernel grants it only while nobody has the
// file open for writing; while it is held, an open for writing or a truncation waits until it is let
// go (at most the system's lease break time), and the holder is told by SIGIO, which is ignored
// meanwhile (its default action ends the process).
class ReadLease {
 public:
  enum class Outcome { kHeld, kWriters, kUnavailable };

  explicit ReadLease(int descriptor) : descriptor_(descriptor) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous_);
    if (::fcntl(descriptor_, F_SETLEASE, F_RDLCK) == 0) {
      outcome_ = Outcome::kHeld;
    } else {
      outcome_ = errno == EAGAIN ? Outcome::kWriters : Outcome::kUnavailable;
    }
  }
  ~ReadLease() {
    if (outcome_ == Outcome::kHeld) ::fcntl(descriptor_, F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &previous_, nullptr);
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  Outcome outcome() const { return outcome_; }
  // False once someone began to open the file for writing: the lease is then being broken (its
  // opener waits for us), and the file is about to change.
  bool unbroken() const { return outcome_ != Outcome::kHeld || ::fcntl(descriptor_, F_GETLEASE) == F_RDLCK; }

 private:
  int descriptor_;
  struct sigaction previous_{};
  Outcome outcome_ = Outcome::kUnavailable;
};

}  // namespace

Descriptor::~Descriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int openRegularFile(const std::string& path) {
  const int descriptor = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info{};
  if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

LeasedRead readUnderLease(const std::string& path, std::size_t limit,
                          const std::function<void(int descriptor, const std::string& text)>& whileHeld) {
  LeasedRead read;
  // No wait on a FIFO's writer; a regular file ignores the flag.
  const Descriptor file(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    read.state = errno == ENOENT || errno == ENOTDIR ? LeasedState::kGone : LeasedState::kUnreadable;
    return read;
  }
  struct stat info{};
  read.state = LeasedState::kUnreadable;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return read;
  const ReadLease lease(file.get());
  if (lease.outcome() == ReadLease::Outcome::kWriters) {
    read.state = LeasedState::kArriving;
    return read;
  }
  std::string text;
  if (!detail::readUpTo(file.get(), text, limit + 1) || text.size() > limit) return read;
  if (!lease.unbroken()) {
    read.state = LeasedState::kArriving;
    return read;
  }
  read.state = LeasedState::kWhole;
  read.text = std::move(text);
  whileHeld(file.get(), read.text);
  return read;
}

}  // namespace platform::fs
