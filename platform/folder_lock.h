#pragma once

#include "platform/locked_file.h"

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// How long a run waits for another run's hold on the same folder.
inline constexpr std::chrono::milliseconds kFolderLockWaitLimit{60000};

// An advisory lock on a folder, held for the object's life. Runs of one release take it around the
// steps that change the release (checks, race, tagging; NUKE, UNNUKE and WIPE around their rename or
// deletion), so two of them never work on the release at once.
class FolderLock {
 public:
  enum class Waits {
    // For the other holders only: the checks among themselves.
    kForHolders,
    // Also until no run uses the folder (FolderUse): a nuke or wipe lets every check that started
    // before it finish first. From the moment it starts waiting until it lets go, it marks the folder
    // as waited for, and a run that comes to use the folder then waits behind it (FolderUse): the
    // hold comes within the time the running checks take, however many uploads follow, and a check
    // that comes after finds the release nuked or gone.
    kForHoldersAndUsers,
  };

  explicit FolderLock(const std::string& folder, std::chrono::milliseconds wait = kFolderLockWaitLimit,
                      Waits waits = Waits::kForHolders);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when the folder could not be opened or another run held it past the wait.
  bool held() const { return descriptor_ >= 0; }

  // True when held and `folder` still names the folder held: a run that waited for the hold while
  // another deleted, renamed or replaced the folder learns it here.
  bool heldAt(const std::string& folder) const;
  // The folder held, whatever its name is now; nothing when none is held.
  std::optional<FileIdentity> heldFolder() const;

 private:
  int descriptor_ = -1;
};

// Marks a folder as used by one run for the object's life; any number of runs use one folder at once.
// Takes no hold: it only makes a FolderLock that waits for users wait. While a run waiting for users
// marks the folder, a new use first waits (at most `wait`) until that run has let go, then goes on.
class FolderUse {
 public:
  explicit FolderUse(const std::string& folder, std::chrono::milliseconds wait = kFolderLockWaitLimit);
  ~FolderUse();
  FolderUse(const FolderUse&) = delete;
  FolderUse& operator=(const FolderUse&) = delete;

  // False when the folder could not be opened.
  bool used() const { return descriptor_ >= 0; }
  // The folder as named when the use began.
  const std::string& folder() const { return folder_; }

 private:
  int descriptor_ = -1;
  std::string folder_;
};

}  // namespace platform
