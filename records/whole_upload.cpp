#include "records/whole_upload.h"

#include "platform/crc32.h"
#include "platform/descriptor_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace records {

using platform::crc32Of;

namespace {

// Short, so that name and value fit the room beside the inode: a full disk, which takes no byte more
// of any file, still takes it there (ext4, tmpfs).
constexpr const char* kCheckedMark = "user.site.checked";
// The content's size (at most 20 digits), ":" and its CRC-32 in 8 hex digits.
constexpr std::size_t kMarkLimit = 20 + 1 + 8;
// Holds no value: the file's name alone is what a user may change.
constexpr const char* kUntestedMark = "user.site.untested";

std::string markOf(std::string_view text) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32Of(text)));
  return std::to_string(text.size()) + ":" + crc;
}

// Whether the mark on the open file names `text`; true where the file system keeps no such mark.
bool markNames(int descriptor, std::string_view text) {
  char mark[kMarkLimit + 1];
  const ssize_t length = ::fgetxattr(descriptor, kCheckedMark, mark, sizeof mark);
  if (length < 0) return errno == ENOTSUP;
  return std::string_view(mark, static_cast<std::size_t>(length)) == markOf(text);
}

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

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Reads the upload whole under a read lease and, where it is whole, calls `whileHeld` with the open
// file before the lease is let go.
WholeUpload readUnderLease(const std::string& path, std::size_t limit,
                           const std::function<void(int descriptor, WholeUpload& upload)>& whileHeld) {
  WholeUpload upload;
  // No wait on a FIFO's writer; a regular file ignores the flag.
  const Descriptor file(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    upload.state = errno == ENOENT || errno == ENOTDIR ? UploadState::kGone : UploadState::kUnreadable;
    return upload;
  }
  struct stat info{};
  upload.state = UploadState::kUnreadable;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return upload;
  const ReadLease lease(file.get());
  if (lease.outcome() == ReadLease::Outcome::kWriters) {
    upload.state = UploadState::kArriving;
    return upload;
  }
  std::string text;
  if (!platform::detail::readUpTo(file.get(), text, limit + 1) || text.size() > limit) return upload;
  if (!lease.unbroken()) {
    upload.state = UploadState::kArriving;
    return upload;
  }
  upload.state = UploadState::kWhole;
  upload.text = std::move(text);
  upload.checked = markNames(file.get(), upload.text);
  whileHeld(file.get(), upload);
  return upload;
}

// The regular file at `path`, opened for reading only, never through a link: -1 for anything else.
int openRegularFile(const std::string& path) {
  const int descriptor = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info{};
  if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

bool markUntested(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  if (file.get() < 0) return false;
  return ::fsetxattr(file.get(), kUntestedMark, "", 0, 0) == 0 || errno == ENOTSUP;
}

bool clearUntestedMark(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  if (file.get() < 0) return false;
  return ::fremovexattr(file.get(), kUntestedMark) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool bearsUntestedMark(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  return file.get() >= 0 && ::fgetxattr(file.get(), kUntestedMark, nullptr, 0) >= 0;
}

WholeUpload readWholeUpload(const std::string& path, std::size_t limit) {
  return readUnderLease(path, limit, [](int, WholeUpload&) {});
}

WholeUpload readAndMarkChecked(const std::string& path, std::size_t limit) {
  return readUnderLease(path, limit, [](int descriptor, WholeUpload& upload) {
    if (upload.checked) return;
    const std::string mark = markOf(upload.text);
    if (::fsetxattr(descriptor, kCheckedMark, mark.data(), mark.size(), 0) == 0) {
      upload.checked = true;
    } else if (errno == ENOTSUP) {
      upload.checked = true;  // nothing can keep the mark here: it counts as every upload did before
    } else {
      upload.markError = errno;
    }
  });
}

}  // namespace records
