#include "release_commands/release_hold.h"

#include "platform/folder_tree.h"

namespace tolmar {

ReleaseHold::ReleaseHold(const std::string& folder, std::chrono::milliseconds wait)
    : lock_(folder, wait, platform::FolderLock::Waits::kForHoldersAndUsers) {
  held_ = lock_.heldAt(folder);
  gone_ = !held_ && !platform::fs::isRealFolder(folder);
}

std::optional<platform::CheckerFiles> checkerFiles(const SiteRun& run) {
  return platform::CheckerFiles::read(run.services.programFolder + "Brenvik.ini");
}

}  // namespace tolmar
