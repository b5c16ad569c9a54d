#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opened without waiting and without following a link (a pipe by that name must never hold the run
// up); only a regular file is kept.
int openRegularForReading(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat kind {};
  if (::fstat(descriptor, &kind) != 0 || !S_ISREG(kind.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// A use is a shared lock of the open file description, as a folder's use is (folder_lock.h).
struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

}  // namespace

FileUse::FileUse(const std::string& path) {
  int descriptor = openRegularForReading(path);
  if (descriptor < 0) return;
  struct flock range = wholeFile(F_RDLCK);
  // Only a file being written takes the write lock, and no run uses one: this never waits.
  ::fcntl(descriptor, F_OFD_SETLK, &range);
  descriptor_ = descriptor;
}

FileUse::~FileUse() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void FileUse::markWriting(int descriptor) {
  struct flock range = wholeFile(F_WRLCK);
  ::fcntl(descriptor, F_OFD_SETLK, &range);
}

bool FileUse::inUse(const std::string& path) {
  int descriptor = openRegularForReading(path);
  if (descriptor < 0) return false;
  struct flock probe = wholeFile(F_WRLCK);
  bool used = ::fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(descriptor);
  return used;
}

}  // namespace platform
