#include "race/race_engine.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "race/message_writers.h"
#include "race/race_engines.h"
#include "race/release_tags.h"
#include "records/checker_files.h"
#include "records/flat_name_claims.h"
#include "records/moved_file_rows.h"
#include "records/moving_file_marks.h"
#include "records/release_journal.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/run_frame.h"
#include "upload_check/sfv_line.h"
#include "upload_check/sfv_processing.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace race {

namespace {

// The files of a release that its checks replace (write beside, then rename into place): the .message,
// the server's record, the "-missing" placeholders and the site NFO. Only their temporary copies are
// swept: a user's upload may look like one.
bool replacedByChecks(const brenvik::RunContext& context, const std::string& name) {
  return name == records::kMessageFileName || name == records::AclFileServerControl::kRecordName ||
         std::string_view(name).ends_with(records::kMissingSuffix) || (!context.config.SiteNFO.empty() && name == context.config.SiteNFO);
}

// Removes the copies killed checks left in the release. A name alone cannot tell such a copy from an
// upload named like one, the server's record can: it has a row for every upload and none for a copy.
// So a copy goes only when it has been left unchanged a while and the folder's record is read and has
// no row of its name, in any letter case, beyond ASCII too (a row the server spelt otherwise still
// names an upload: platform::NamesInAnyCase); the record is read once, and only when the folder holds
// such a copy at all.
void sweepLeftovers(brenvik::RunContext& context, const std::string& folder) {
  records::ServerControl* server = context.services.serverControl;
  // Only RaidenFTPD keeps a row for every upload: a record in a G6 site's folder holds only the rows
  // a program wrote, so no copy there can be told from an upload, and none goes.
  if (!server || !context.config.raidenFTPd) return;
  std::optional<std::optional<platform::NamesInAnyCase>> recorded;
  const auto mayGo = [&](const std::string& copy, const std::string& standsFor) {
    if (!replacedByChecks(context, standsFor) || !records::recordableName(copy)) return false;
    if (platform::fs::changedLately(platform::withTrailingSlash(folder) + copy)) return false;
    if (!recorded) {
      recorded.emplace();
      if (auto names = server->recordedNames(folder)) recorded->emplace(*names);
    }
    return *recorded && !(*recorded)->mayHold(copy);
  };
  // The listing the hold's later steps take the release's names from.
  if (auto* listing = brenvik::heldListingOf(context, folder)) {
    platform::fs::removeLeftoverTemporaries(*listing, mayGo);
  } else {
    platform::fs::removeLeftoverTemporaries(folder, mayGo);
  }
}

// A check killed while it moved the files that waited for their SFV left their rows of the server's
// record under the names they had, and its mark of moving files says which: the rows follow the files
// before anything of this run reads them.
void settleMovingMark(brenvik::RunContext& context) {
  records::ServerControl* server = context.services.serverControl;
  if (!server || !context.config.raidenFTPd) return;
  brenvik::computeReleaseNames(context, brenvik::sectionStart(context));
  // Found, not claimed: a run that only looks makes no mark of the flat name's holder.
  const records::ReleaseFileNames names =
      records::findReleaseFileNames(context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
  const std::string moving = names.file(records::kMovingExtension);
  const bool marked = platform::fs::entryExists(moving);
  // The mark of moving files may have been the last of the folder's files (a completed race whose
  // changes of the record failed): the flat name goes with it. Not in a run that has taken the flat
  // name to make the files it is about to make.
  if (records::settleMovedRowsAndApplyGathered(*server, context.dirPath, moving) && marked && !context.releaseFilesClaimed) {
    records::releaseFlatName(names);
  }
}

// A move of the release that a killed NUKE or UNNUKE journaled (records/release_journal.h) is settled
// before this run reads anything of the release's files: they follow the folder to where it is. The
// ordinary road looks at the journal's name once.
// The journal as it was, where one was there: one of a killed check of this very folder (its facts, a
// journal of its one path) is left for finishKilledCheck.
std::optional<records::ReleaseJournal> settleJournaledMove(brenvik::RunContext& context) {
  brenvik::computeReleaseNames(context, brenvik::sectionStart(context));
  const records::ReleaseFileNames names =
      records::findReleaseFileNames(context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
  if (!platform::fs::entryExists(names.file(records::kJournalExtension))) return std::nullopt;
  const std::optional<records::CheckerFiles> checker =
      records::CheckerFiles::read(context.services.programFolder + "Brenvik.ini");
  if (!checker) return std::nullopt;
  std::optional<records::ReleaseJournal> journal = records::settleReleaseJournal(
      *checker, context.services.serverControl, platform::withoutTrailingSlash(context.dirPath));
  // The names the run took before may have changed with them.
  context.releaseFileNames.reset();
  context.releaseFilesClaimed = false;
  return journal;
}

// A check killed amid steps it journaled (brenvik::beginCheckJournal) is finished by the next check
// that holds its folder (the very folder: a folder made since under its name is another release, and
// the facts go with the journal): the SFV check's steps at once, after which its journal goes; a
// completion by the race's steps, which end its journal (journalCompletion). A journal of a command's
// is left to it.
void finishJournaledCheck(brenvik::RunContext& context, const records::ReleaseJournal& journal) {
  if (journal.facts.empty() || journal.from != journal.to) return;
  const bool there = records::whereIs(journal) != records::JournaledFolder::kGone;
  for (const std::string& fact : journal.facts) {
    const std::string word = fact.substr(0, fact.find('\t'));
    if (word != brenvik::kSfvCheckFact && word != kCompletionFact) return;
    if (!there) continue;
    if (!takeCompletionFact(context, fact) && !brenvik::finishKilledSfvCheck(context, fact)) return;
  }
  // A completion taken goes on in the race; one that had not begun goes with the journal.
  if (context.completedBy) return;
  platform::fs::removeFile(records::findReleaseFileNames(context.config.tempCheck, context.flatReleaseName,
                                                          context.releaseFolderPath)
                               .file(records::kJournalExtension));
}

// Our tagger gives the tag folders it makes brenvik::kReadOnlyMode (chmodReadOnlyFolder). The server
// gives a folder a user makes, or renames, a row of its own; only our access call writes this one.
// The SFV's check gives the placeholders and the site NFO it makes brenvik::kWritableMode
// (chmodWritable).

// True for a name the SFV's check gives a placeholder it makes: an entry's name and "-missing".
bool placeholderName(std::string_view name) {
  return name.size() > std::string_view(records::kMissingSuffix).size() && name.ends_with(records::kMissingSuffix);
}

// A check makes its changes of the release's record in one rewrite at its end: one killed before
// leaves the record as it was. The rows of the tag folders and placeholders it removed then stand
// naming nothing, and the placeholders and site NFO its SFV check made have none (its tag folders and
// marker need nothing: the next check takes a tag without a row for its own and gives the marker its
// row again). The next check puts both right, its changes going with its own into its one rewrite.
// The record is read only where the release holds one of these marks of the suite's (the read is kept
// for the steps that judge tags by their rows, heldReleaseRows), and only the suite's own names
// count: a user's file is never given or taken a row. A placeholder or site NFO is the SFV's check's,
// and takes the row of the SFV's owner and group, as that check gave it.
void settleRowsOfKilledCheck(brenvik::RunContext& context) {
  records::ServerControl* server = context.services.serverControl;
  platform::fs::FolderListing* listing = brenvik::heldListingOf(context, context.dirPath);
  if (!server || !context.config.raidenFTPd || !listing) return;
  const std::string ending = tagEnding(context.config.SiteName);
  const std::string& siteNfo = context.config.SiteNFO;
  const auto madeBySfvCheck = [&](const std::string& name) {
    return placeholderName(name) || (!siteNfo.empty() && name == siteNfo);
  };
  const std::vector<std::string> files = listing->files(), folders = listing->folders();
  const bool tagged = std::any_of(folders.begin(), folders.end(), [&](const std::string& name) { return name.ends_with(ending); });
  if (!tagged && std::none_of(files.begin(), files.end(), madeBySfvCheck)) return;
  context.heldReleaseRows = server->writtenEntries(context.dirPath);
  if (!context.heldReleaseRows) return;
  const auto& rows = *context.heldReleaseRows;

  std::vector<std::string> namingNothing;
  for (const auto& [name, row] : rows) {
    if ((name.ends_with(ending) || placeholderName(name)) && !platform::fs::entryExists(context.dirPath + name)) {
      namingNothing.push_back(name);
    }
  }
  if (!namingNothing.empty()) server->forgetEntries(context.dirPath, namingNothing);

  std::vector<std::string> withoutRow;
  for (const std::string& name : files) {
    if (madeBySfvCheck(name) && !rows.contains(name)) withoutRow.push_back(name);
  }
  if (withoutRow.empty()) return;
  const std::optional<std::string> sfv = brenvik::releaseSfvName(context, context.dirPath);
  const auto sfvRow = sfv ? rows.find(*sfv) : rows.end();
  if (sfvRow == rows.end() || sfvRow->second.owner.empty()) return;
  server->setAccessOfEntries(brenvik::kWritableMode, sfvRow->second.owner, sfvRow->second.group, context.dirPath, withoutRow, 1, 0);
}

ReleaseKind releaseKindOf(const brenvik::RunContext& context) {
  if (context.sectionKind == "iSO") return ReleaseKind::Iso;
  if (context.sectionKind == "MP3") return ReleaseKind::Mp3;
  return ReleaseKind::Rip;
}

// True when the release holds the complete tag folder our tagger made: empty as it makes it, and, where
// the server keeps a row for every entry (RaidenFTPD), with the row our access call gave it.
bool holdsOwnCompleteTag(brenvik::RunContext& context) {
  const auto folders = brenvik::releaseFolders(context, context.dirPath);
  if (!folders) return false;
  records::ServerControl* server = context.config.raidenFTPd ? context.services.serverControl : nullptr;
  for (const std::string& name : *folders) {
    if (!isCompleteTagName(name, context.config.SiteName)) continue;
    const std::string path = context.dirPath + name;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::is_directory(status) || !std::filesystem::is_empty(path, error) || error) continue;
    if (!server) return true;
    // By the rows the hold read where it read them: a look that made the run's gathered changes first
    // would rewrite the record once more.
    if (const auto& rows = context.heldReleaseRows) {
      const auto row = rows->find(name);
      if (row != rows->end() && row->second.mode == brenvik::kReadOnlyMode) return true;
      continue;
    }
    if (server->selectPath(path) && server->pathMode() == std::optional<std::string>(brenvik::kReadOnlyMode)) return true;
  }
  return false;
}

}  // namespace

void RaceEngine::holdRelease(brenvik::RunContext& context) {
  brenvik::stopWhenReleaseGone(context);
  // A lock not had within its wait lets the run go on unheld, as runs went before there was one.
  if (!releaseLock_) {
    heldFolder_ = context.dirPath;
    releaseLock_ = std::make_unique<platform::FolderLock>(heldFolder_);
    // Read once here, for the sweep and for the later steps that want the release's names; a run
    // that goes on unheld looks at the folder each time, as another run may change it meanwhile.
    if (releaseLock_->held()) {
      context.heldRelease = heldFolder_;
      context.heldReleaseListing = platform::fs::FolderListing::read(heldFolder_);
    }
    // A run killed while it replaced a file of the release (its .message, a placeholder, the server's
    // record, the site NFO) left the new copy under its temporary name; the writer's process id in
    // that name and its mark on the copy tell it from the copy a running check is writing now.
    sweepLeftovers(context, heldFolder_);
    // A change of credits a killed run left journaled is made or undone before this run's race counts
    // on the uploads it charged (a bad waiting file's): where none is left, one look at its name.
    if (context.config.raidenFTPd && !context.config.userFile.empty()) {
      records::settleCreditJournal(context.config.userFile);
    }
    const std::optional<records::ReleaseJournal> journal = settleJournaledMove(context);
    settleMovingMark(context);
    if (releaseLock_->held()) settleRowsOfKilledCheck(context);
    if (journal && releaseLock_->held()) finishJournaledCheck(context, *journal);
  }
  // The run that had the hold before may have deleted the release, or a nuke renamed it.
  if (releaseLock_->held() && !releaseLock_->heldAt(heldFolder_)) brenvik::endReleaseGone(context);
  brenvik::stopWhenReleaseGone(context);
}

void RaceEngine::letGoWhile(brenvik::RunContext& context, const std::function<void()>& wait) {
  const bool held = releaseLock_ != nullptr;
  const std::optional<platform::FileIdentity> release = held ? releaseLock_->heldFolder() : std::nullopt;
  // What the run changed of the server's record is made while the release is still held.
  if (context.services.serverControl) context.services.serverControl->applyGathered();
  releaseLock_.reset();
  // Other runs change the release meanwhile: what the run listed of it is past.
  context.heldRelease.clear();
  context.heldReleaseListing.reset();
  context.heldReleaseRows.reset();
  std::string usedFolder;
  if (context.releaseUse) {
    usedFolder = context.releaseUse->folder();
    context.releaseUse.reset();
  }
  wait();
  // Taken back in the order the run took them: a NUKE or WIPE that began meanwhile goes first, and
  // the hold then finds the release gone.
  if (!usedFolder.empty()) context.releaseUse = std::make_shared<platform::FolderUse>(usedFolder);
  if (!held) return;
  holdRelease(context);
  // A folder made under the release's name after a NUKE is another release: nothing of this run's
  // upload goes there.
  if (release && releaseLock_->held() && releaseLock_->heldFolder() != release) brenvik::endReleaseGone(context);
}

bool RaceEngine::showsComplete(brenvik::RunContext& context) {
  // The status line the race engine writes for a finished race; a .message that cannot be read
  // counts as not complete, so the upload is raced rather than lost.
  static const std::string kCompleteStatus = "COMPLETE - [100.0%]";
  // Every upload of a release passes here right before its race. The release stays held from this
  // test to the end of the run, so runs of one release finishing together count, tag and clean up one
  // after the other: none tags from a count another has changed or tests a .message another is about
  // to mark complete.
  holdRelease(context);
  std::string messagePath = context.dirPath + records::kMessageFileName;
  // A missing or empty file holds no status, nor does a link by that name: we write it in place.
  auto text = platform::fs::readPrefix(messagePath, kMessageStatusReadLimit);
  if (!text || text->find(kCompleteStatus) == std::string::npos) return false;
  // Anyone can upload a .message, or rename a file to it: the text alone is no race's. The race that
  // completes the release leaves its complete tag folder, and only then removes its upload record;
  // while the record is there, the race is on.
  brenvik::computeReleaseNames(context, brenvik::sectionStart(context));
  // Found, not claimed: a run that finds the release complete ends without a race, and the mark of the
  // flat name's holder a claim makes would stay in the check folder after it (an SFV sent again into
  // the complete release would leave what its release's other orders do not).
  const records::ReleaseFileNames names =
      records::findReleaseFileNames(context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
  if (platform::fs::entryExists(names.file(records::kRecordExtension))) return false;
  return holdsOwnCompleteTag(context);
}

void RaceEngine::skipIfComplete(brenvik::RunContext& context) {
  if (!showsComplete(context)) return;
  forgetRowOfGoneMarker(context, releaseKindOf(context));
  // A completing check killed amid removing the race's files left the rest, and its journal.
  if (context.completedBy) removeCompletedRaceFiles(context);

  context.replyText = "   Release already complete... skipping race...\r\n";
  if (context.config.raidenFTPd) brenvik::writeReply(context, context.replyText);
  brenvik::releaseObjects(context);
  throw brenvik::RunEnded{};
}

void RaceEngine::processDIZ(brenvik::RunContext& context) { race::processDIZ(context, state_); }

void RaceEngine::updateSfvTags(brenvik::RunContext& context, std::int16_t totalFiles) {
  race::updateSfvTags(context, state_, totalFiles);
}

void RaceEngine::delIncompleteiSOTag(brenvik::RunContext& context) {
  // Before the race: the marker stays until a race finds the release complete.
  race::delIncompleteiSOTag(context, state_, false);
}
void RaceEngine::uncheckedMessage(brenvik::RunContext& context) { race::uncheckedMessage(context, state_); }
void RaceEngine::sfvMessage(brenvik::RunContext& context) { race::sfvMessage(context, state_); }
void RaceEngine::nfoMessage(brenvik::RunContext& context) { race::nfoMessage(context, state_); }
void RaceEngine::addNFOInfo(brenvik::RunContext& context) { race::addNFOInfo(context, state_); }

}  // namespace race
