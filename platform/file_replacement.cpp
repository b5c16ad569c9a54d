#include "platform/file_replacement.h"

#include "platform/descriptor_io.h"
#include "platform/entry_owner.h"
#include "platform/file_use.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// How many fresh names a replacement tries before it gives up (another run, or a user, may hold one).
constexpr int kTemporaryNameAttempts = 16;
// A temporary's name ends in "." and this many lower-case hexadecimal digits: the writer's process id
// in the first eight, a random number in the rest.
constexpr std::size_t kTemporaryDigits = 16;
constexpr std::size_t kProcessIdDigits = 8;
// No Linux process id is larger (the kernel's PID_MAX_LIMIT).
constexpr unsigned long kLargestProcessId = 4194304;

// How much of a streamed replacement is gathered before it is written.
constexpr std::size_t kReplaceWriteSize = 64 * 1024;

// The part of a file's name its temporary copies carry between their first dot and their digits. The
// copy's name fits wherever the file's own does: a long name is cut (the digits keep it apart).
std::string copiedName(const std::string& name) {
  return cutAtCharacterBoundary(name, kNameLimit - 2 - kTemporaryDigits);
}

// A new file beside `path` under a name no one else uses, open for writing, with the owner of what it
// replaces (keepOwner); -1 on failure. The name carries the writer's process id, so that what a killed
// writer left can be told from what a running one is writing (removeLeftoverTemporaries).
int createTemporaryBeside(const std::string& path, std::string& temporary, mode_t permissions = 0666) {
  static std::random_device entropy;
  const std::optional<EntryOwner> replaced = ownerOf(path);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08lx%08x", static_cast<unsigned long>(::getpid()), entropy());
    temporary = folderOf(path) + "." + copiedName(nameOf(path)) + suffix;
    int descriptor = ::open(temporary.c_str(), detail::kNoFollowCreate, permissions);
    if (descriptor >= 0) {
      FileUse::markWriting(descriptor);
      if (replaced) {
        keepOwner(descriptor, path, *replaced);
      } else {
        takeOwnerOfItsFolder(descriptor, path);
      }
    }
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Keeps a temporary copy's mark from the close of its written descriptor to the rename (or removal)
// that ends the writing: a copy about to go into place is never swept.
class KeptMark {
 public:
  explicit KeptMark(int descriptor) : descriptor_(descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) {}
  ~KeptMark() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  KeptMark(const KeptMark&) = delete;
  KeptMark& operator=(const KeptMark&) = delete;

 private:
  int descriptor_;
};

// The process id a temporary's name carries: ".", a name, ".", then the digits; nothing for any other name.
std::optional<unsigned long> temporaryWriter(const std::string& name) {
  auto dot = name.find_last_of('.');
  // At least one character of the file's own name between the two dots.
  if (name.empty() || name[0] != '.' || dot == std::string::npos || dot < 2) return std::nullopt;
  if (name.size() - dot - 1 != kTemporaryDigits) return std::nullopt;
  for (std::size_t at = dot + 1; at < name.size(); ++at) {
    if (!std::isxdigit(static_cast<unsigned char>(name[at])) || std::isupper(static_cast<unsigned char>(name[at]))) {
      return std::nullopt;
    }
  }
  unsigned long writer = std::stoul(name.substr(dot + 1, kProcessIdDigits), nullptr, 16);
  if (writer == 0 || writer > kLargestProcessId) return std::nullopt;
  return writer;
}

bool processGone(unsigned long writer) {
  return ::kill(static_cast<pid_t>(writer), 0) != 0 && errno == ESRCH;
}

// The failures of copy_file_range that say the kernel cannot copy between these two files (another
// file system, an older kernel, a file system or file kind without it), not that a copy failed.
bool kernelCannotCopy(int error) { return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP; }

// The same stretch read and written by the program. False when a read or write fails or the file ends
// before the stretch does.
bool copyStretchThroughProgram(int from, std::uint64_t offset, std::uint64_t length, int to) {
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kReplaceWriteSize)), '\0');
  while (length > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const ssize_t got = ::pread(from, buffer.data(), wanted, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !detail::writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// Puts `length` bytes of `from`, from `offset` on, at the position of `to`: copied by the kernel where
// it can, else through the program (also where a stand-in full disk of the tests must see the bytes).
bool copyStretch(int from, std::uint64_t offset, std::uint64_t length, int to) {
  if (detail::standInDiskOf(to)) return copyStretchThroughProgram(from, offset, length, to);
  while (length > 0) {
    auto at = static_cast<off_t>(offset);
    const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, static_cast<std::size_t>(length), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && kernelCannotCopy(errno)) return copyStretchThroughProgram(from, offset, length, to);
    if (copied <= 0) return false;  // an error, or the file ends before the stretch
    offset += static_cast<std::uint64_t>(copied);
    length -= static_cast<std::uint64_t>(copied);
  }
  return true;
}

}  // namespace

int removeLeftoverTemporaries(const std::string& folder, const LeftoverCopy& mayGo) {
  // Only the names of copies are made and sorted: a section's record is swept among thousands of
  // releases, of which no name begins with ".".
  auto listing = FolderListing::read(folder.empty() ? "." : folder, '.', [](std::string_view name) {
    return temporaryWriter(std::string(name)).has_value();
  });
  return listing ? removeLeftoverTemporaries(*listing, mayGo) : 0;
}

int removeLeftoverTemporaries(FolderListing& listing, const LeftoverCopy& mayGo) {
  int removed = 0;
  const std::string& folder = listing.folder();
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : listing.names()) {
    auto writer = temporaryWriter(name);
    if (!writer || !processGone(*writer)) continue;
    // Only a file: a link or folder of that name is someone else's.
    struct stat info{};
    const std::string path = base + name;
    // Nor a copy its writer still marks (one in another pid namespace, whose id tells nothing here).
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || FileUse::inUse(path)) continue;
    // "." + the replaced file's name + "." + the digits.
    const std::string standsFor = name.substr(1, name.size() - kTemporaryDigits - 2);
    if (mayGo(name, standsFor) && ::unlink(path.c_str()) == 0) {
      listing.forget(name);
      ++removed;
    }
  }
  return removed;
}

bool changedLately(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return true;
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
  return changed > std::chrono::system_clock::now() - kLeftoverCopyAge;
}

namespace {

constexpr const char* kCopyMayBeLeft = "user.site.record_copy_left";

class ErrnoKept {
 public:
  ErrnoKept() : kept_(errno) {}
  ~ErrnoKept() { errno = kept_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int kept_;
};

}  // namespace

void markCopyMayBeLeft(int descriptor) {
  const ErrnoKept kept;
  [[maybe_unused]] const int marked = ::fsetxattr(descriptor, kCopyMayBeLeft, "1", 1, 0);
}

void markCopyMayBeLeft(const std::string& path) {
  const ErrnoKept kept;
  [[maybe_unused]] const int marked = ::lsetxattr(path.c_str(), kCopyMayBeLeft, "1", 1, 0);
}

bool copyMayBeLeft(int descriptor) {
  const ErrnoKept kept;
  return ::fgetxattr(descriptor, kCopyMayBeLeft, nullptr, 0) >= 0;
}

bool copyMayBeLeft(const std::string& path) {
  const ErrnoKept kept;
  return ::lgetxattr(path.c_str(), kCopyMayBeLeft, nullptr, 0) >= 0;
}

void unmarkCopyMayBeLeft(int descriptor) {
  const ErrnoKept kept;
  [[maybe_unused]] const int unmarked = ::fremovexattr(descriptor, kCopyMayBeLeft);
}

void unmarkCopyMayBeLeft(const std::string& path) {
  const ErrnoKept kept;
  [[maybe_unused]] const int unmarked = ::lremovexattr(path.c_str(), kCopyMayBeLeft);
}

int removeLeftoverCopiesOf(const std::string& path, const std::vector<std::string>& alongside) {
  std::vector<std::string> copied;
  for (const std::string& file : alongside) {
    if (folderOf(file) == folderOf(path) && !nameOf(file).empty()) copied.push_back(copiedName(nameOf(file)));
  }
  if (nameOf(path).empty()) return 0;
  copied.push_back(copiedName(nameOf(path)));
  return removeLeftoverTemporaries(folderOf(path), [&](const std::string&, const std::string& standsFor) {
    return std::find(copied.begin(), copied.end(), standsFor) != copied.end();
  });
}

int removeOldCopiesOf(const std::string& path) {
  if (nameOf(path).empty()) return 0;
  const std::string copied = copiedName(nameOf(path));
  return removeLeftoverTemporaries(folderOf(path), [&](const std::string& copy, const std::string& standsFor) {
    return standsFor == copied && !changedLately(folderOf(path) + copy);
  });
}

bool replaceByRename(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  return replaceByRenameStreamed(path, [&](const PieceWriter& write) { return write(text); }, mode);
}

bool replaceByRenameStreamed(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                             std::optional<unsigned> mode, const BeforeRename& beforeRename) {
  return replaceByRenameStreamed(
      path, [&](const PieceWriter& write, const StretchCopier&) { return produce(write); }, mode, beforeRename);
}

bool replaceByRenameStreamed(const std::string& path,
                             const std::function<bool(const PieceWriter&, const StretchCopier&)>& produce,
                             std::optional<unsigned> mode, const BeforeRename& beforeRename) {
  if (path.empty() || nameOf(path).empty()) return false;
  std::string temporary;
  // With a mode of its own the file is the owner's alone until it has that mode: it may hold a secret.
  int descriptor = createTemporaryBeside(path, temporary, mode ? 0600 : 0666);
  if (descriptor < 0) return false;
  const KeptMark mark(descriptor);
  bool written = !mode || ::fchmod(descriptor, *mode & 07777) == 0;
  // Small pieces (the lines of a record file) are gathered into writes of a useful size.
  std::string pending;
  auto flush = [&] {
    written = written && detail::writeAll(descriptor, pending);
    pending.clear();
    return written;
  };
  PieceWriter write = [&](std::string_view piece) {
    if (pending.size() + piece.size() < kReplaceWriteSize) {
      pending.append(piece);
      return written;
    }
    return flush() && (written = detail::writeAll(descriptor, piece));
  };
  // A new file copied from another takes its room, that file's size, in one piece before its first
  // stretch: ext4 allocates what a file renamed over another still lacks in the rename, and writes it
  // out there (its guard for files replaced by rename), which costs about as much as the copy again.
  // The room past the new file's end goes again once it is written.
  bool roomAsked = false, roomTaken = false;
  StretchCopier copy = [&](int from, std::uint64_t offset, std::uint64_t length) {
    struct stat source{};
    if (!roomAsked && ::fstat(from, &source) == 0 && source.st_size > 0) {
      roomTaken = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, source.st_size) == 0;
    }
    roomAsked = true;
    return flush() && (written = copyStretch(from, offset, length, descriptor));
  };
  bool ok = written && produce(write, copy) && flush();
  // Cut at its own end, which gives back the room past it and changes nothing of what it holds.
  if (const off_t end = ok && roomTaken ? ::lseek(descriptor, 0, SEEK_CUR) : -1; end >= 0) {
    [[maybe_unused]] const int trimmed = ::ftruncate(descriptor, end);
  }
  struct stat made{};
  ok = ok && (!beforeRename || ::fstat(descriptor, &made) == 0);
  ok = ::close(descriptor) == 0 && ok;
  ok = ok && (!beforeRename || beforeRename({temporary, static_cast<std::uint64_t>(made.st_dev),
                                             static_cast<std::uint64_t>(made.st_ino)}));
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

namespace {

// Whether a rename of a new file beside it can put one in place of what has the name `path`: nothing,
// or a regular file or a link that is neither marked immutable or append-only nor mounted over the name
// (a configuration bound into a container is another file system's), in a folder not marked
// append-only (which takes new names but lets none go, a replaced one included). Where the file system
// keeps no such marks, none is found. `device` is then the file system the name lies on.
bool replaceableByRename(const std::string& path, dev_t& device) {
  auto marked = [](const struct statx& info, std::uint64_t marks) {
    return (info.stx_attributes & info.stx_attributes_mask & marks) != 0;
  };
  struct statx info{};
  const std::string folder = folderOf(path).empty() ? "." : folderOf(path);
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &info) != 0 || marked(info, STATX_ATTR_APPEND)) return false;
  device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.stx_mode) && !S_ISLNK(info.stx_mode)) return false;
  if (marked(info, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND | STATX_ATTR_MOUNT_ROOT)) return false;
  device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
  return true;
}

}  // namespace

FileBeside::FileBeside(const std::string& path, std::string_view text, std::optional<unsigned> mode) : path_(path) {
  if (path.empty() || nameOf(path).empty()) return;
  // Looked at before anything is made: a folder that lets no name go would keep the new file too.
  dev_t device = 0;
  if (!replaceableByRename(path, device)) return;
  // With a mode of its own the file is the owner's alone until it has that mode: it may hold a secret.
  int descriptor = createTemporaryBeside(path, temporary_, mode ? 0600 : 0666);
  if (descriptor < 0) return;
  struct stat made{};
  bool ok = (!mode || ::fchmod(descriptor, *mode & 07777) == 0) && detail::writeAll(descriptor, text) &&
            ::fstat(descriptor, &made) == 0 && made.st_dev == device;
  // The mark lives on in a descriptor of its own; the written one is closed to learn that the bytes
  // were taken.
  int mark = ok ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
  ok = ::close(descriptor) == 0 && ok && mark >= 0;
  if (ok) {
    mark_ = mark;
    return;
  }
  if (mark >= 0) ::close(mark);
  ::unlink(temporary_.c_str());
}

FileBeside::~FileBeside() {
  if (mark_ < 0) return;
  if (!placed_) ::unlink(temporary_.c_str());
  ::close(mark_);
}

bool FileBeside::putInPlaceWhereFree() {
  if (mark_ < 0 || placed_) return false;
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::link(temporary_.c_str(), path_.c_str()) == 0;
}

bool FileBeside::putInPlace() {
  if (mark_ < 0 || placed_) return false;
  placed_ = ::rename(temporary_.c_str(), path_.c_str()) == 0;
  return placed_;
}


bool copyByRename(const std::string& from, const std::string& to) {
  if (!fileExists(from) || nameOf(to).empty()) return false;
  int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  std::string temporary;
  int target = createTemporaryBeside(to, temporary);
  const KeptMark mark(target);
  bool ok = target >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = detail::writeAll(target, std::string(buffer, static_cast<std::size_t>(got)));
  }
  ::close(source);
  if (target < 0) return false;
  ok = ::close(target) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace platform::fs
