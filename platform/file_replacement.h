#pragma once

// How the programs replace a file so that a reader never sees half of it and a killed writer never
// leaves it damaged (record files, the server's user file, control records, a release's .message and
// upload record all go this way):
// - The new content is written under a temporary name beside the file: "." + the file's name (cut so
//   that the copy's name fits) + "." + sixteen lower-case hexadecimal digits, the writer's process id
//   in the first eight. The copy is made without following a link and stays marked as being written
//   (platform/file_use.h) until it is renamed or removed.
// - The copy gets the owner and group of what it replaces (a link by the name: the link's) before
//   anything is written to it, so the file is never in place with another: a run as root, or as
//   another user than the server's, leaves the server its files. Where the writer may not set them
//   (another user's file, a group it is not in) it keeps what it may (the group, for a group it is
//   in) and says on stderr, in one line, what the new file has: "cannot keep the owner and group of
//   <path> (<user>:<group>): the new file has <user>:<group>", by number. A name that held nothing
//   gets a file made new, as below. The permission bits are set after the owner.
// - Whatever a run makes new takes the owner and group of the folder it is made in, when the run is
//   root's (platform/entry_owner.h).
// - Only a complete copy is renamed over the file. A link by the file's name is replaced, never
//   written through; a record an administrator keeps behind a link is changed where the link leads
//   by the locked rewrite (platform/locked_file.h), which replaces the file at the end of the chain.
// - A writer killed before its rename leaves its copy. A later writer removes the copies whose writer
//   no longer runs and that nobody marks: in a folder of the programs' own files every such copy of
//   the file it holds the lock of; in a folder users upload to only what its caller lets go (a copy
//   old enough, whose name the folder's record does not give to an upload).

#include "platform/file_system.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// Puts a new file with the text in place of whatever has that name: written under a fresh name
// beside it, then renamed over it, so a link by that name is replaced and never written through.
// With `mode` the new file gets those permission bits.
bool replaceByRename(const std::string& path, const std::string& text, std::optional<unsigned> mode = std::nullopt);
// replaceByRename with a text of any size made piece by piece: `produce` hands each piece to the
// writer it gets (which answers false once a write failed) and answers whether the text is complete;
// only a complete one is renamed into place.
// With `beforeRename`, that call learns the new file (its temporary name and which file it is) once it
// is written and may still stop it (false: nothing is replaced, the copy goes).
using PieceWriter = std::function<bool(std::string_view)>;
struct ReplacementFile {
  std::string temporary;
  std::uint64_t device = 0, inode = 0;
};
using BeforeRename = std::function<bool(const ReplacementFile&)>;
bool replaceByRenameStreamed(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                             std::optional<unsigned> mode = std::nullopt, const BeforeRename& beforeRename = {});
// replaceByRenameStreamed for a new file that is mostly another open file's bytes as they are (a
// record of thousands of rows of which a change touches one): `produce` also gets a copier, which puts
// `length` bytes of the regular file open as `from`, from `offset` on, after what was written so far,
// copied by the kernel from file to file (copy_file_range) without passing through the program, or
// read and written where the kernel cannot copy between the two (another file system). False when the
// file holds fewer bytes there.
using StretchCopier = std::function<bool(int from, std::uint64_t offset, std::uint64_t length)>;
bool replaceByRenameStreamed(const std::string& path,
                             const std::function<bool(const PieceWriter&, const StretchCopier&)>& produce,
                             std::optional<unsigned> mode = std::nullopt, const BeforeRename& beforeRename = {});
// The first half of replaceByRename, for files that go into place together: the new file written in
// full beside `path` under a fresh name, as replaceByRename writes it, where it waits (marked as being
// written) until putInPlace renames it over `path`, or the object ends and it goes. written() is false,
// and nothing is left, when it could not be written, or when what has the name could not be replaced
// by that rename: anything but a regular file or a link, a file marked immutable or append-only (or in
// a folder marked append-only), or one mounted over the name.
class FileBeside {
 public:
  FileBeside(const std::string& path, std::string_view text, std::optional<unsigned> mode = std::nullopt);
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  bool written() const { return mark_ >= 0; }
  // False when it is not written or the rename fails; it then stays beside until the object ends.
  bool putInPlace();
  // Puts the written file in place only where nothing has the name `path` yet: a file made in one
  // step that no reader ever finds half written. A rename that replaces nothing; where the file system
  // cannot make one, a link (which fails as well when anything has the name), its name beside going as
  // the object ends. False when it is not written or the name is taken.
  bool putInPlaceWhereFree();

 private:
  std::string path_, temporary_;
  int mark_ = -1;  // the open new file, whose mark keeps it from sweeps until it is in place
  bool placed_ = false;
};
// replaceByRename with the content of `from` (read through a link there is fine: it is our own source).
bool copyByRename(const std::string& from, const std::string& to);

// Removes what writers that ended before their rename (killed) left of their temporary copies in
// `folder`: each copy's name carries its writer's process id, and one whose writer no longer runs is
// never renamed into place; a writer also marks its copy while it writes (seen across pid namespaces,
// where the id tells nothing). Only copies that `mayGo` lets go (given the copy's name and the name of
// the file it stands for) go: users name their uploads freely, and one whose name only looks like such
// a copy is theirs. Returns how many went.
using LeftoverCopy = std::function<bool(const std::string& copy, const std::string& standsFor)>;
int removeLeftoverTemporaries(const std::string& folder, const LeftoverCopy& mayGo);
// The same with the folder's entries as `listing` holds them; what goes is forgotten there.
int removeLeftoverTemporaries(FolderListing& listing, const LeftoverCopy& mayGo);
// The same for the copies of one file, in a folder where nothing but the programs' own files lies (a
// record file's folder: no user names a file there), taken while the file's lock is held, so that no
// running writer of it can be making one. `alongside` names other files of that folder that are
// written only under the same lock: their copies go in the same look at the folder.
int removeLeftoverCopiesOf(const std::string& path, const std::vector<std::string>& alongside = {});
// The mark of a file whose rewrite may have left its copy beside it: set on the file before its copy
// is made (an extended attribute, which the new file that takes its place does not have), so that a
// rewrite killed before its rename leaves the old file marked. The next change of a file still marked
// looks for such a copy, and only then is the folder listed: a folder of thousands of files (a section's
// record, the check folder's files of every release) is not listed at every change. Where the file
// system keeps no extended attributes no mark is kept, and such a copy stays for a sweep of another
// kind. Each call keeps errno: what a failed rewrite tells is the failure of its reads and writes.
void markCopyMayBeLeft(int descriptor);
// The same for a file by its path, never through a link.
void markCopyMayBeLeft(const std::string& path);
bool copyMayBeLeft(int descriptor);
// The same for a file by its path, never through a link.
bool copyMayBeLeft(const std::string& path);
void unmarkCopyMayBeLeft(int descriptor);
void unmarkCopyMayBeLeft(const std::string& path);
// The same for the copies of a file that is made once and never rewritten (a mark given its name by
// FileBeside::linkInPlace), without its lock: only those left unchanged for kLeftoverCopyAge go.
int removeOldCopiesOf(const std::string& path);
// How long a copy of a gone writer stays unchanged before a sweep of a folder users upload to may take
// it. The server gives an upload its row as it takes the file, but the file is on disk a moment before
// the row is in the record (and an upload still arriving keeps changing): only a copy older than that
// is judged by the record.
inline constexpr std::chrono::minutes kLeftoverCopyAge{10};
// True when the entry was changed within kLeftoverCopyAge, or cannot be looked at.
bool changedLately(const std::string& path);

}  // namespace platform::fs
