/*
 * Derives the release's names from dirPath and the matched section, then finds or claims the names
 * of its checker files in tempCheck and caches them in the run context for every path getter.
 * computeReleaseNames must run before those getters, and it drops cached names that no longer
 * match. releaseFiles and releaseFolders answer for the held release from one cached listing,
 * which releaseListingChanged discards. When the release folder vanishes, endReleaseGone removes
 * the checker files and ends the run by throwing RunEnded.
 */
#include "upload_check/release_names.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/flat_name_claims.h"
#include "records/marked_lines.h"
#include "records/moving_file_marks.h"
#include "records/release_journal.h"
#include "upload_check/error_log.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <stdexcept>

namespace brenvik {

// Any sectionKind other than "iSO" or "MP3", the empty one included, falls to the RIP start.
int sectionStart(const RunContext& context) {
  if (context.sectionKind == "iSO") return context.isoStart;
  if (context.sectionKind == "MP3") return context.mp3Start;
  return context.ripStart;
}

const SectionEntry& matchedSection(const RunContext& context) {
  const auto& config = context.config;
  const auto pick = [](const std::vector<SectionEntry>& table, int index) -> const SectionEntry& {
    // An index outside the table, such as a negative one, throws out_of_range, which
    // folderBelowSection catches to fall back on the release path.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) throw std::out_of_range("no matched section");
    return table[static_cast<std::size_t>(index)];
  };
  if (context.sectionKind == "iSO") return pick(config.isoPaths, context.isoIndex);
  if (context.sectionKind == "MP3") return pick(config.mp3Paths, context.mp3Index);
  return pick(config.ripPaths, context.ripIndex);
}

namespace {

// dirPath below the matched section's folder, without its closing "/"; the release path where no
// section was matched.
std::string folderBelowSection(const RunContext& context, const std::string& releasePath) {
  const std::string& folder = context.dirPath;
  std::size_t below = 0;
  try {
    below = matchedSection(context).sectionFolder.size();
  } catch (const std::out_of_range&) {
    return releasePath;
  }
  // A section folder of zero length, or one not shorter than dirPath, gives the release path.
  // Example: section folder "/ftp/iso/" (9 chars) and dirPath "/ftp/iso/Rel-GRP/" (17) give
  // substr(9, 7) = "Rel-GRP".
  if (below == 0 || below >= folder.size()) return releasePath;
  return folder.substr(below, folder.size() - below - 1);
}

}  // namespace

void computeReleaseNames(RunContext& context, int startPos) {
  const std::string& folder = context.dirPath;
  // A negative start is clamped to 0; a start at or past the end of dirPath gives an empty path.
  std::size_t start = startPos < 0 ? 0 : static_cast<std::size_t>(startPos);
  // dirPath always ends in "/"; the release path leaves it out.
  std::string path = start < folder.size() ? folder.substr(start, folder.size() - start - 1) : std::string();
  context.releasePath = path;
  context.flatReleaseName = records::flatReleaseName(path);
  context.releaseFolderPath = folderBelowSection(context, path);
  // Named once for the run: after its race completes, the release's files and marker go by the names
  // they had, not by the names a new race would take.
  const auto& names = context.releaseFileNames;
  // Only names kept for a different flat name or folder path are dropped, along with the claim; a
  // changed check folder is caught later by keptNamesFit.
  if (names && (names->flatName != context.flatReleaseName || names->folderPath != context.releaseFolderPath)) {
    context.releaseFileNames.reset();
    context.releaseFilesClaimed = false;
  }
}

namespace {

// True when the names kept name the files of the run's release folder in its check folder.
bool keptNamesFit(const RunContext& context) {
  const auto& names = context.releaseFileNames;
  return names && names->flatName == context.flatReleaseName && names->folderPath == context.releaseFolderPath &&
         names->checkFolder == context.config.tempCheck;
}

}  // namespace

const records::ReleaseFileNames& releaseFileNames(const RunContext& context) {
  // The context is const here, so the cached names and claim flag must be mutable members; names
  // that fit are kept, otherwise they are found afresh and the claim cleared.
  if (!keptNamesFit(context)) {
    context.releaseFileNames =
        records::findReleaseFileNames(context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
    context.releaseFilesClaimed = false;
  }
  return *context.releaseFileNames;
}

void claimReleaseFiles(RunContext& context) {
  // The claim is skipped only when it was made for names that still fit; otherwise it is made
  // again, replacing names that were merely found.
  if (context.releaseFilesClaimed && keptNamesFit(context)) return;
  context.releaseFileNames =
      records::claimReleaseFileNames(context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
  context.releaseFilesClaimed = true;
}

// Each path getter goes through releaseFileNames, so its first call in a run may look the names up
// in tempCheck.
std::string uploadRecordPath(const RunContext& context) { return releaseFileNames(context).file(records::kRecordExtension); }

std::string nfoCachePath(const RunContext& context) {
  return releaseFileNames(context).file(records::kExcerptCacheExtension);
}

std::string announcedListPath(const RunContext& context) {
  return releaseFileNames(context).file(records::kAnnouncedExtension);
}

std::string movingMarkPath(const RunContext& context) { return releaseFileNames(context).file(records::kMovingExtension); }

std::string unrecordedMarkPath(const RunContext& context) {
  return releaseFileNames(context).file(records::kUnrecordedExtension);
}

std::optional<std::string> beginCheckJournal(RunContext& context, const std::string& fact) {
  // The journal is begun only under a held release and for a folder whose identity can be read;
  // either lack, or a failed begin, gives nullopt.
  if (context.heldRelease.empty()) return std::nullopt;
  const records::ReleaseFileNames& names = releaseFileNames(context);
  const std::string folder = platform::withoutTrailingSlash(context.dirPath);
  const std::optional<platform::fs::FolderIdentity> identity = platform::fs::folderIdentity(folder);
  if (!identity || !records::beginFolderJournal(names, {folder, folder, *identity, {fact}, {}, {}})) return std::nullopt;
  return names.file(records::kJournalExtension);
}

namespace {

// The held release's listing when `folder` is the held release, read now when it has not been yet.
platform::fs::FolderListing* listingOf(RunContext& context, const std::string& folder) {
  // Only the held release's folder uses the cached listing; any other folder gets null and is
  // listed from disk.
  if (context.heldRelease.empty() || folder != context.heldRelease) return nullptr;
  // The listing is read once, on demand; a failed read leaves it empty, so the next call tries
  // again.
  if (!context.heldReleaseListing) context.heldReleaseListing = platform::fs::FolderListing::read(folder);
  return context.heldReleaseListing ? &*context.heldReleaseListing : nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> releaseFiles(RunContext& context, const std::string& folder) {
  if (auto* listing = listingOf(context, folder)) return listing->files();
  return platform::fs::listFiles(folder);
}

std::optional<std::vector<std::string>> releaseFolders(RunContext& context, const std::string& folder) {
  if (auto* listing = listingOf(context, folder)) return listing->folders();
  return platform::fs::listFolders(folder);
}

platform::fs::FolderListing* heldListingOf(RunContext& context, const std::string& folder) {
  // Unlike listingOf this never reads: it gives null until some step has read the listing.
  if (context.heldRelease.empty() || folder != context.heldRelease || !context.heldReleaseListing) return nullptr;
  return &*context.heldReleaseListing;
}

// Discarding the listing makes the next listingOf read the folder again.
void releaseListingChanged(RunContext& context) { context.heldReleaseListing.reset(); }

void stopWhenReleaseGone(RunContext& context) {
  if (!platform::fs::folderExists(context.dirPath)) endReleaseGone(context);
}

void endReleaseGone(RunContext& context) {
  logError(context, "releaseGone", {kFileAccessErrorNumber, "Path not found: " + context.dirPath});
  // Checker files are removed only when dirPath is non-empty and nothing exists there any more.
  if (!context.dirPath.empty() && !platform::fs::exists(context.dirPath)) {
    // A release gone before its names were computed gets them from the section's start now.
    if (context.flatReleaseName.empty()) computeReleaseNames(context, sectionStart(context));
    if (!context.flatReleaseName.empty()) {
      // Named as they are now, not as the run took them: once the folder went, another folder of its
      // flat name may hold it.
      const records::ReleaseFileNames names = records::findReleaseFileNames(
          context.config.tempCheck, context.flatReleaseName, context.releaseFolderPath);
      // Each of the five checker files is removed only if it exists; the moving mark goes with the
      // others.
      for (const char* extension : {records::kUnrecordedExtension, records::kMovingExtension, records::kRecordExtension,
                                    records::kExcerptCacheExtension, records::kAnnouncedExtension}) {
        const std::string file = names.file(extension);
        if (platform::fs::fileExists(file)) platform::fs::removeFile(file);
      }
      // After the files, the flat name's claim is passed to records::releaseFlatName.
      records::releaseFlatName(names);
    }
  }
  // The reply is written only under the config flag and before the race box answered; the throw
  // always follows, so the function never returns.
  if (context.config.raidenFTPd && !context.raceAnswered) writeReply(context, kReleaseGoneReply);
  throw RunEnded{};
}

}  // namespace brenvik
