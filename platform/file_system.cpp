#include "platform/file_system.h"

#include "platform/descriptor_io.h"
#include "platform/file_use.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::fs {

namespace stdfs = std::filesystem;

bool exists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool entryExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool fileExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return stamp;
}

bool folderExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool removeFile(const std::string& path) {
  return fileExists(path) && ::unlink(path.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to) {
  if (!fileExists(from)) return false;
  std::error_code error;
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, error);
  return !error;
}

bool moveFile(const std::string& from, const std::string& to) {
  if (!exists(from)) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // Another file system (a work folder on its own disk): a file is copied, then the original removed.
  if (errno != EXDEV || !fileExists(from)) return false;
  if (!copyFile(from, to)) return false;
  if (::unlink(from.c_str()) == 0) return true;
  ::unlink(to.c_str());
  return false;
}

bool createFolder(const std::string& path) {
  std::error_code error;
  stdfs::create_directories(path, error);
  return folderExists(path);
}

namespace {

// Up to `limit` bytes from the start of a regular file, opened with `flags` added; nothing when it is
// missing, no regular file or cannot be read. Opened without waiting, so that a pipe by that name can
// never hold the run up; it is then refused as no regular file.
std::optional<std::string> readRegular(const std::string& path, int flags, std::size_t limit) {
  if (path.empty()) return std::nullopt;
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (descriptor < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> text;
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    // Room for the whole file at once: a large one is not copied again at every doubling.
    text->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit)));
    if (!detail::readUpTo(descriptor, *text, limit)) text.reset();
  }
  ::close(descriptor);
  return text;
}

}  // namespace

std::optional<std::string> readText(const std::string& path) {
  return readRegular(path, 0, std::string().max_size());
}

namespace {

bool writeWithFlags(const std::string& path, const std::string& text, int flags) {
  if (path.empty()) return false;
  int descriptor = detail::openRegularForWriting(path, flags | O_WRONLY);
  if (descriptor < 0) return false;
  bool ok = detail::writeAll(descriptor, text);
  return ::close(descriptor) == 0 && ok;
}

}  // namespace

bool writeText(const std::string& path, const std::string& text) {
  return writeWithFlags(path, text, O_CREAT | O_TRUNC);
}

bool appendText(const std::string& path, const std::string& text, bool createWhenMissing) {
  return writeWithFlags(path, text, O_APPEND | (createWhenMissing ? O_CREAT : 0));
}

std::optional<FolderListing> FolderListing::read(const std::string& folder) {
  // Read with the system's own calls: the entry's kind comes with its name, and only a link (or an
  // entry of a kind the file system does not tell) costs a look at what it leads to. A check lists its
  // release on every upload.
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return std::nullopt;
  FolderListing listing;
  listing.folder_ = folder;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  bool failed = false;
  while (true) {
    errno = 0;
    const dirent* found = ::readdir(directory);
    if (found == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = name;
    unsigned char kind = found->d_type;
    if (kind == DT_LNK || kind == DT_UNKNOWN) {
      struct stat target{};
      kind = ::stat((base + entry.name).c_str(), &target) != 0 ? DT_UNKNOWN
             : S_ISDIR(target.st_mode)                          ? DT_DIR
             : S_ISREG(target.st_mode)                          ? DT_REG
                                                                : DT_UNKNOWN;
    }
    entry.folder = kind == DT_DIR;
    entry.file = kind == DT_REG;
    listing.entries_.push_back(std::move(entry));
  }
  ::closedir(directory);
  if (failed) return std::nullopt;
  std::sort(listing.entries_.begin(), listing.entries_.end(),
            [](const Entry& left, const Entry& right) { return listedBefore(left.name, right.name); });
  return listing;
}

std::vector<std::string> FolderListing::files() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) {
    if (entry.file) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> FolderListing::folders() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) {
    if (entry.folder) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> FolderListing::names() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) names.push_back(entry.name);
  return names;
}

void FolderListing::forget(const std::string& name) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.name == name; });
}

std::optional<std::vector<std::string>> listFiles(const std::string& folder) {
  auto listing = FolderListing::read(folder);
  if (!listing) return std::nullopt;
  return listing->files();
}

std::optional<std::vector<std::string>> listFolders(const std::string& folder) {
  auto listing = FolderListing::read(folder);
  if (!listing) return std::nullopt;
  return listing->folders();
}

FolderEntries::FolderEntries(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  stdfs::directory_iterator it(folder_.empty() ? "." : folder_, error);
  // Stepped with an error code: a folder that fails half-way keeps what was read.
  for (; !error && it != stdfs::directory_iterator(); it.increment(error)) {
    std::string entry = it->path().filename().string();
    byUpperCaseName_[upperCase(entry)].push_back(entry);
  }
}

namespace {

// A name from outside that can mean no entry of a folder: a path, the folder itself or its parent,
// or a name holding byte 0, which the system's calls would read only up to that byte (and so find
// another file).
bool meansNoEntry(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
}

}  // namespace

std::optional<std::string> FolderEntries::entryName(const std::string& name) const {
  if (meansNoEntry(name)) return std::nullopt;
  if (entryExists(folder_ + name)) return name;
  auto found = byUpperCaseName_.find(upperCase(name));
  if (found == byUpperCaseName_.end()) return std::nullopt;
  std::optional<std::string> meant;
  for (const std::string& entry : found->second) {
    if (!entryExists(folder_ + entry)) continue;
    if (meant) return std::nullopt;  // two spellings: neither is meant
    meant = entry;
  }
  return meant;
}

std::optional<std::string> entryName(const std::string& folder, const std::string& name) {
  if (meansNoEntry(name)) return std::nullopt;
  if (entryExists(folder + name)) return name;
  return FolderEntries(folder).entryName(name);
}

std::string entryPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path += entryName(path, part).value_or(part);
    if (slash == std::string::npos) return path;
    path += "/";
    start = slash + 1;
  }
}

namespace {

// The running program's own path, read once: the programs ask for it at every start. Empty when it
// cannot be read.
const std::string& ownPath() {
  static const std::string path = [] {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 && static_cast<std::size_t>(length) < sizeof buffer
               ? std::string(buffer, static_cast<std::size_t>(length))
               : std::string();
  }();
  return path;
}

}  // namespace

std::string programFolder() { return ownPath().empty() ? "./" : folderOf(ownPath()); }

std::string programFile(const std::string& name) { return ownPath().empty() ? name : ownPath(); }

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool lessNoCase(const std::string& left, const std::string& right) {
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) < std::toupper(static_cast<unsigned char>(b));
  });
}

bool listedBefore(const std::string& left, const std::string& right) {
  if (lessNoCase(left, right)) return true;
  if (lessNoCase(right, left)) return false;
  return left < right;  // names that differ only in case keep a fixed order
}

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

constexpr int kNoFollowCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The part of a file's name its temporary copies carry between their first dot and their digits. The
// copy's name fits wherever the file's own does: a long name is cut (the digits keep it apart).
std::string copiedName(const std::string& name) {
  return cutAtCharacterBoundary(name, kNameLimit - 2 - kTemporaryDigits);
}

// A new file beside `path` under a name no one else uses, open for writing; -1 on failure. The name
// carries the writer's process id, so that what a killed writer left can be told from what a running
// one is writing (removeLeftoverTemporaries).
int createTemporaryBeside(const std::string& path, std::string& temporary, mode_t permissions = 0666) {
  static std::random_device entropy;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08lx%08x", static_cast<unsigned long>(::getpid()), entropy());
    temporary = folderOf(path) + "." + copiedName(nameOf(path)) + suffix;
    int descriptor = ::open(temporary.c_str(), kNoFollowCreate, permissions);
    if (descriptor >= 0) FileUse::markWriting(descriptor);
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

}  // namespace

int removeLeftoverTemporaries(const std::string& folder, const LeftoverCopy& mayGo) {
  auto listing = FolderListing::read(folder.empty() ? "." : folder);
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

bool createExclusive(const std::string& path, const std::string& text, unsigned permissions) {
  if (path.empty()) return false;
  int descriptor = ::open(path.c_str(), kNoFollowCreate, static_cast<mode_t>(permissions));
  if (descriptor < 0) return false;
  bool ok = detail::writeAll(descriptor, text);
  ok = ::close(descriptor) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool replaceByRename(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  return replaceByRenameStreamed(path, [&](const PieceWriter& write) { return write(text); }, mode);
}

bool replaceByRenameStreamed(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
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
  bool ok = written && produce(write) && flush();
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

bool appendNoFollow(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat info{};
  bool ok = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && detail::writeAll(descriptor, text);
  return ::close(descriptor) == 0 && ok;
}

bool createOneFolder(const std::string& path) {
  std::string folder = withoutTrailingSlash(path);
  return !folder.empty() && ::mkdir(folder.c_str(), 0777) == 0;
}

std::optional<std::string> readPrefix(const std::string& path, std::size_t limit) {
  return readRegular(path, O_NOFOLLOW, limit);
}

bool forEachLine(const std::string& path, const std::function<bool(const std::string&)>& take, std::size_t lineLimit) {
  if (path.empty()) return false;
  // Without waiting: a pipe by that name can never hold the run up; it is refused as no regular file.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat info{};
  bool ok = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && detail::forEachLineIn(descriptor, take, lineLimit);
  ::close(descriptor);
  return ok;
}

std::string lexicallyResolved(const std::string& path) {
  if (path.empty()) return path;
  return stdfs::path(path).lexically_normal().string();
}

}  // namespace platform::fs

namespace platform::detail {

bool forEachLineIn(int descriptor, const std::function<bool(const std::string&)>& take, std::size_t lineLimit,
                   const std::function<bool(std::string_view)>& overlongPiece) {
  // The line so far, held up to one byte over the limit (the CR of a CR LF line at the limit); once the
  // line is known to be longer, what comes of it goes on to `overlongPiece`, if anywhere.
  std::string line;
  bool overlong = false;
  bool goOn = true;
  auto passOn = [&](std::string_view piece) {
    if (overlongPiece && !piece.empty()) goOn = overlongPiece(piece);
  };
  auto add = [&](std::string_view part) {
    if (!overlong && line.size() + part.size() <= lineLimit + 1) {
      line.append(part);
      return;
    }
    if (!overlong) {
      overlong = true;
      passOn(line);
      line.clear();
    }
    if (goOn) passOn(part);
  };
  // Ends the line; `ended` tells whether a LF ended it (the last line of a file may lack one).
  auto finish = [&](bool ended) {
    std::string_view content = line;
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (!overlong && content.size() > lineLimit) {
      overlong = true;
      passOn(line);
    }
    if (!overlong) {
      goOn = take(std::string(content));
    } else if (goOn && ended) {
      passOn("\n");
    }
    line.clear();
    overlong = false;
  };
  char buffer[65536];
  while (goOn) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      if (!line.empty() || overlong) finish(false);
      break;
    }
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    while (goOn) {
      std::size_t end = chunk.find('\n');
      add(chunk.substr(0, end));
      if (end == std::string_view::npos) break;
      if (goOn) finish(true);
      chunk.remove_prefix(end + 1);
    }
  }
  return true;
}

}  // namespace platform::detail
