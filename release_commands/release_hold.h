#pragma once

// Who holds a release, in which order, and why (the locks are platform/folder_lock.h's):
// - An upload check marks the release folder as used (FolderUse, upload_check/section_dispatch.cpp)
//   right after the section dispatch, before its CRC test, and keeps the use to its end. A command's
//   waiting mark on the folder (below) makes a new use wait (bounded) until the command has let go.
// - Before its race the check takes the hold of its upload's folder (a FolderLock without users: a
//   release, or a folder such as CD1 that races on its own; RaceEngine::holdRelease) and keeps it to
//   its end, so the checks of one folder count, tag and announce one after the other. It takes the
//   hold while it holds its use, never the other way round.
// - NUKE, UNNUKE and WIPE (ReleaseHold below) set the waiting mark first, then take the release's hold
//   only once no check uses the folder, letting it go again while one does: a check that holds its
//   use may be waiting for the hold. So every check that started before the command finishes, none
//   that comes later slips in before it, and the command waits at most platform::kFolderLockWaitLimit
//   in all; without the hold by then it changes nothing.
// - Under the hold NUKE and UNNUKE move the checker's files of the release (its upload record, NFO
//   excerpt cache and announce list) to the new name before they rename the folder, and back when the
//   rename fails; WIPE removes them once the folder is gone. A check that then goes on finds the
//   folder gone under its name (brenvik::stopWhenReleaseGone before each step, a hold no longer at
//   the name) and ends without counting; it removes the files of that name only when no folder of
//   the name is there (a new release of the name may have come meanwhile).
// A check whose use or hold is not had within its wait goes on without it, so a stuck run delays the
// others but never stops them.

#include "platform/folder_lock.h"
#include "records/checker_files.h"
#include "records/release_journal.h"
#include "site_frame/site_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
// Tells the server control that the row of release `from` in its section's record is about to be read
// (its owner), then moved by renameHeldRelease to `to`, then given the mode of `to`: a control that
// searches the record finds both names in its first pass, and its next steps take what it found.
void expectReleaseRename(SiteRun& run, const std::string& from, const std::string& to);

// The rename of a held release folder (renameHeldRelease) journaled from before its first step to the
// end of its command's last (records/release_journal.h): a run killed anywhere between leaves the
// journal, and the release's next run settles it. `facts` are the command's own lines, which only a
// later run of the command reads (settleKilledChange); `removed`, the names of entries of the folder
// the command removes after the rename, whose rows the next run forgets where they are gone
// (records::ReleaseJournal::removed). Without the upload checker's settings beside this program, or
// its check folder, no checker files follow the folder, and nothing is journaled.
class JournaledMove {
 public:
  JournaledMove(SiteRun& run, std::string from, std::string to, std::vector<std::string> facts = {},
                std::vector<std::string> removed = {});
  // The journal could not be written: the rename must not begin.
  bool refused() const { return refused_; }
  // renameHeldRelease's steps; false as it gives false.
  bool rename();
  // The command's last step is done: the journal goes.
  void end();

 private:
  SiteRun& run_;
  std::optional<records::CheckerFiles> checker_;
  records::ReleaseJournal journal_;
  bool journaled_ = false, refused_ = false;
};

// The upload checker's files of releases, from the Brenvik.ini beside this program; nothing when it
// is not there.
std::optional<records::CheckerFiles> checkerFiles(const SiteRun& run);

// True for a folder that holds releases of its own, which no command renames or deletes as one: a
// section folder or a folder above one (isOrHoldsSectionFolder), and a day folder of a section the
// upload checker dates (records::CheckerFiles::isDayFolder).
bool holdsReleases(const SiteRun& run, const std::string& path);

}  // namespace tolmar
