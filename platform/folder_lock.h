#pragma once

#include <chrono>
#include <string>

namespace platform {

// How long a run waits for another run's hold on the same folder.
inline constexpr std::chrono::milliseconds kFolderLockWaitLimit{60000};

// An advisory lock on a folder, held for the object's life. Runs of one release take it around the
// steps that read the race's state and rewrite it (completion test, tag removal, race, tagging), so
// two uploads finishing together never tag from a count the other has already changed.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder, std::chrono::milliseconds wait = kFolderLockWaitLimit);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when the folder could not be opened or another run held it past the wait.
  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

}  // namespace platform
