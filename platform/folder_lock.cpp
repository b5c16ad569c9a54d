#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kFolderLockPollInterval{10};

int openFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Uses and the waiting mark are shared locks of the open file description on two separate bytes (not
// locks of the process, so closing another descriptor of the folder in the same run never drops them,
// and a killed run leaves neither behind); both are independent of the hold's flock.
constexpr off_t kUseByte = 0;
constexpr off_t kWaitingByte = 1;

struct flock byteRange(short type, off_t byte) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  return range;
}

// True when another open of the folder holds a shared lock on the byte.
bool markedByOthers(int descriptor, off_t byte) {
  struct flock probe = byteRange(F_WRLCK, byte);
  if (::fcntl(descriptor, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// A file system without these locks still leaves the folder usable, only unannounced.
void mark(int descriptor, off_t byte, short type) {
  struct flock range = byteRange(type, byte);
  ::fcntl(descriptor, F_OFD_SETLK, &range);
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait, Waits waits) {
  int descriptor = openFolder(folder);
  if (descriptor < 0) return;
  const bool forUsers = waits == Waits::kForHoldersAndUsers;
  if (forUsers) mark(descriptor, kWaitingByte, F_RDLCK);
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      if (!forUsers || !markedByOthers(descriptor, kUseByte)) break;
      // Users wait for the hold while they hold their use: letting it go again lets them finish.
      ::flock(descriptor, LOCK_UN);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor);  // drops the waiting mark too
      return;
    }
    std::this_thread::sleep_for(kFolderLockPollInterval);
  }
  descriptor_ = descriptor;
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing drops the lock and the waiting mark
}

bool FolderLock::heldAt(const std::string& folder) const {
  if (descriptor_ < 0) return false;
  struct stat heldFolder {}, named {};
  if (::fstat(descriptor_, &heldFolder) != 0 || ::stat(folder.c_str(), &named) != 0) return false;
  return heldFolder.st_dev == named.st_dev && heldFolder.st_ino == named.st_ino;
}

std::optional<FileIdentity> FolderLock::heldFolder() const {
  struct stat held {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &held) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
}

FolderUse::FolderUse(const std::string& folder, std::chrono::milliseconds wait) : folder_(folder) {
  int descriptor = openFolder(folder);
  if (descriptor < 0) return;
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (!markedByOthers(descriptor, kWaitingByte)) {
      mark(descriptor, kUseByte, F_RDLCK);
      // Looked at again after the use is set: a run that began waiting meanwhile either saw this use
      // or is seen here, so no use slips in behind its back.
      if (!markedByOthers(descriptor, kWaitingByte)) break;
      mark(descriptor, kUseByte, F_UNLCK);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Past the wait the run goes on as runs went before there was one.
      mark(descriptor, kUseByte, F_RDLCK);
      break;
    }
    std::this_thread::sleep_for(kFolderLockPollInterval);
  }
  descriptor_ = descriptor;
}

FolderUse::~FolderUse() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace platform
