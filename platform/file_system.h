#pragma once

#include "platform/path_names.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The file operations the programs use. Every operation reports failure through its result and never
// throws, because a failing file step is skipped and the run goes on with the next one.
namespace platform::fs {

bool exists(const std::string& path);
// Anything at the path itself, a symbolic link (dangling or not) included.
bool entryExists(const std::string& path);
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
std::optional<std::uint64_t> fileSize(const std::string& path);
// What tells one state of a regular file from another: the file itself (device and inode), its size and
// the time of its last change. Equal stamps: the same file, unchanged as far as the file system tells.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// Nothing for anything but a regular file.
std::optional<FileStamp> fileStamp(const std::string& path);

// Which folder a path names, whatever its name: its device and inode and the moment it was made (its
// birth time, which no user can set), so that a folder deleted and made again under its name, even
// on the inode the old one had, is another. Where the file system keeps no birth time it is 0, and
// device and inode alone tell.
struct FolderIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t bornNanoseconds = 0;
  bool operator==(const FolderIdentity&) const = default;
};
// Nothing for anything but a folder (a link is not followed).
std::optional<FolderIdentity> folderIdentity(const std::string& path);
// Written "device:inode:birth", and read back; nothing for text of another form.
std::string folderIdentityText(const FolderIdentity& identity);
std::optional<FolderIdentity> parseFolderIdentity(std::string_view text);

// Deletes a file whatever its permission bits.
bool removeFile(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);  // overwrites `to`
bool moveFile(const std::string& from, const std::string& to);
bool createFolder(const std::string& path);  // with missing parents

std::optional<std::string> readText(const std::string& path);
// Creates the file anew (or replaces it) with the text.
bool writeText(const std::string& path, const std::string& text);
// Appends to an existing file; with createWhenMissing also creates it.
bool appendText(const std::string& path, const std::string& text, bool createWhenMissing = true);

// Names (not paths) of the regular files, resp. folders, of a folder, sorted without regard to case so
// that results do not depend on the file system's order. Empty when the folder cannot be listed.
std::optional<std::vector<std::string>> listFiles(const std::string& folder);
std::optional<std::vector<std::string>> listFolders(const std::string& folder);

// A folder's entries as one read of it found them, for several steps that each want the folder's files
// or folders (an upload check holding its release): they are taken from one read, not one each. An
// entry made since is not in it; one removed since stays named until forget() drops it, so a step that
// acts on a name finds it gone and passes it by.
class FolderListing {
 public:
  // Nothing when the folder cannot be listed.
  static std::optional<FolderListing> read(const std::string& folder);
  // Only the entries whose names begin with `first` and that `wanted` takes, in the same order: a step
  // that looks for a few names among many (the copies a killed writer left in a section of thousands
  // of releases) makes, looks at and sorts only those, and passes every other entry by its first byte.
  static std::optional<FolderListing> read(const std::string& folder, char first,
                                           const std::function<bool(std::string_view)>& wanted);
  const std::string& folder() const { return folder_; }
  // As listFiles and listFolders give them.
  std::vector<std::string> files() const;
  std::vector<std::string> folders() const;
  // Every entry, whatever it is.
  std::vector<std::string> names() const;
  void forget(const std::string& name);

 private:
  struct Entry {
    std::string name;
    bool file = false, folder = false;  // what the entry is, a link followed
  };
  // The entries beginning with `first` (any first byte when nothing) that `wanted` takes; nothing when
  // the folder cannot be read whole.
  template <typename Wanted>
  static std::optional<FolderListing> readWhere(const std::string& folder, std::optional<char> first, const Wanted& wanted);

  std::string folder_;
  std::vector<Entry> entries_;  // in listFiles' order
};

// Names from outside (an SFV entry, a description's name, a typed argument) may spell a file in
// another letter case than the disk does. The entry of `folder` (ending in "/"; empty for the working
// folder) that such a name means: the entry of exactly that name when there is one, else the one entry
// equal to it without regard to (ASCII) letter case, named as the disk spells it. Nothing when there is
// neither, or when several entries match without regard to case: then no one of them is meant; and
// nothing for a name that is no entry of the folder: empty, "." or "..", or holding "/" or byte 0.
std::optional<std::string> entryName(const std::string& folder, const std::string& name);
// The same rule for many names of one folder (an SFV of thousands of entries), reading the folder
// once: its entries as listed when this was made; an entry made since is found by its exact name, and
// one removed since is never given.
class FolderEntries {
 public:
  explicit FolderEntries(std::string folder);
  std::optional<std::string> entryName(const std::string& name) const;

 private:
  std::string folder_;
  std::unordered_map<std::string, std::vector<std::string>> byUpperCaseName_;
};
// `folder` & `name` with each "/"-separated part of `name` resolved as entryName does, in turn from
// `folder`; a part that resolves to nothing stays as given, so that the path then names nothing.
std::string entryPath(const std::string& folder, const std::string& name);

// The folder that holds the running program, ending in "/".
std::string programFolder();
// The running program's own file (its full path), or its name alone when the path cannot be read.
std::string programFile(const std::string& name);

// Case-insensitive (ASCII) comparison used for every sorted listing.
bool lessNoCase(const std::string& left, const std::string& right);
// The order of every listing: lessNoCase, and names that differ only in case in byte order.
bool listedBefore(const std::string& left, const std::string& right);

// Writes inside release folders. Users choose the names there, and a symbolic link by a name we
// write must never carry the write outside the release, so none of these opens a link.

// Creates the file with the text; fails when anything already has that name (a file, a folder, a
// link, dangling or not).
bool createExclusive(const std::string& path, const std::string& text, unsigned permissions = 0666);
// Appends to an existing regular file; a link by that name is not followed and fails.
bool appendNoFollow(const std::string& path, const std::string& text);
// The longest name of one folder entry the file systems take, in bytes: a longer one cannot be made.
inline constexpr std::size_t kNameLimit = 255;
// Makes one folder whose parent exists. Never makes a missing parent: a release deleted while a run
// works on it must not come back as a side effect.
bool createOneFolder(const std::string& path);

// Bounds of the reads of files users upload: a description is never more than this, and a bigger
// file named so is read only up to the bound.
inline constexpr std::size_t kNfoReadLimit = 1024 * 1024;
inline constexpr std::size_t kDizReadLimit = 64 * 1024;
// Reads at most `limit` bytes from the start of a regular file; a link is not followed.
std::optional<std::string> readPrefix(const std::string& path, std::size_t limit);

// Files that are only read and may be of any size (a list an outside program writes, a log listed
// from its head) are read line by line, never whole: each line, without its LF or CR LF, goes to
// `take` in file order until `take` returns false or the file ends. A line longer than `lineLimit` is
// no line of such a file and is skipped, so memory stays bounded whatever the file holds. A link by
// the name is read through (reading is harmless; only writes must never follow one). False when the
// file is missing, no regular file or a read fails.
inline constexpr std::size_t kStreamLineLimit = 64 * 1024;
bool forEachLine(const std::string& path, const std::function<bool(const std::string&)>& take,
                 std::size_t lineLimit = kStreamLineLimit);

// The path with "." and ".." parts resolved lexically (no file system access) and repeated "/"
// folded; a path that ends in "/" keeps its "/".
std::string lexicallyResolved(const std::string& path);

}  // namespace platform::fs
