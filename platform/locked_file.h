#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files that several runs change at once (upload records, the server user file, record files,
// counters) are changed only through these two calls: each holds an advisory lock on the file while it
// works, and a whole rewrite goes to a temporary file that is renamed into place, so that nothing a
// concurrent run wrote is lost and no reader ever sees half a file.
namespace platform {

// How long a call waits for another run's lock before it gives up.
inline constexpr std::chrono::milliseconds kLockWaitLimit{10000};

// Appends the text to the file, creating it when missing (and createWhenMissing is set); waits at most
// `lockWait` for another run's lock.
bool appendLocked(const std::string& path, const std::string& text, bool createWhenMissing = true,
                  std::chrono::milliseconds lockWait = kLockWaitLimit);

// What a rewrite does with the copies of the file that rewriters killed before their rename left
// beside it (fs::removeLeftoverCopiesOf). They are swept only in a folder that holds the programs' and
// the server's own files alone (Tolmar's data folder, the server's folders): in a release folder a
// user may upload a file named like such a copy. kSwept lists the folder at every rewrite. kMarked is
// for a folder of the programs' own files too large to list at every change (the check folder, which
// holds the files of every release in progress): a rewrite marks the file before it writes its copy
// (fs::markCopyMayBeLeft), and only a change that finds the file still marked (its rewrite was killed
// before the rename: an append, a rewrite, a hold of the file) sweeps its copies, under its lock, and
// takes the mark off.
enum class LeftCopies { kKept, kSwept, kMarked };

// Reads the whole file (empty text when it is missing and createWhenMissing is set), hands it to
// `change` and, when that returns a text, replaces the file with it. False when the file could not be
// locked, read or replaced, or when `change` returned nothing. The new file keeps the old one's
// permission bits, or gets `mode` when one is given (a file holding a secret is made owner-only).
bool rewriteLocked(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& change,
                   bool createWhenMissing = true, std::optional<unsigned> mode = std::nullopt,
                   LeftCopies leftCopies = LeftCopies::kKept);

// Which file a name led to: a whole rewrite puts a new file in place, so a change that must know
// whether it is in place compares files, not texts.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a rewrite in steps holds locked, not read: a change made in pieces reads what it wants of it.
struct HeldFile {
  int descriptor = -1;     // open for reading (at any offset, with pread); never written
  std::uint64_t size = 0;  // when it was locked
  FileIdentity identity;
  // Its whole text; nothing when a read fails.
  std::optional<std::string> text() const;
};
// Puts `length` bytes of the held file, from `offset` on, into the new file as they are.
using HeldStretchCopier = std::function<bool(std::uint64_t offset, std::uint64_t length)>;

// Files an administrator may keep on another disk behind a symbolic link (the server's user file, the
// record files below, all in folders of the administrator's, never where users upload) are changed
// where the link leads: a link by the name is followed to the file at the end of its chain, which is
// locked, read and replaced by a new file written beside it, so that the link stays a link and runs
// that name the file directly lock the same file. A link that leads nowhere (dangling, a loop) is
// refused: nothing is read, written or made.

// rewriteLocked (of an existing file) for a change made in steps while the lock is held: `change` gets
// the text and which file was read; `beforeRename` the new file once written (fs::BeforeRename: false
// stops the replacement); `afterRename` runs once the new file is in place, its lock held meanwhile too
// (a run that opens the name then waits for it). Each hook may be empty. With `throughLink` a link by
// the name leads to the file changed (see above: the server's user file); without it (a record in a
// folder users upload to) the new file replaces a link by the name, as rewriteLocked's does: nothing
// is written where a link leads. `sweptAlong` names
// files beside the file changed that are written only under its lock: with LeftCopies::kSwept their
// copies that killed writers left go in the same sweep.
struct RewriteSteps {
  std::function<std::optional<std::string>(const std::string& text, const FileIdentity& held)> change;
  // In place of `change`, for a change that keeps most of the file as it is: `changeInPieces` gets the
  // file held, unread, and answers whether it changes it; `writePieces` then hands the new file to the
  // writer it gets piece by piece, and what stays as it is to the copier, which copies those stretches
  // of the held file without passing them through the program where the kernel can: a file of
  // thousands of lines of which a change wants a few is never held whole nor put together in memory.
  // No change: nothing is written, and the rewrite answers false.
  std::function<bool(const HeldFile& held)> changeInPieces;
  std::function<bool(const std::function<bool(std::string_view piece)>& write,  // fs::PieceWriter
                     const HeldStretchCopier& copy)>
      writePieces;
  std::function<bool(const std::string& temporary, const FileIdentity& replacement)> beforeRename;
  std::function<void()> afterRename;
  std::vector<std::string> sweptAlong;
  bool throughLink = false;
};
bool rewriteLockedInSteps(const std::string& path, const RewriteSteps& steps, LeftCopies leftCopies = LeftCopies::kKept);

// Files rewritten together, so that they change all or none (a configuration whose files name one
// another): each is locked and read as rewriteLocked does, its new text written in full beside it
// (fs::FileBeside), and only when every one is written do they go into place, one rename each, their
// locks held until then. A link by a name leads to the file rewritten, and the link stays (as for the
// record files above); a link that leads nowhere fails. A file named twice (two names, one file) gets
// both changes.
class RewriteTogether {
 public:
  RewriteTogether();
  ~RewriteTogether();  // what is not in place goes; the locks are released
  RewriteTogether(const RewriteTogether&) = delete;
  RewriteTogether& operator=(const RewriteTogether&) = delete;

  // Adds the file at `path` with the text `change` makes of its text (empty when it is missing and
  // createWhenMissing is set) and, with `mode`, those permission bits (else it keeps its own). False,
  // and nothing of it written, when it cannot be locked, read or its new file written beside it, or
  // `change` gives nothing. A file that already holds the text (with the mode) is not written again.
  // A file its writer may not write is refused as rewriteLocked refuses it, unless readOnlyReplaced
  // is set: the rename beside it then replaces it all the same (it never writes the file itself).
  bool add(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& change,
           std::optional<unsigned> mode = std::nullopt, bool createWhenMissing = true, bool readOnlyReplaced = false);
  std::size_t size() const;
  // The path a file was added by.
  const std::string& path(std::size_t index) const;
  // Puts the files in place in the order added. A file another program wrote since it was read stops
  // it, before the first rename when it is found then; a rename that fails stops it too (once every
  // file is written beside its place, only a change made meanwhile makes one fail). How many are in
  // place (the first ones added), and which one stopped it: nothing when all are in place.
  struct InPlace {
    std::size_t placed = 0;
    std::optional<std::size_t> failed;
  };
  InPlace putInPlace();

 private:
  struct File;
  std::vector<std::unique_ptr<File>> files_;
};

// Record files that the site commands read whole and rewrite (request.dat, reqlog.dat, nukes.dat,
// unnukes.dat) are regular files of this size at most: far above any real board or log, so that a
// file by such a name that is no record (a device, a runaway file) is refused, never read whole. The
// appenders keep to the same bound, so a record they report written can always be read and
// rewritten again: users grow these files. msg.dat keeps to it too, but is read and rewritten line by
// line (HeldRecordFile), so that one already past the bound, however it got there, stays usable.
inline constexpr std::size_t kRecordFileLimit = 64 * 1024 * 1024;

// The record file's text (through a link, of the file it leads to); nothing when it is missing, a link
// that leads nowhere, no regular file, larger than kRecordFileLimit or cannot be read.
std::optional<std::string> readRecordFile(const std::string& path);

enum class RecordAppend {
  kAppended,
  kFull,    // the file would pass its bound: nothing was written
  kFailed,  // not locked, no regular file, or the write failed
};
// appendLocked for a record file: a link by that name leads to the file appended to (see above),
// anything but a regular file fails, and text that would take the file past `limit` is not written.
// With LeftCopies::kMarked a file found marked has its left copies swept first.
RecordAppend appendRecordWithin(const std::string& path, const std::string& text, bool createWhenMissing = true,
                                std::size_t limit = kRecordFileLimit, std::chrono::milliseconds lockWait = kLockWaitLimit,
                                LeftCopies leftCopies = LeftCopies::kKept);
// The same, true only for kAppended.
bool appendRecordLocked(const std::string& path, const std::string& text, bool createWhenMissing = true);
// rewriteLocked for a record file: a link by that name leads to the file replaced (see above); anything
// but a regular file of at most `limit` fails and is left as it is, and so does a change whose text
// would pass the bound.
bool rewriteRecordLocked(const std::string& path,
                         const std::function<std::optional<std::string>(const std::string&)>& change,
                         bool createWhenMissing = true, std::size_t limit = kRecordFileLimit,
                         LeftCopies leftCopies = LeftCopies::kKept);

// A record file held under its lock by withHeldRecordFile, read and replaced line by line whatever its
// size: a file already past kRecordFileLimit, however it got there, is still read, and a replacement
// that drops lines shrinks it again. Lines are read as fs::forEachLine reads them.
class HeldRecordFile {
 public:
  HeldRecordFile(const HeldRecordFile&) = delete;
  HeldRecordFile& operator=(const HeldRecordFile&) = delete;

  // Every line from the file's start, until `take` returns false; false when a read fails.
  bool forEachLine(const std::function<bool(const std::string&)>& take) const;
  // Replaces the file by its lines as `edit` gives them back, each ended by CR LF, leaving out those it
  // gives nothing for. A line too long for `edit` to judge is kept as it stands. The new file is
  // written beside the old one, keeps its permission bits and is renamed into place while the lock is
  // still held; true when it is. The file held is then no longer the named one: both calls refuse.
  // The copies killed replacements left beside it go first (as with LeftCopies::kSwept): the files
  // held so are Tolmar's own, in folders no user writes to.
  bool replaceLines(const std::function<std::optional<std::string>(const std::string&)>& edit);
  // Removes the file by its name while the lock is still held: a run that waits for the lock finds the
  // name gone and makes the file again. Both calls above refuse afterwards. True when it went.
  bool remove();
  // Replaces the file by `text` alone, without reading it, the same way.
  bool replaceWith(const std::string& text);

 private:
  friend bool withHeldRecordFile(const std::string&, const std::function<void(HeldRecordFile&)>&, LeftCopies);
  HeldRecordFile(const std::string& path, int descriptor, unsigned mode, bool marksCopies)
      : path_(path), descriptor_(descriptor), mode_(mode), marksCopies_(marksCopies) {}
  bool fromStart() const;
  // With LeftCopies::kMarked the file is marked before its replacement's copy is written.
  void markBeforeCopy() const;

  std::string path_;
  int descriptor_;
  unsigned mode_;
  bool marksCopies_;
  bool replaced_ = false;
};

// Opens the record file (through a link by the name, the file it leads to, which the calls of
// HeldRecordFile then replace or remove; a missing file is not made), takes its lock as the calls above
// do and runs `work` with it; the lock goes when `work` returns. False, and `work` not run, when the
// file is missing, a link that leads nowhere, no regular file or cannot be locked in time. With
// LeftCopies::kMarked a file found marked has its left copies swept before `work` runs, and a
// replacement marks it before it writes its copy.
bool withHeldRecordFile(const std::string& path, const std::function<void(HeldRecordFile&)>& work,
                        LeftCopies leftCopies = LeftCopies::kKept);

// True for the failures of a write that trying again a moment later does not mend (a full disk, a
// quota used up, a file too large, a read-only file system), unlike a file another process holds.
bool lastingWriteFailure(int error);

// The answer of one run to a reader that takes it from a file (the FTP server's reply files), written
// in pieces as the run goes; other runs may answer into the same file. Each piece goes in whole under
// the file's lock or not at all. Once a piece cannot be written, the pieces this run wrote before are
// taken back, when they are still the file's last bytes and nothing of another run's stands between
// them, and no later piece is written: the reader finds the run's whole answer or none of it, never
// one that lacks its first lines. Another run's text is never cut: with it among or after the run's
// pieces, they stay.
class AnswerFile {
 public:
  // Appends the text to the file at `path`, created when missing, trying `attempts` times `pause`
  // apart (another process may hold the file; a lasting failure is not tried again). False when it
  // failed, or an earlier piece to that path did.
  bool append(const std::string& path, const std::string& text, int attempts, std::chrono::milliseconds pause);
  // Why the last piece that failed could not be written ("No space left on device"); empty while none
  // failed.
  const std::string& failure() const { return failure_; }

  // What this run has put into one file: its pieces from `startSize` on, `bytes` of them in all. They
  // are one stretch at the file's end only while the file is startSize + bytes long; once another
  // run's text came between or after them, they are no longer the run's alone to take back.
  struct Written {
    std::uint64_t device = 0, inode = 0;
    std::uint64_t startSize = 0, bytes = 0;
    bool started = false, created = false, failed = false;
  };

 private:
  std::map<std::string, Written> files_;
  std::string failure_;
};

}  // namespace platform
