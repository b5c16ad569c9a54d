#include "release_commands/release_hold.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "site_frame/section_paths.h"

namespace tolmar {

ReleaseHold::ReleaseHold(const std::string& folder, std::chrono::milliseconds wait)
    : lock_(folder, wait, platform::FolderLock::Waits::kForHoldersAndUsers) {
  held_ = lock_.heldAt(folder);
  gone_ = !held_ && !platform::fs::isRealFolder(folder);
}

bool renameHeldRelease(SiteRun& run, const std::string& from, const std::string& to) {
  // Records under a name in use belong to that folder and must not be taken over.
  if (platform::fs::entryExists(to)) return false;
  std::optional<records::CheckerFiles> checker = checkerFiles(run);
  // Found before the rename, under the names the checker gave them.
  const std::vector<std::string> markers = checker ? checker->incompleteMarkersOf(from) : std::vector<std::string>{};
  const std::vector<std::string> left = checker ? checker->moveFilesOf(from, to) : std::vector<std::string>{};
  if (!platform::fs::renameNoReplace(from, to)) {
    if (checker) checker->moveFilesOf(to, from);
    return false;
  }
  // What could not follow the release must not stay under a name it no longer has: a new release of
  // that name would count on its record and keep quiet what its race said. A SITE RECHECK of the
  // release's files counts them again.
  if (checker) checker->removeFilesLeftBehind(from, to, left);
  if (run.services.serverControl) run.services.serverControl->movePath(from, to);
  for (const std::string& marker : markers) checker->removeIncompleteMarker(marker, run.services.serverControl);
  return true;
}

JournaledMove::JournaledMove(SiteRun& run, std::string from, std::string to, std::vector<std::string> facts,
                             std::vector<std::string> removed)
    : run_(run), checker_(checkerFiles(run)) {
  const std::optional<platform::fs::FolderIdentity> folder = platform::fs::folderIdentity(from);
  journal_ = {std::move(from), std::move(to), folder.value_or(platform::fs::FolderIdentity{}), std::move(facts), {},
              std::move(removed)};
  // Without its check folder the checker keeps no files that could follow the folder.
  const std::optional<records::ReleaseFileNames> names = checker_ ? checker_->fileNamesOf(journal_.from) : std::nullopt;
  journaled_ = names && !names->checkFolder.empty() && platform::fs::folderExists(names->checkFolder);
  if (journaled_) refused_ = !folder || !records::beginReleaseJournal(*checker_, journal_);
}

bool JournaledMove::rename() { return renameHeldRelease(run_, journal_.from, journal_.to); }

void JournaledMove::end() {
  if (journaled_ && !refused_) records::endReleaseJournal(*checker_, journal_);
}

void expectReleaseRename(SiteRun& run, const std::string& from, const std::string& to) {
  if (!run.services.serverControl) return;
  run.services.serverControl->expectNames(platform::fs::folderOf(platform::withoutTrailingSlash(from)),
                                         {platform::fs::nameOf(platform::withoutTrailingSlash(from)),
                                          platform::fs::nameOf(platform::withoutTrailingSlash(to))});
}

std::optional<records::CheckerFiles> checkerFiles(const SiteRun& run) {
  return records::CheckerFiles::read(run.services.programFolder + "Brenvik.ini");
}

bool holdsReleases(const SiteRun& run, const std::string& path) {
  if (isOrHoldsSectionFolder(run.config, path)) return true;
  std::optional<records::CheckerFiles> checker = checkerFiles(run);
  return checker && checker->isDayFolder(path);
}

}  // namespace tolmar
