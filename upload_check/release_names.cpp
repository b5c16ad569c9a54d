#include "upload_check/release_names.h"

#include "platform/checker_files.h"
#include "platform/file_system.h"
#include "upload_check/error_log.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <stdexcept>

namespace brenvik {

int sectionStart(const RunContext& context) {
  if (context.sectionKind == "iSO") return context.isoStart;
  if (context.sectionKind == "MP3") return context.mp3Start;
  return context.ripStart;
}

const SectionEntry& matchedSection(const RunContext& context) {
  const auto& config = context.config;
  const auto pick = [](const std::vector<SectionEntry>& table, int index) -> const SectionEntry& {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) throw std::out_of_range("no matched section");
    return table[static_cast<std::size_t>(index)];
  };
  if (context.sectionKind == "iSO") return pick(config.isoPaths, context.isoIndex);
  if (context.sectionKind == "MP3") return pick(config.mp3Paths, context.mp3Index);
  return pick(config.ripPaths, context.ripIndex);
}

void computeReleaseNames(RunContext& context, int startPos) {
  const std::string& folder = context.dirPath;
  std::size_t start = startPos < 0 ? 0 : static_cast<std::size_t>(startPos);
  // dirPath always ends in "/"; the release path leaves it out.
  std::string path = start < folder.size() ? folder.substr(start, folder.size() - start - 1) : std::string();
  context.releasePath = path;
  context.flatReleaseName = platform::flatReleaseName(path);
}

std::string uploadRecordPath(const RunContext& context) {
  return context.config.tempCheck + platform::checkerFileName(context.flatReleaseName, platform::kRecordExtension);
}

std::string nfoCachePath(const RunContext& context) {
  return context.config.tempCheck + platform::checkerFileName(context.flatReleaseName, platform::kExcerptCacheExtension);
}

std::string announcedListPath(const RunContext& context) {
  return context.config.tempCheck + platform::checkerFileName(context.flatReleaseName, platform::kAnnouncedExtension);
}

std::string movingMarkPath(const RunContext& context) {
  return context.config.tempCheck + platform::checkerFileName(context.flatReleaseName, platform::kMovingExtension);
}

std::string unrecordedMarkPath(const RunContext& context) {
  return context.config.tempCheck + platform::checkerFileName(context.flatReleaseName, platform::kUnrecordedExtension);
}

namespace {

// The held release's listing when `folder` is the held release, read now when it has not been yet.
platform::fs::FolderListing* listingOf(RunContext& context, const std::string& folder) {
  if (context.heldRelease.empty() || folder != context.heldRelease) return nullptr;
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
  if (context.heldRelease.empty() || folder != context.heldRelease || !context.heldReleaseListing) return nullptr;
  return &*context.heldReleaseListing;
}

void releaseListingChanged(RunContext& context) { context.heldReleaseListing.reset(); }

void stopWhenReleaseGone(RunContext& context) {
  if (!platform::fs::folderExists(context.dirPath)) endReleaseGone(context);
}

void endReleaseGone(RunContext& context) {
  logError(context, "releaseGone", {kFileAccessErrorNumber, "Path not found: " + context.dirPath});
  if (!context.dirPath.empty() && !platform::fs::exists(context.dirPath)) {
    if (context.flatReleaseName.empty()) computeReleaseNames(context, sectionStart(context));
    if (!context.flatReleaseName.empty()) {
      for (const std::string& file :
           {unrecordedMarkPath(context), movingMarkPath(context), uploadRecordPath(context), nfoCachePath(context),
            announcedListPath(context)}) {
        if (platform::fs::fileExists(file)) platform::fs::removeFile(file);
      }
    }
  }
  if (context.config.raidenFTPd && !context.raceAnswered) writeReply(context, kReleaseGoneReply);
  throw RunEnded{};
}

}  // namespace brenvik
