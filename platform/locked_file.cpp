#include "platform/locked_file.h"

#include "platform/descriptor_io.h"
#include "platform/entry_owner.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/kill_point.h"
#include "platform/tick_clock.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kLockPollInterval{20};

// Opens the file and takes its lock; `created` tells whether this call made the file, `held` what the
// file is. A rewrite by another run replaces the file with a new one while we wait, so after locking we
// make sure the name still leads to the file we hold.
// With `file` given, a link by the name is followed to the file at the end of its chain, which is
// opened (never through a link: O_NOFOLLOW is added), locked and named in `file`: a rewrite then
// replaces that file, beside it, and the link stays. A link that leads nowhere (dangling, a loop)
// fails, and nothing is made. Runs that reach the file through the link and runs that name it
// directly lock the same file. Without `file` the name is opened as `flags` say.
int openLocked(const std::string& path, int flags, bool createWhenMissing, bool& created, struct stat& held,
               std::chrono::milliseconds lockWait = kLockWaitLimit, std::string* file = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + lockWait;
  if (file) flags |= O_NOFOLLOW;
  while (true) {
    created = false;
    std::string opened = path;
    // Only regular files are appended to or rewritten; a FIFO or device fails the step at once.
    int descriptor = detail::openRegularForWriting(opened, flags);
    // The name is a link (only such a name fails so with O_NOFOLLOW): its file is looked for only now,
    // so the ordinary road costs nothing more.
    if (descriptor < 0 && errno == ELOOP && file) {
      std::optional<std::string> behind = fs::fileBehindLink(path);
      if (!behind) return -1;  // errno says why: ENOENT (dangling) or ELOOP
      opened = *behind;
      descriptor = detail::openRegularForWriting(opened, flags);
    }
    if (descriptor < 0 && errno == ENOENT && createWhenMissing) {
      descriptor = detail::openRegularForWriting(opened, flags | O_CREAT | O_EXCL);
      // Made by another run in the meantime: open it as it is.
      if (descriptor < 0 && errno == EEXIST && std::chrono::steady_clock::now() < deadline) continue;
      created = descriptor >= 0;
      if (created) fs::takeOwnerOfItsFolder(descriptor, opened);
    }
    if (descriptor < 0) return -1;
    bool locked = false;
    while (!(locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kLockPollInterval);
    }
    if (!locked) {
      ::close(descriptor);
      return -1;
    }
    // Through the link too: a link turned elsewhere meanwhile is looked at again.
    struct stat named{};
    if (::fstat(descriptor, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      if (file) *file = opened;
      return descriptor;
    }
    ::close(descriptor);
    if (std::chrono::steady_clock::now() >= deadline) return -1;
  }
}

// A write that failed part-way (a full disk takes the first bytes and refuses the rest) is cut back to
// the size the file had before it, under the lock still held, so that no reader ever finds a torn
// line; a file this call made goes again (unless another run got the lock first and wrote to it). The
// failure's errno is kept for the caller.
void cutBack(const std::string& path, int descriptor, const struct stat& before, bool created) {
  const int failure = errno;
  if (created && before.st_size == 0) {
    ::unlink(path.c_str());
  } else {
    [[maybe_unused]] int ignored = ::ftruncate(descriptor, before.st_size);
  }
  ::close(descriptor);
  errno = failure;
}

// How a locked file is opened: through a link by its name, or, for the files the administrator may
// keep elsewhere behind a link (records, the server's user file), as the file the link leads to
// (openLocked with `file`); and how much of it a rewrite reads. (Every locked file is a regular one:
// openLocked takes no other.)
struct LockedFileKind {
  bool toLinkedFile = false;
  std::size_t readLimit = std::string().max_size();
  LeftCopies leftCopies = LeftCopies::kKept;
};

// openLocked as the kind opens; `file` is then the file opened, which a rewrite replaces.
int openLockedAs(const LockedFileKind& kind, const std::string& path, int flags, bool createWhenMissing, bool& created,
                 struct stat& held, std::string& file, std::chrono::milliseconds lockWait = kLockWaitLimit) {
  file = path;
  return openLocked(path, flags, createWhenMissing, created, held, lockWait, kind.toLinkedFile ? &file : nullptr);
}

// A file of LeftCopies::kMarked found marked, held under its lock: a rewrite of it was killed before
// its rename, and no running rewriter can be writing a copy of it now. Its left copies go, and the mark.
void sweepWhereMarked(const LockedFileKind& kind, int descriptor, const std::string& file) {
  if (kind.leftCopies != LeftCopies::kMarked || !fs::copyMayBeLeft(descriptor)) return;
  fs::removeLeftoverCopiesOf(file);
  fs::unmarkCopyMayBeLeft(descriptor);
}

RecordAppend appendWith(const std::string& path, const std::string& text, bool createWhenMissing,
                        std::chrono::milliseconds lockWait, const LockedFileKind& kind) {
  if (path.empty()) return RecordAppend::kFailed;
  bool created = false;
  struct stat held{};
  std::string file;
  int descriptor = openLockedAs(kind, path, O_WRONLY | O_APPEND, createWhenMissing, created, held, file, lockWait);
  if (descriptor < 0) return RecordAppend::kFailed;
  sweepWhereMarked(kind, descriptor, file);
  // The size is taken under the lock: no other run can add to the file between the test and the write.
  if (static_cast<std::uint64_t>(held.st_size) > kind.readLimit ||
      text.size() > kind.readLimit - static_cast<std::size_t>(held.st_size)) {
    if (created) ::unlink(file.c_str());
    ::close(descriptor);
    return RecordAppend::kFull;
  }
  if (detail::writeAll(descriptor, text)) return ::close(descriptor) == 0 ? RecordAppend::kAppended : RecordAppend::kFailed;
  cutBack(file, descriptor, held, created);
  return RecordAppend::kFailed;
}

bool rewriteWith(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& change,
                 bool createWhenMissing, std::optional<unsigned> mode, const LockedFileKind& kind,
                 const RewriteSteps& steps = {}) {
  if (path.empty()) return false;
  bool created = false;
  struct stat held{};
  std::string file;
  int descriptor = openLockedAs(kind, path, O_RDWR, createWhenMissing, created, held, file);
  if (descriptor < 0) return false;
  sweepWhereMarked(kind, descriptor, file);
  std::string old;
  // One byte over the limit tells a file that holds more: it is left whole rather than cut.
  const bool fits = static_cast<std::uint64_t>(held.st_size) <= kind.readLimit;
  const std::size_t readBound = kind.readLimit == old.max_size() ? old.max_size() : kind.readLimit + 1;
  // Read in one piece however large; a change made in pieces reads what it wants itself.
  if (fits && !steps.changeInPieces) old.reserve(static_cast<std::size_t>(held.st_size) + 1);
  bool readable = fits && (steps.changeInPieces || (detail::readUpTo(descriptor, old, readBound) && old.size() <= kind.readLimit));
  if (!readable) {
    if (created) ::unlink(file.c_str());
    ::close(descriptor);
    return false;
  }
  const FileIdentity identity{static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
  std::optional<std::string> text;
  const bool inPieces =
      steps.changeInPieces && steps.changeInPieces(HeldFile{descriptor, static_cast<std::uint64_t>(held.st_size), identity});
  if (!steps.changeInPieces) text = steps.change ? steps.change(old, identity) : change(old);
  // What the readers could not take again is not written.
  if (text && text->size() > kind.readLimit) text.reset();
  // A text that is the file's own is not written again: the file already says it (a change made in
  // steps always writes, since its steps go with the new file).
  const bool inSteps = steps.beforeRename || steps.afterRename;
  bool unchanged = text && !inSteps && *text == old && !(mode && *mode != (held.st_mode & 07777));
  // Under the lock no other rewriter of the file is at work: a copy beside it whose writer is gone was
  // left by a killed one. It goes before ours is written, which may need its room.
  if (((text && !unchanged) || inPieces) && kind.leftCopies == LeftCopies::kSwept) {
    fs::removeLeftoverCopiesOf(file, steps.sweptAlong);
  }
  // Once renamed, the new file is what the next run opens and locks: a change with steps still to make
  // after the rename holds the new file's lock too, from before the rename until they are made.
  int newHeld = -1;
  fs::BeforeRename beforeRename;
  if (steps.beforeRename || steps.afterRename) {
    beforeRename = [&](const fs::ReplacementFile& made) {
      if (steps.afterRename) {
        newHeld = detail::openRegularForWriting(made.temporary, O_RDONLY | O_NOFOLLOW);
        struct stat opened{};
        if (newHeld < 0 || ::fstat(newHeld, &opened) != 0 || static_cast<std::uint64_t>(opened.st_ino) != made.inode ||
            static_cast<std::uint64_t>(opened.st_dev) != made.device || ::flock(newHeld, LOCK_EX | LOCK_NB) != 0) {
          return false;
        }
      }
      return !steps.beforeRename || steps.beforeRename(made.temporary, {made.device, made.inode});
    };
  }
  // The new file keeps the old one's bits unless told otherwise (a secret never lands with wider ones).
  const auto produce = [&](const fs::PieceWriter& write, const fs::StretchCopier& copy) {
    if (!inPieces) return write(*text);
    std::uint64_t written = 0;
    return steps.writePieces(
        [&](std::string_view piece) {
          written += piece.size();
          return written <= kind.readLimit && write(piece);
        },
        [&](std::uint64_t offset, std::uint64_t length) {
          written += length;
          return written <= kind.readLimit && copy(descriptor, offset, length);
        });
  };
  // Marked before its copy is made: a rewrite killed before its rename leaves the mark with the copy.
  const bool marks = kind.leftCopies == LeftCopies::kMarked && (inPieces || (text && !unchanged));
  if (marks) fs::markCopyMayBeLeft(descriptor);
  bool ok = (text || inPieces) &&
            (unchanged || fs::replaceByRenameStreamed(file, produce, mode.value_or(held.st_mode & 07777), beforeRename));
  // Not replaced: the file stays in place, and no copy of this rewrite is left beside it.
  if (marks && !ok) fs::unmarkCopyMayBeLeft(descriptor);
  if (ok && !unchanged && steps.afterRename) steps.afterRename();
  if (newHeld >= 0) ::close(newHeld);
  // A file made only for this call goes again when nothing was written to it. We still hold its lock,
  // so the name leads to it; a run waiting on it sees the name gone and starts over.
  if (!ok && created) ::unlink(file.c_str());
  ::close(descriptor);  // releases the lock only after the new file is in place
  return ok;
}

}  // namespace

bool appendLocked(const std::string& path, const std::string& text, bool createWhenMissing,
                  std::chrono::milliseconds lockWait) {
  return appendWith(path, text, createWhenMissing, lockWait, LockedFileKind{}) == RecordAppend::kAppended;
}

bool rewriteLocked(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& change,
                   bool createWhenMissing, std::optional<unsigned> mode, LeftCopies leftCopies) {
  LockedFileKind kind;
  kind.leftCopies = leftCopies;
  return rewriteWith(path, change, createWhenMissing, mode, kind);
}

std::optional<std::string> HeldFile::text() const {
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + 1);
  if (::lseek(descriptor, 0, SEEK_SET) != 0 || !detail::readUpTo(descriptor, text, text.max_size())) return std::nullopt;
  return text;
}

bool rewriteLockedInSteps(const std::string& path, const RewriteSteps& steps, LeftCopies leftCopies) {
  LockedFileKind kind;
  kind.toLinkedFile = steps.throughLink;
  kind.leftCopies = leftCopies;
  return rewriteWith(path, {}, false, std::nullopt, kind, steps);
}

struct RewriteTogether::File {
  std::string path;  // as added
  std::string file;  // the file replaced: through a link, the one it leads to
  int lock = -1;     // the file held while it is there; none for one that is made
  fs::FileStamp read;  // the file as it was read
  std::string old, text;
  unsigned oldMode = 0;
  std::optional<unsigned> mode;
  bool unchanged = false;
  std::optional<fs::FileBeside> beside;

  ~File() {
    beside.reset();  // the new file goes before the lock
    if (lock >= 0) ::close(lock);
  }
  // Whether `other` (with what stat found there, if anything) is this file.
  bool sameFile(const std::string& other, const struct stat* found) const {
    if (lock < 0) return !found && fs::lexicallyResolved(file) == fs::lexicallyResolved(other);
    return found && static_cast<std::uint64_t>(found->st_dev) == read.device &&
           static_cast<std::uint64_t>(found->st_ino) == read.inode;
  }
  // Whether the name still leads to the file as it was read (or still to nothing): another program
  // (the FTP server saving its own settings) may have written it since, which its rename would undo.
  bool asRead() const { return lock < 0 ? !fs::entryExists(file) : fs::fileStamp(file) == read; }
  // Writes the text beside the file, unless it already holds it. A new file gets `mode` or the bits a
  // new file gets; one that is there keeps its own unless `mode` says otherwise.
  bool writeBeside() {
    unchanged = lock >= 0 && text == old && (!mode || *mode == oldMode);
    beside.reset();
    if (unchanged) return true;
    // A copy beside it whose writer is gone was left by a killed one, and goes before ours is written.
    fs::removeLeftoverCopiesOf(file);
    beside.emplace(file, text, lock >= 0 ? mode.value_or(oldMode) : mode);
    return beside->written();
  }
};

RewriteTogether::RewriteTogether() = default;
RewriteTogether::~RewriteTogether() = default;

bool RewriteTogether::add(const std::string& path,
                          const std::function<std::optional<std::string>(const std::string&)>& change,
                          std::optional<unsigned> mode, bool createWhenMissing, bool readOnlyReplaced) {
  const std::optional<std::string> file = path.empty() ? std::nullopt : fs::fileBehindLink(path);
  if (!file) return false;
  struct stat named{};
  const bool present = ::stat(file->c_str(), &named) == 0;
  // Another name of a file already added: the change goes on from the text it gets there.
  for (auto& earlier : files_) {
    if (!earlier->sameFile(*file, present ? &named : nullptr)) continue;
    std::optional<std::string> text = change(earlier->text);
    if (!text) return false;
    earlier->text = std::move(*text);
    if (mode) earlier->mode = mode;
    return earlier->writeBeside();
  }
  auto added = std::make_unique<File>();
  added->path = path;
  added->file = *file;
  added->mode = mode;
  bool created = false;
  struct stat held{};
  // The lock needs no leave to write: a read-only descriptor holds it as well.
  added->lock = openLocked(*file, readOnlyReplaced ? O_RDONLY : O_RDWR, false, created, held, kLockWaitLimit, &added->file);
  if (added->lock >= 0) {
    added->read = {static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino),
                   static_cast<std::uint64_t>(held.st_size),
                   static_cast<std::int64_t>(held.st_mtim.tv_sec) * 1000000000 + held.st_mtim.tv_nsec};
    added->oldMode = held.st_mode & 07777;
    if (!detail::readUpTo(added->lock, added->old, added->old.max_size())) return false;
  } else if (errno != ENOENT || fs::entryExists(*file) || !createWhenMissing) {
    return false;
  }
  std::optional<std::string> text = change(added->old);
  if (!text) return false;
  added->text = std::move(*text);
  if (!added->writeBeside()) return false;
  files_.push_back(std::move(added));
  return true;
}

std::size_t RewriteTogether::size() const { return files_.size(); }

const std::string& RewriteTogether::path(std::size_t index) const { return files_.at(index)->path; }

RewriteTogether::InPlace RewriteTogether::putInPlace() {
  for (std::size_t index = 0; index < files_.size(); ++index)
    if (!files_[index]->unchanged && !files_[index]->asRead()) return {0, index};
  for (std::size_t index = 0; index < files_.size(); ++index) {
    File& file = *files_[index];
    killPoint("file of several about to go into place");
    if (!file.unchanged && (!file.asRead() || !file.beside->putInPlace())) return {index, index};
  }
  return {files_.size(), std::nullopt};
}

std::optional<std::string> readRecordFile(const std::string& path) {
  // The file the writers change: through a link, the one it leads to.
  std::optional<std::string> file = fs::fileBehindLink(path);
  if (!file) return std::nullopt;
  // A file that holds more is refused before anything of it is read.
  if (auto size = fs::fileSize(*file); size && *size > kRecordFileLimit) return std::nullopt;
  std::optional<std::string> text = fs::readPrefix(*file, kRecordFileLimit + 1);
  if (!text || text->size() > kRecordFileLimit) return std::nullopt;
  return text;
}

RecordAppend appendRecordWithin(const std::string& path, const std::string& text, bool createWhenMissing,
                                std::size_t limit, std::chrono::milliseconds lockWait, LeftCopies leftCopies) {
  return appendWith(path, text, createWhenMissing, lockWait, LockedFileKind{true, limit, leftCopies});
}

bool appendRecordLocked(const std::string& path, const std::string& text, bool createWhenMissing) {
  return appendRecordWithin(path, text, createWhenMissing) == RecordAppend::kAppended;
}

bool rewriteRecordLocked(const std::string& path,
                         const std::function<std::optional<std::string>(const std::string&)>& change,
                         bool createWhenMissing, std::size_t limit, LeftCopies leftCopies) {
  return rewriteWith(path, change, createWhenMissing, std::nullopt, LockedFileKind{true, limit, leftCopies});
}

bool HeldRecordFile::fromStart() const { return !replaced_ && ::lseek(descriptor_, 0, SEEK_SET) == 0; }

void HeldRecordFile::markBeforeCopy() const {
  if (marksCopies_) fs::markCopyMayBeLeft(descriptor_);
}

bool HeldRecordFile::forEachLine(const std::function<bool(const std::string&)>& take) const {
  return fromStart() && detail::forEachLineIn(descriptor_, take, fs::kStreamLineLimit);
}

bool HeldRecordFile::replaceLines(const std::function<std::optional<std::string>(const std::string&)>& edit) {
  if (!fromStart()) return false;
  fs::removeLeftoverCopiesOf(path_);
  markBeforeCopy();
  replaced_ = fs::replaceByRenameStreamed(
      path_,
      [&](const fs::PieceWriter& write) {
        bool written = true;
        // An overlong line is copied byte for byte; one that ends the file without a line end gets one,
        // like every line written.
        bool lineOpen = false;
        bool read = detail::forEachLineIn(
            descriptor_,
            [&](const std::string& line) {
              std::optional<std::string> kept = edit(line);
              written = !kept || (write(*kept) && write("\r\n"));
              return written;
            },
            fs::kStreamLineLimit,
            [&](std::string_view piece) {
              lineOpen = piece.back() != '\n';
              written = write(piece);
              return written;
            });
        return read && written && (!lineOpen || write("\r\n"));
      },
      mode_);
  if (marksCopies_ && !replaced_) fs::unmarkCopyMayBeLeft(descriptor_);
  return replaced_;
}

bool HeldRecordFile::remove() {
  if (replaced_) return false;
  replaced_ = ::unlink(path_.c_str()) == 0;
  return replaced_;
}

bool HeldRecordFile::replaceWith(const std::string& text) {
  if (replaced_) return false;
  markBeforeCopy();
  replaced_ = fs::replaceByRename(path_, text, mode_);
  if (marksCopies_ && !replaced_) fs::unmarkCopyMayBeLeft(descriptor_);
  return replaced_;
}

bool withHeldRecordFile(const std::string& path, const std::function<void(HeldRecordFile&)>& work, LeftCopies leftCopies) {
  if (path.empty()) return false;
  bool created = false;
  struct stat held{};
  std::string file;
  LockedFileKind kind{true};
  kind.leftCopies = leftCopies;
  int descriptor = openLockedAs(kind, path, O_RDWR, false, created, held, file);
  if (descriptor < 0) return false;
  sweepWhereMarked(kind, descriptor, file);
  // Closing releases the lock, only after a new file is in place, and also when `work` throws.
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  HeldRecordFile record(file, descriptor, held.st_mode & 07777, leftCopies == LeftCopies::kMarked);
  work(record);
  return true;
}

namespace {

// Takes back what a run wrote into an answer file, when the file holds the run's pieces as one stretch
// at its end: it is then exactly as long as before them and them together. Text of another run among
// or after them makes it longer, and the file is left as it is.
void takeBack(const std::string& path, const AnswerFile::Written& written) {
  bool created = false;
  struct stat held{};
  int descriptor = openLocked(path, O_WRONLY, false, created, held);
  if (descriptor < 0) return;
  if (static_cast<std::uint64_t>(held.st_dev) == written.device && static_cast<std::uint64_t>(held.st_ino) == written.inode &&
      static_cast<std::uint64_t>(held.st_size) == written.startSize + written.bytes) {
    if (written.created && written.startSize == 0) {
      ::unlink(path.c_str());
    } else {
      [[maybe_unused]] int ignored = ::ftruncate(descriptor, static_cast<off_t>(written.startSize));
    }
  }
  ::close(descriptor);
}

}  // namespace

bool lastingWriteFailure(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

bool AnswerFile::append(const std::string& path, const std::string& text, int attempts, std::chrono::milliseconds pause) {
  Written& written = files_[path];
  if (written.failed) return false;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) sleepFor(pause);
    bool created = false;
    struct stat held{};
    // The pause between attempts is the wait for a holder: each attempt looks for the lock once.
    int descriptor = path.empty() ? -1 : openLocked(path, O_WRONLY | O_APPEND, true, created, held, pause);
    if (descriptor < 0) {
      const int error = path.empty() ? ENOENT : errno;
      failure_ = std::strerror(error);
      if (lastingWriteFailure(error)) break;
      continue;
    }
    if (!detail::writeAll(descriptor, text)) {
      const int error = errno;
      failure_ = std::strerror(error);
      cutBack(path, descriptor, held, created);
      if (lastingWriteFailure(error)) break;
      continue;
    }
    ::close(descriptor);
    const auto device = static_cast<std::uint64_t>(held.st_dev), inode = static_cast<std::uint64_t>(held.st_ino);
    // The first piece, or the first since the reader took the file away: the run's answer starts here.
    if (!written.started || written.device != device || written.inode != inode) {
      written = Written{device, inode, static_cast<std::uint64_t>(held.st_size), 0, true, created && held.st_size == 0, false};
    }
    written.bytes += text.size();
    return true;
  }
  written.failed = true;
  if (written.started) takeBack(path, written);
  return false;
}

}  // namespace platform
