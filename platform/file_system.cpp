#include "platform/file_system.h"

#include "platform/descriptor_io.h"
#include "platform/entry_owner.h"
#include "platform/file_use.h"
#include "platform/list_sorting.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <sys/stat.h>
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

namespace {

// A moment in nanoseconds; one past the year 2262 (a time a user may set) stops at the largest.
std::int64_t nanosecondsOf(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kBillion = 1000000000;
  if (seconds > (std::numeric_limits<std::int64_t>::max() - nanoseconds) / kBillion) return std::numeric_limits<std::int64_t>::max();
  if (seconds < std::numeric_limits<std::int64_t>::min() / kBillion + 1) return std::numeric_limits<std::int64_t>::min();
  return seconds * kBillion + nanoseconds;
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.changedNanoseconds = nanosecondsOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return stamp;
}

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
  struct statx info{};
  if (path.empty() ||
      ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 ||
      !S_ISDIR(info.stx_mode)) {
    return std::nullopt;
  }
  FolderIdentity identity;
  identity.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.inode = info.stx_ino;
  if (info.stx_mask & STATX_BTIME) identity.bornNanoseconds = nanosecondsOf(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
  return identity;
}

std::string folderIdentityText(const FolderIdentity& identity) {
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.bornNanoseconds);
}

std::optional<FolderIdentity> parseFolderIdentity(std::string_view text) {
  FolderIdentity identity;
  const auto field = [&](auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  const auto colon = [&] {
    if (text.empty() || text.front() != ':') return false;
    text.remove_prefix(1);
    return true;
  };
  if (!field(identity.device) || !colon() || !field(identity.inode) || !colon() || !field(identity.bornNanoseconds) ||
      !text.empty()) {
    return std::nullopt;
  }
  return identity;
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
  // Made new where nothing has the name (a move to a free name), and only then given its owner.
  std::error_code error;
  if (stdfs::copy_file(from, to, stdfs::copy_options::none, error)) {
    takeOwnerOfItsFolder(to);
    return true;
  }
  if (error != std::errc::file_exists) return false;
  error.clear();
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
  if (path.empty() || folderExists(path)) return !path.empty();
  // Each missing folder is made in turn from the first that is there, so that each gets its owner.
  const std::string folder = withoutTrailingSlash(path);
  const std::string parent = withoutTrailingSlash(folderOf(folder));
  if (!parent.empty() && !createFolder(parent)) return false;
  return makeOneFolder(folder) || folderExists(folder);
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
  // A file is made only where nothing has the name (never through a link), so that what is made is
  // known and takes its owner.
  int descriptor = detail::openRegularForWriting(path, (flags & ~O_CREAT) | O_WRONLY);
  if (descriptor < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
    descriptor = detail::openRegularForWriting(path, flags | O_EXCL | O_WRONLY);
    if (descriptor >= 0) takeOwnerOfItsFolder(descriptor, path);
    // Made by another run in the meantime: written as it is.
    if (descriptor < 0 && errno == EEXIST) descriptor = detail::openRegularForWriting(path, (flags & ~O_CREAT) | O_WRONLY);
  }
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

namespace {

// A folder's entries read with the system's own call a buffer at a time, no string made of a name: a
// section of thousands of releases is gone through for a few names, and each entry costs a look at its
// first bytes.
class RawEntries {
 public:
  explicit RawEntries(const std::string& folder)
      : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~RawEntries() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  RawEntries(const RawEntries&) = delete;
  RawEntries& operator=(const RawEntries&) = delete;
  bool opened() const { return descriptor_ >= 0; }
  // True when a read failed part of the way: the entries given before it stand.
  bool failed() const { return failed_; }
  // The next entry ("." and ".." among them), or nothing at the end or on a failed read.
  const dirent64* next() {
    if (at_ == filled_) {
      const ssize_t got = ::getdents64(descriptor_, buffer_.get(), kBufferBytes);
      if (got <= 0) {
        // A folder removed while it is listed answers ENOENT: it holds nothing more, and its listing
        // ends there, as readdir ends it.
        failed_ = got < 0 && errno != ENOENT;
        return nullptr;
      }
      filled_ = static_cast<std::size_t>(got);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    return entry;
  }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  int descriptor_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);  // filled by each read
  std::size_t filled_ = 0, at_ = 0;
  bool failed_ = false;
};

bool isDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

}  // namespace

template <typename Wanted>
std::optional<FolderListing> FolderListing::readWhere(const std::string& folder, std::optional<char> first,
                                                      const Wanted& wanted) {
  // Read with the system's own calls: the entry's kind comes with its name, and only a link (or an
  // entry of a kind the file system does not tell) costs a look at what it leads to. A check lists its
  // release on every upload.
  RawEntries raw(folder);
  if (!raw.opened()) return std::nullopt;
  FolderListing listing;
  listing.folder_ = folder;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent64* found = raw.next()) {
    if (first && found->d_name[0] != *first) continue;
    if (isDotOrDotDot(found->d_name)) continue;
    const std::string_view name = found->d_name;
    if (!wanted(name)) continue;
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
  if (raw.failed()) return std::nullopt;
  sortAsListed(listing.entries_, [](const Entry& entry) -> std::string_view { return entry.name; });
  return listing;
}

std::optional<FolderListing> FolderListing::read(const std::string& folder) {
  return readWhere(folder, std::nullopt, [](std::string_view) { return true; });
}

std::optional<FolderListing> FolderListing::read(const std::string& folder, char first,
                                                 const std::function<bool(std::string_view)>& wanted) {
  return readWhere(folder, first, wanted);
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

// Of the entries of `folder` that spell one name in other letter cases, the one still there; nothing
// when none is, or several are (then no one of them is meant).
std::optional<std::string> theOneSpelling(const std::string& folder, const std::vector<std::string>& spellings) {
  std::optional<std::string> meant;
  for (const std::string& entry : spellings) {
    if (!entryExists(folder + entry)) continue;
    if (meant) return std::nullopt;  // two spellings: neither is meant
    meant = entry;
  }
  return meant;
}

}  // namespace

std::optional<std::string> FolderEntries::entryName(const std::string& name) const {
  if (meansNoEntry(name)) return std::nullopt;
  if (entryExists(folder_ + name)) return name;
  auto found = byUpperCaseName_.find(upperCase(name));
  if (found == byUpperCaseName_.end()) return std::nullopt;
  return theOneSpelling(folder_, found->second);
}

std::optional<std::string> entryName(const std::string& folder, const std::string& name) {
  if (meansNoEntry(name)) return std::nullopt;
  if (entryExists(folder + name)) return name;
  // One name: the folder gone through once for its other spellings, no table made of the other
  // entries (a section holds thousands of releases). A read that fails half-way keeps what it read.
  // Each entry passed by its first letter unless it begins as the name does.
  RawEntries raw(folder.empty() ? "." : folder);
  if (!raw.opened()) return std::nullopt;
  const char firstUpper = upperByte(name[0]);
  std::vector<std::string> spellings;
  while (const dirent64* found = raw.next()) {
    if (upperByte(found->d_name[0]) != firstUpper) continue;
    const std::string_view entry = found->d_name;
    if (entry.size() == name.size() && startsWithNoCase(entry, name)) spellings.emplace_back(entry);
  }
  return theOneSpelling(folder, spellings);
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

bool createExclusive(const std::string& path, const std::string& text, unsigned permissions) {
  if (path.empty()) return false;
  int descriptor = ::open(path.c_str(), detail::kNoFollowCreate, static_cast<mode_t>(permissions));
  if (descriptor < 0) return false;
  takeOwnerOfItsFolder(descriptor, path);
  bool ok = detail::writeAll(descriptor, text);
  ok = ::close(descriptor) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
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

bool createOneFolder(const std::string& path) { return makeOneFolder(path); }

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
