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

// A use is a shared lock of the open file description (not of the process, so closing another
// descriptor of the folder in the same run never drops it); it is independent of the hold's flock.
struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

// True when another open of the folder holds a use.
bool usedByOthers(int descriptor) {
  struct flock probe = wholeFile(F_WRLCK);
  if (::fcntl(descriptor, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait, Waits waits) {
  int descriptor = openFolder(folder);
  if (descriptor < 0) return;
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      if (waits == Waits::kForHolders || !usedByOthers(descriptor)) break;
      // Users wait for the hold while they hold their use: letting it go again lets them finish.
      ::flock(descriptor, LOCK_UN);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor);
      return;
    }
    std::this_thread::sleep_for(kFolderLockPollInterval);
  }
  descriptor_ = descriptor;
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing drops the lock
}

bool FolderLock::heldAt(const std::string& folder) const {
  if (descriptor_ < 0) return false;
  struct stat heldFolder {}, named {};
  if (::fstat(descriptor_, &heldFolder) != 0 || ::stat(folder.c_str(), &named) != 0) return false;
  return heldFolder.st_dev == named.st_dev && heldFolder.st_ino == named.st_ino;
}

FolderUse::FolderUse(const std::string& folder) {
  int descriptor = openFolder(folder);
  if (descriptor < 0) return;
  struct flock range = wholeFile(F_RDLCK);
  // Nothing takes the write lock, so this never waits; a file system without these locks still
  // leaves the folder usable, only unannounced.
  ::fcntl(descriptor, F_OFD_SETLK, &range);
  descriptor_ = descriptor;
}

FolderUse::~FolderUse() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace platform
