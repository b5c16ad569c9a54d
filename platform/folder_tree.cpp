/*
 * Lists, measures, removes and renames folder trees, doing each step below the start relative to
 * an open parent (openat, fstatat with AT_SYMLINK_NOFOLLOW) so that a link is looked at as itself
 * and never walked through. namesIn reads the names of an open folder, and addBytes and
 * removeContents recurse through openSubfolder. A failing entry marks the whole walk as failed but
 * does not stop it. The public functions open the starting folder by path and return nothing or
 * false when any part failed.
 */
#include "platform/folder_tree.h"

#include "platform/file_system.h"
#include "platform/list_sorting.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// O_NOFOLLOW with O_DIRECTORY makes a link in the last place fail to open, so a walk never leaves
// the tree through one.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in an open folder, "." and ".." left out; nothing when it cannot be read.
std::optional<std::vector<std::string>> namesIn(int folder) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is read
  // and the caller's `folder` stays open for its later *at calls.
  int listing = ::dup(folder);
  if (listing < 0) return std::nullopt;
  DIR* stream = ::fdopendir(listing);
  if (!stream) {
    ::close(listing);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno is cleared before each call and
  // a nonzero value afterwards means the listing was cut short.
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  bool ok = errno == 0;
  ::closedir(stream);
  if (!ok) return std::nullopt;
  return names;
}

TreeEntry::Kind kindOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return TreeEntry::Kind::kLink;
  if (S_ISDIR(info.st_mode)) return TreeEntry::Kind::kFolder;
  if (S_ISREG(info.st_mode)) return TreeEntry::Kind::kFile;
  return TreeEntry::Kind::kOther;
}

// Opens a subfolder of an open folder, never through a link. A folder the site made unreadable to
// itself (mode 000) is opened after giving its owner the rights back: deleting needs them.
int openSubfolder(int folder, const std::string& name, bool forDelete) {
  int child = ::openat(folder, name.c_str(), kOpenFolder);
  // Rights are given back only when deleting and only after the open was refused with EACCES; a
  // measuring walk treats the folder as unreadable.
  if (child < 0 && errno == EACCES && forDelete && ::fchmodat(folder, name.c_str(), 0700, 0) == 0) {
    child = ::openat(folder, name.c_str(), kOpenFolder);
  }
  if (child >= 0 && forDelete) {
    struct stat info{};
    // Adds rwx for the owner and keeps the other bits, setuid and sticky included: 0500 becomes
    // 0700 and 01555 becomes 01755. Unlinking the entries needs write and search rights on the
    // folder.
    if (::fstat(child, &info) == 0 && (info.st_mode & 0700) != 0700) ::fchmod(child, (info.st_mode & 07777) | 0700);
  }
  return child;
}

bool addBytes(int folder, std::string_view uncounted, std::uint64_t& total) {
  auto names = namesIn(folder);
  if (!names) return false;
  bool ok = true;
  for (const std::string& name : *names) {
    // The skipped name is matched at every level, for files and folders alike. Links and other
    // kinds add no bytes.
    if (name == uncounted) continue;
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    } else if (S_ISDIR(info.st_mode)) {
      int child = openSubfolder(folder, name, false);
      if (child < 0) {
        ok = false;
        continue;
      }
      // The recursion runs even after an earlier failure, so one pass still visits every readable
      // part.
      ok = addBytes(child, uncounted, total) && ok;
      ::close(child);
    }
  }
  return ok;
}

bool removeContents(int folder) {
  auto names = namesIn(folder);
  if (!names) return false;
  bool ok = true;
  for (const std::string& name : *names) {
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      int child = openSubfolder(folder, name, true);
      if (child < 0) {
        ok = false;
        continue;
      }
      bool emptied = removeContents(child);
      ::close(child);
      // A subfolder is removed only when it was emptied. Its descriptor is closed before the
      // unlinkat.
      ok = emptied && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    } else {
      ok = ::unlinkat(folder, name.c_str(), 0) == 0 && ok;  // a link goes as itself
    }
  }
  return ok;
}

// The entry of the folder open as `folder` by that name, looked at as itself (a link as a link).
TreeEntry entryIn(int folder, const std::string& name) {
  struct stat info{};
  // When the entry can no longer be looked at, for example because it was deleted after the
  // listing, it keeps its name and TreeEntry's starting kind and size.
  TreeEntry entry{name};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    entry.kind = kindOf(info);
    if (entry.kind == TreeEntry::Kind::kFile) entry.size = static_cast<std::uint64_t>(info.st_size);
  }
  return entry;
}

}  // namespace

std::optional<std::vector<TreeEntry>> listEntries(const std::string& folder) {
  // Unlike treeBytes this open has no O_NOFOLLOW, so a link given as the folder is followed.
  int open = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (open < 0) return std::nullopt;
  auto names = namesIn(open);
  std::optional<std::vector<TreeEntry>> entries;
  if (names) {
    entries.emplace();
    for (const std::string& name : *names) {
      entries->push_back(entryIn(open, name));
    }
    platform::sortAsListed(*entries, [](const TreeEntry& entry) -> std::string_view { return entry.name; });
  }
  ::close(open);
  return entries;
}

std::optional<std::vector<TreeEntry>> listEntriesWhere(const std::string& folder, char first,
                                                       const std::function<bool(std::string_view)>& wanted) {
  int open = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (open < 0) return std::nullopt;
  // Their names from one read of the folder, in listEntries' order; each then looked at as itself.
  const std::optional<FolderListing> listing = FolderListing::read(folder, first, wanted);
  std::optional<std::vector<TreeEntry>> entries;
  if (listing) {
    entries.emplace();
    for (const std::string& name : listing->names()) {
      entries->push_back(entryIn(open, name));
    }
  }
  ::close(open);
  return entries;
}

bool isRealFolder(const std::string& path) {
  struct stat info{};
  // With the slash stripped, lstat reports a link named "x" as a link. "x/" would resolve it, so a
  // link to a folder would count as a real folder.
  return !path.empty() && ::lstat(withoutTrailingSlash(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRealFile(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::uint64_t> treeBytes(const std::string& folder, std::string_view uncounted) {
  if (folder.empty()) return std::nullopt;
  int open = ::open(withoutTrailingSlash(folder).c_str(), kOpenFolder);
  if (open < 0) return std::nullopt;
  std::uint64_t total = 0;
  bool ok = addBytes(open, uncounted, total);
  ::close(open);
  if (!ok) return std::nullopt;
  return total;
}

bool removeTree(const std::string& folder) {
  std::string path = withoutTrailingSlash(folder);
  // Refuses a link, so removing never empties the folder behind one.
  if (!isRealFolder(path)) return false;
  int open = ::open(path.c_str(), kOpenFolder);
  if (open < 0) return false;
  bool emptied = removeContents(open);
  ::close(open);
  return emptied && ::rmdir(path.c_str()) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  std::string source = withoutTrailingSlash(from);
  std::string target = withoutTrailingSlash(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean the file system or kernel lacks the no-replace rename. Any other error,
  // such as EEXIST for a target that exists, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: test first (a narrow window, but never a replace of
  // a folder that was there when we looked).
  struct stat info{};
  // An lstat error other than ENOENT (for example EACCES) leaves it unknown whether the target
  // exists, so the rename is refused.
  if (::lstat(target.c_str(), &info) == 0 || errno != ENOENT) return false;
  return ::rename(source.c_str(), target.c_str()) == 0;
}

std::optional<std::string> canonicalPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

bool linkBelow(const std::string& root, const std::string& path) {
  // `path` is taken to begin with `root`. For root "/site/" and path "/site/a//b", the levels
  // checked are ".../a" and then ".../a/b", and the empty part between the doubled slashes is
  // skipped.
  std::string below = path.size() > root.size() ? path.substr(root.size()) : std::string();
  std::string level = withoutTrailingSlash(root);
  std::size_t start = 0;
  while (start < below.size()) {
    std::size_t end = below.find('/', start);
    std::string part = below.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      level += "/" + part;
      struct stat info{};
      // A level that is not there holds no link, and nothing is below it.
      if (::lstat(level.c_str(), &info) != 0) return errno != ENOENT;
      if (S_ISLNK(info.st_mode)) return true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> fileBehindLink(const std::string& path) {
  struct stat info{};
  // A path that is not a link, or cannot be looked at, comes back unchanged. A link gives its
  // resolved target, or nothing when that cannot be resolved.
  if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  return canonicalPath(path);
}

}  // namespace platform::fs
