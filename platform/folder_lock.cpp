#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::chrono::milliseconds kFolderLockPollInterval{10};
}

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait) {
  int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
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

}  // namespace platform
