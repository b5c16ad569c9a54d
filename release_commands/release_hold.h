#pragma once

#include "platform/checker_files.h"
#include "platform/folder_lock.h"
#include "site_frame/site_run.h"

#include <chrono>
#include <optional>
#include <string>

namespace tolmar {

// NUKE, UNNUKE and WIPE take a release as its upload checks do before they rename or delete it, and
// first let the checks running in it finish, so no check is cut between its steps: the race's state
// and the release's files agree afterwards. A command that waited while another renamed or deleted the
// release learns here that it is gone.
class ReleaseHold {
 public:
  explicit ReleaseHold(const std::string& folder, std::chrono::milliseconds wait = platform::kFolderLockWaitLimit);

  // Held, and the folder still there under its name.
  bool held() const { return held_; }
  // No folder is there under the name any more: another run renamed or deleted it first.
  bool gone() const { return gone_; }

 private:
  platform::FolderLock lock_;
  bool held_ = false, gone_ = false;
};

// Renames a held release folder and what belongs to it outside: first the upload checker's records
// (a check that finds the release gone under its old name then finds none of them there to remove;
// they go back when the rename fails; one that cannot take the new name goes), then the server's record; the checker's incomplete markers of
// the old name (the release's and its CD1's) go, as with a deleted release: the release's next check
// makes its own again while it is unfinished. False when the new name is taken or the rename failed:
// nothing has changed then.
bool renameHeldRelease(SiteRun& run, const std::string& from, const std::string& to);

// The upload checker's files of releases, from the Brenvik.ini beside this program; nothing when it
// is not there.
std::optional<platform::CheckerFiles> checkerFiles(const SiteRun& run);

}  // namespace tolmar
