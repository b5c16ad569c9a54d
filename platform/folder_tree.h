#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whole folders as the site commands handle them: listed, sized, renamed and deleted. Users make the
// names and the links inside a release, so nothing here follows a symbolic link: a link is listed as
// a link, never counted, and deleted as itself, never what it points to.
namespace platform::fs {

struct TreeEntry {
  enum class Kind { kFile, kFolder, kLink, kOther };
  std::string name;
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;  // bytes of a regular file, else 0
};

// The entries of a folder as they are on disk (a link is a link), sorted without regard to case;
// nothing when the folder cannot be listed.
std::optional<std::vector<TreeEntry>> listEntries(const std::string& folder);
// Of those, only the entries whose names begin with `first` and that `wanted` takes, in the same order
// and told the same way: a look for a few names among a section's thousands of releases passes every
// other entry by its first byte, and looks at, keeps and sorts only those.
std::optional<std::vector<TreeEntry>> listEntriesWhere(const std::string& folder, char first,
                                                       const std::function<bool(std::string_view)>& wanted);

// A folder itself, not a link to one.
bool isRealFolder(const std::string& path);
// A regular file itself, not a link to one.
bool isRealFile(const std::string& path);

// The bytes of every regular file below the folder, at any depth, as 64-bit numbers; links are not
// followed, and files named `uncounted` (a record the server keeps in each folder, which is not the
// release's) are not counted. Nothing when the path is not a real folder or a part of it cannot be read.
std::optional<std::uint64_t> treeBytes(const std::string& folder, std::string_view uncounted);

// Deletes the folder with everything below it, whatever the permission bits of its contents. A link
// inside is deleted as a link; a path that is itself a link is refused. False when anything is left.
bool removeTree(const std::string& folder);

// Renames `from` to `to` only when nothing has that name yet (a rename never replaces).
bool renameNoReplace(const std::string& from, const std::string& to);

// The path with every link and "." or ".." resolved; nothing when it does not exist.
std::optional<std::string> canonicalPath(const std::string& path);

// Whether a level of `path` below `root` (a folder `path` begins with) is a symbolic link: a folder
// that leads out of the site, where nothing may be written. The root's own levels are the
// administrator's and are not looked at. A level that cannot be looked at counts as a link.
bool linkBelow(const std::string& root, const std::string& path);

// The file a rewrite of `path` must replace: the path itself, or, when it is a link, the file the link
// leads to at the end of its chain (as far as the system follows links), so that the link stays a
// link. Nothing for a link that leads nowhere: dangling, or a loop.
std::optional<std::string> fileBehindLink(const std::string& path);

}  // namespace platform::fs
