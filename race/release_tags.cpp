#include "race/release_tags.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "platform/tick_clock.h"
#include "race/archive_labels.h"
#include "race/race_engines.h"
#include "records/checker_files.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

namespace race {

namespace stdfs = std::filesystem;

namespace {

constexpr int kBarCells = 10;
constexpr std::uint64_t kLargestKilobyteSize = 999999;

// What lies at the path itself, a symbolic link not followed.
stdfs::file_status entryStatus(const std::string& path) {
  std::error_code ignored;
  return stdfs::symlink_status(path, ignored);
}

// Creating a tag or marker: an existing one is left as it is and gets no access call.
void createTagFolder(brenvik::RunContext& context, const std::string& path) {
  brenvik::stopWhenReleaseGone(context);
  if (platform::fs::folderExists(path)) return;
  // Something else by that name (a file, a dangling link) is not made into a folder through; one
  // level only, so that a release deleted meanwhile is never made again.
  if (platform::fs::entryExists(path) || !platform::fs::createOneFolder(path)) {
    throw brenvik::StepError(brenvik::kFileAccessErrorNumber, brenvik::kFileAccessError.description + ": " + path);
  }
  brenvik::releaseListingChanged(context);
  if (context.config.raidenFTPd) brenvik::chmodReadOnlyFolder(context, path);
}

// The complete tag, made as any tag. Where an empty folder by its name stands already without the row
// our access call gives a tag (a user made or renamed it so, or a tagger was killed before its access
// call), the checker takes it as its own with that call: the release counts as complete only by its
// own complete tag (RaceEngine::showsComplete), and an empty folder loses nothing. One that holds
// anything stays the user's, as any folder of a user's does.
void createCompleteTag(brenvik::RunContext& context, const std::string& path) {
  const bool stoodAlready = stdfs::is_directory(entryStatus(path));
  createTagFolder(context, path);
  if (!stoodAlready || !context.config.raidenFTPd) return;
  records::ServerControl* server = context.services.serverControl;
  if (!server || (server->selectPath(path) && server->pathMode() == std::optional<std::string>(brenvik::kReadOnlyMode))) return;
  std::error_code error;
  if (!stdfs::is_empty(path, error) || error) return;
  brenvik::chmodReadOnlyFolder(context, path);
}

void createMarkerFile(brenvik::RunContext& context, const std::string& path) {
  // The marker lies beside the release: it would outlive a release deleted meanwhile.
  brenvik::stopWhenReleaseGone(context);
  if (platform::fs::fileExists(path)) return;
  // A link by that name would make the empty file wherever it points.
  if (!platform::fs::createExclusive(path, "")) {
    throw brenvik::StepError(brenvik::kFileAccessErrorNumber, brenvik::kFileAccessError.description + ": " + path);
  }
  if (context.config.raidenFTPd) brenvik::chmodReadOnly(context, path);
}

// The marker a remover of this run kept stands as one made now would: the check's time, and (through
// the access call a new one gets) this upload's user and group with mode 544.
bool renewKeptMarker(brenvik::RunContext& context, const RaceState& state, const std::string& path) {
  if (state.keptMarker != path) return false;
  brenvik::stopWhenReleaseGone(context);
  const bool asFolder = context.config.incompleteTagAsFolder;
  if (!records::stampEmptyMarker(path, asFolder)) return false;
  if (context.config.raidenFTPd) {
    if (asFolder) {
      brenvik::chmodReadOnlyFolder(context, path);
    } else {
      brenvik::chmodReadOnly(context, path);
    }
  }
  return true;
}

void createIncompleteMarker(brenvik::RunContext& context, const RaceState& state, ReleaseKind kind) {
  std::string path = incompleteMarkerPath(context, kind);
  if (!renewKeptMarker(context, state, path)) {
    if (context.config.incompleteTagAsFolder) {
      createTagFolder(context, path);
    } else {
      createMarkerFile(context, path);
    }
  }
  // A release deleted between the look before and the marker made: its Sundrel run may have found no
  // marker to remove, and nothing else ever would. The marker goes again, and the run ends as for a
  // release that is gone.
  if (!platform::fs::folderExists(context.dirPath)) {
    removeIncompleteMarker(context, kind, "releaseGone");
    brenvik::endReleaseGone(context);
  }
}

// A tag folder goes only as a tagger makes it: empty, so one rmdir takes it (a link by its name is
// removed itself, never what it points to). One that something was put in is a user's now, and stays
// with what it holds: `kept` is set, and the removal ends there.
bool removeTagEntry(const std::string& path, bool& kept, std::string& problem) {
  std::error_code error;
  if (stdfs::is_symlink(entryStatus(path))) {
    stdfs::remove(path, error);
  } else if (::rmdir(path.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) {
      kept = true;
      return true;
    }
    error = std::error_code(errno, std::generic_category());
  }
  if (error) problem = error.message() + ": " + path;
  return !error;
}

// The rows of the release folder's entries in the server's record, read once, when the first folder
// by a tag's name is met.
class TagRows {
 public:
  explicit TagRows(const brenvik::RunContext& context) : context_(context) {}
  // True for a folder by a tag's name that the checker may have made (a link is removed as one): one
  // recorded with the mode a tagger gives it, or not at all (a tagger killed before it set the mode;
  // G6 mode, where it sets none). A user's folder (made, or renamed to the name, on the server) has
  // the row the server gave it, with another mode. A record that cannot be read tells nothing. Only an
  // empty one goes (removeTagEntry).
  bool madeByChecker(const std::string& name, const std::string& path) {
    const stdfs::file_status status = entryStatus(path);
    if (stdfs::is_symlink(status)) return true;
    // Whether it is empty is left to the rmdir that removes it: a tag folder is never listed.
    if (!stdfs::is_directory(status)) return false;
    records::ServerControl* server = context_.services.serverControl;
    if (!server) return true;
    if (!read_) {
      read_ = true;
      // As written: the tags were made and recorded by earlier checks, and a read that made this
      // run's gathered changes would rewrite the record once more. The hold's read where it made one.
      if (const auto& rows = context_.heldReleaseRows; rows && context_.heldRelease == context_.dirPath) {
        modes_.emplace();
        for (const auto& [rowName, row] : *rows) modes_->emplace(rowName, row.mode);
      } else {
        modes_ = server->writtenModes(context_.dirPath);
      }
      if (modes_) {
        for (const auto& row : *modes_) lowered_.insert(platform::lowerCase(row.first));
      }
    }
    if (!modes_) return true;
    auto row = modes_->find(name);
    if (row != modes_->end()) return row->second == brenvik::kReadOnlyMode;
    return !lowered_.contains(platform::lowerCase(name));
  }

 private:
  const brenvik::RunContext& context_;
  bool read_ = false;
  std::optional<std::unordered_map<std::string, std::string>> modes_;
  std::unordered_set<std::string> lowered_;
};

// Far above any race (65535 files of a total of 1), low enough to show as a whole number.
constexpr long double kHighestPercent = 1e9L;

// The percentage of the race result: its first field, 0 when empty or no number.
long double resultPercent(const std::string& raceResult) {
  std::string field = raceResult.substr(0, raceResult.find('|'));
  long double percent = platform::format::parseNumber(field).value_or(0);
  if (!std::isfinite(percent) || percent < 0) return 0;
  return std::min(percent, kHighestPercent);
}

// Runs the tagger's steps: RIP stops at the first failing one (it propagates), ISO and MP3 skip it.
class TagSteps {
 public:
  TagSteps(const brenvik::RunContext& context, bool stopAtFirstFailure)
      : context_(context), stopAtFirstFailure_(stopAtFirstFailure) {}
  void run(const std::function<void()>& step) const {
    if (stopAtFirstFailure_) {
      step();
    } else {
      brenvik::runStep(context_, "", step);
    }
  }

 private:
  const brenvik::RunContext& context_;
  bool stopAtFirstFailure_;
};

void completionSteps(brenvik::RunContext& context, RaceState& state, const RaceOutcome& outcome, const TagSteps& steps) {
  std::string sizeText = tagSizeText(state.bytesTotal);
  steps.run([&] {
    if (brenvik::matchedSection(context).isPreSection) writePreInfoFile(context, state, outcome.kind, sizeText);
  });
  steps.run([&] {
    createCompleteTag(context, context.dirPath + completeTagName(context.config.SiteName, sizeText, state.filesTotal,
                                                                 outcome.label));
  });
  if (outcome.kind == ReleaseKind::Mp3) steps.run([&] { mp3GroupAccess(context, state); });
  if (vantrelWanted(context.config, outcome.kind)) {
    steps.run([&] { startCompanion(vantrelCommand(context, state, outcome.kind, outcome.releaseTotal)); });
  }
  if (felbrinWanted(context.config)) steps.run([&] { startCompanion(felbrinCommand(context, outcome.kind)); });
}

void progressSteps(brenvik::RunContext& context, RaceState& state, const RaceOutcome& outcome, const TagSteps& steps) {
  long double percent = resultPercent(outcome.raceResult);
  std::string bar = tagBar(percent);
  auto shown = static_cast<long long>(std::floor(percent));
  std::string sizeText = tagSizeText(state.bytesTotal);
  steps.run([&] {
    createTagFolder(context, context.dirPath + progressTagName(context.config.SiteName, bar, sizeText, state.filesTotal,
                                                               outcome.releaseTotal, shown, outcome.label));
  });
  steps.run([&] { createIncompleteMarker(context, state, outcome.kind); });
}

// processDIZ's body; its first failing operation ends it.
void tagRipRelease(brenvik::RunContext& context, RaceState& state) {
  auto diz = findDizFile(context.dirPath);
  if (!diz) {
    // No race runs for this upload: nothing is removed and no marker is made.
    createTagFolder(context, context.dirPath + dizMissingTagName(context.config.SiteName));
    return;
  }
  auto text = platform::fs::readPrefix(*diz, platform::fs::kDizReadLimit);
  if (!text || text->empty()) throw brenvik::StepError(62, "Input past end of file: " + *diz);
  state.diskTotal = diskCount(*text);
  brenvik::computeReleaseNames(context, context.ripStart);

  std::string raceResult;
  // A completion made as a killed check's (journalCompletion) gives the run's own names back after it.
  brenvik::RestoreOnExit keptUser(context.userName);
  brenvik::RestoreOnExit keptGroup(context.groupName);
  if (platform::format::parseNumber(state.diskTotal).value_or(0) > 0) {
    raceResult = zipRace(context, state, context.releasePath, static_cast<std::int16_t>(context.ripStart));
  }
  applyRaceResult(context, state, {ReleaseKind::Rip, raceResult, state.diskTotal, "", true});
}

}  // namespace

std::string tagSizeText(std::uint64_t bytes) {
  auto value = static_cast<long double>(bytes);
  if (bytes <= kLargestKilobyteSize) return platform::format::fixed(value / 1024, 1) + "KB";
  return platform::format::fixed(value / 1024 / 1024, 2) + "MB";
}

std::string tagBar(long double percent) {
  // More files than the total (a percentage of 110 and above) still gives a full bar.
  int filled = static_cast<int>(std::clamp<long double>(std::floor(percent / 10), 0, kBarCells));
  return std::string(static_cast<std::size_t>(filled), '#') + std::string(2 * static_cast<std::size_t>(kBarCells - filled), '.');
}

std::string tagEnding(const std::string& siteName) { return records::tagFolderEnding(siteName); }

namespace {

// The complete tag's fixed parts: its head, and the words after its count of files.
std::string completeTagHead(const std::string& siteName) { return "[" + siteName + "] - ( "; }
constexpr std::string_view kCompleteWords = "F - COMPLETE ";

}  // namespace

std::string completeTagName(const std::string& siteName, const std::string& sizeText, int files,
                            const std::string& label) {
  return completeTagHead(siteName) + sizeText + " - " + std::to_string(files) + std::string(kCompleteWords) + label +
         tagEnding(siteName);
}

bool isCompleteTagName(const std::string& name, const std::string& siteName) {
  const std::string head = completeTagHead(siteName);
  const std::string ending = tagEnding(siteName);
  return name.size() > head.size() + ending.size() && name.starts_with(head) && name.ends_with(ending) &&
         name.find(kCompleteWords, head.size()) != std::string::npos;
}

std::string progressTagName(const std::string& siteName, const std::string& bar, const std::string& sizeText,
                            int files, const std::string& releaseTotal, long long percentShown,
                            const std::string& label) {
  return "[" + bar + "] - ( " + sizeText + " - " + std::to_string(files) + "F oF " + releaseTotal + "F - " +
         std::to_string(percentShown) + "% COMPLETE " + label + tagEnding(siteName);
}

std::string dizMissingTagName(const std::string& siteName) {
  return "[" + siteName + "] - ( DIZ FILE MISSING - 0% COMPLETE " + tagEnding(siteName);
}

std::string badDizTagName(const std::string& siteName) {
  return "[" + std::string(2 * kBarCells, '.') + "] - ( BAD DiZ FILE - 0% COMPLETE " + tagEnding(siteName);
}

std::string incompleteMarkerPath(const brenvik::RunContext& context, ReleaseKind kind) {
  std::string root;
  switch (kind) {
    case ReleaseKind::Rip: root = context.dirPath.substr(0, static_cast<std::size_t>(std::max(context.ripStart, 0))); break;
    case ReleaseKind::Iso: root = brenvik::matchedSection(context).sectionFolder; break;
    case ReleaseKind::Mp3: root = context.dirPath.substr(0, static_cast<std::size_t>(std::max(context.mp3Start, 0))); break;
  }
  const std::string& prefix = context.config.incompleteTagPrefix;
  const std::string& suffix = context.config.incompleteTagSufix;
  return records::incompleteMarkerPath(
      root, prefix, brenvik::releaseFileNames(context).markerName(records::markerNameRoom(prefix, suffix)), suffix);
}

void forgetRowOfGoneMarker(const brenvik::RunContext& context, ReleaseKind kind) {
  records::ServerControl* server = context.services.serverControl;
  if (!server || !context.config.raidenFTPd) return;
  const std::string marker = incompleteMarkerPath(context, kind);
  if (platform::fs::entryExists(marker)) return;
  server->selectPath(marker);
  if (server->pathMode()) server->forgetPath(marker);
}

void applyRaceResult(brenvik::RunContext& context, RaceState& state, const RaceOutcome& outcome) {
  brenvik::stopWhenReleaseGone(context);
  TagSteps steps(context, outcome.stopAtFirstFailure);
  if (raceComplete(state)) {
    // The race's files go whatever step fails: a RIP tagger stops at its first failure.
    try {
      completionSteps(context, state, outcome, steps);
    } catch (...) {
      removeCompletedRaceFiles(context);
      throw;
    }
    removeCompletedRaceFiles(context);
  } else if (outcome.kind == ReleaseKind::Rip && platform::format::parseNumber(outcome.releaseTotal).value_or(0) <= 0) {
    // An unusable disk total: no race ran, so there is no marker either.
    steps.run([&] { createTagFolder(context, context.dirPath + badDizTagName(context.config.SiteName)); });
  } else {
    progressSteps(context, state, outcome, steps);
  }
}

void processDIZ(brenvik::RunContext& context, RaceState& state) {
  // A failure ends the tagging; what was made up to then stays.
  brenvik::runStep(context, "", [&] { tagRipRelease(context, state); });
}

void updateSfvTags(brenvik::RunContext& context, RaceState& state, std::int16_t totalFiles) {
  ReleaseKind kind;
  if (context.sectionKind == "iSO") {
    kind = ReleaseKind::Iso;
  } else if (context.sectionKind == "MP3") {
    kind = ReleaseKind::Mp3;
  } else {
    return;
  }
  int start = brenvik::sectionStart(context);
  brenvik::computeReleaseNames(context, start);
  std::string raceResult;
  brenvik::RestoreOnExit keptUser(context.userName);
  brenvik::RestoreOnExit keptGroup(context.groupName);
  brenvik::runStep(context, "", [&] {
    raceResult = sfvRace(context, state, context.releasePath, static_cast<std::int16_t>(start));
  });
  std::string label;
  brenvik::runStep(context, "", [&] {
    label = kind == ReleaseKind::Iso ? uploadCompressionLabel(context.filePath, context.fileExt)
                                     : mp3Label(state.mp3Genre, state.mp3Year, state.mp3BitRate);
  });
  applyRaceResult(context, state, {kind, raceResult, std::to_string(totalFiles), label, false});
}

bool removeWithRetry(const brenvik::RunContext& context, const std::string& errorId,
                     const std::function<bool()>& exists, const std::function<bool(std::string&)>& remove,
                     std::chrono::milliseconds pause) {
  for (int attempt = 0; attempt < kRemovalAttempts && exists(); ++attempt) {
    std::string problem;
    if (remove(problem)) continue;
    brenvik::logError(context, errorId, {70, "Permission denied: " + problem});
    platform::sleepFor(pause);
  }
  return !exists();
}

void removeTagFolders(brenvik::RunContext& context, const std::string& errorId, std::chrono::milliseconds pause) {
  // Under the hold from the release's one listing, where the tags taken away are forgotten: a run that
  // removes the tags again (the check before its race, the race at its end) finds none left to remove.
  auto folders = brenvik::releaseFolders(context, context.dirPath);
  if (!folders) return;
  const std::string ending = tagEnding(context.config.SiteName);
  TagRows rows(context);
  for (const auto& name : *folders) {
    // The ending is compared exactly, letter case included.
    if (name.size() < ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) continue;
    std::string path = context.dirPath + name;
    // Nothing a user put anywhere goes with a tag change.
    if (!rows.madeByChecker(name, path)) continue;
    bool kept = false;
    bool gone = removeWithRetry(
        context, errorId, [&] { return !kept && platform::fs::entryExists(path); },
        [&](std::string& problem) { return removeTagEntry(path, kept, problem); }, pause);
    if (kept) continue;
    brenvik::recordRemoved(context, path);
    if (auto* listing = brenvik::heldListingOf(context, context.dirPath); listing && gone) listing->forget(name);
  }
}

void removeIncompleteMarker(const brenvik::RunContext& context, ReleaseKind kind, const std::string& errorId,
                            std::chrono::milliseconds pause) {
  std::string path = incompleteMarkerPath(context, kind);
  stdfs::file_status status = entryStatus(path);
  if (!stdfs::exists(status) && !stdfs::is_symlink(status)) {
    forgetRowOfGoneMarker(context, kind);
    return;
  }
  // Only what a tagger makes goes: an empty folder or an empty file (or a link, removed as a link).
  // Anything holding data has been put there by someone else and stays.
  std::error_code error;
  bool ours = false;
  if (stdfs::is_symlink(status)) {
    ours = true;
  } else if (context.config.incompleteTagAsFolder) {
    ours = stdfs::is_directory(status) && stdfs::is_empty(path, error) && !error;
  } else {
    ours = stdfs::is_regular_file(status) && platform::fs::fileSize(path).value_or(1) == 0;
  }
  if (!ours) return;
  removeWithRetry(
      context, errorId, [&] { return platform::fs::entryExists(path); },
      [&](std::string& problem) {
        std::error_code removeError;
        // remove() takes a folder only while it is empty, so one filled meanwhile stays too.
        stdfs::remove(path, removeError);
        if (removeError) problem = removeError.message() + ": " + path;
        return !removeError;
      },
      pause);
  brenvik::recordRemoved(context, path);
}

namespace {

// The remover's step for the marker: it goes once the race is complete; before, only a link by its
// name goes, and the marker itself is kept for the tagger to renew.
void removeOrKeepIncompleteMarker(const brenvik::RunContext& context, RaceState& state, ReleaseKind kind,
                                  bool raceComplete, const std::string& errorId) {
  state.keptMarker.clear();
  const std::string path = incompleteMarkerPath(context, kind);
  if (raceComplete || stdfs::is_symlink(entryStatus(path))) {
    removeIncompleteMarker(context, kind, errorId);
  } else {
    state.keptMarker = path;
  }
}

}  // namespace

void delIncompleteTag(brenvik::RunContext& context, RaceState& state) {
  // The flat release name is the one processDIZ computed before the race.
  removeTagFolders(context, "delIncompleteTag_1");
  brenvik::runStep(context, "", [&] {
    removeOrKeepIncompleteMarker(context, state, ReleaseKind::Rip, raceComplete(state), "delIncompleteTag_2");
  });
}

void delIncompleteiSOTag(brenvik::RunContext& context, RaceState& state, bool raceComplete) {
  removeTagFolders(context, "delIncompleteiSOTag_1");
  brenvik::runStep(context, "", [&] {
    if (context.sectionKind == "iSO") {
      brenvik::computeReleaseNames(context, context.isoStart);
      removeOrKeepIncompleteMarker(context, state, ReleaseKind::Iso, raceComplete, "delIncompleteiSOTag_2");
    } else if (context.sectionKind == "MP3") {
      brenvik::computeReleaseNames(context, context.mp3Start);
      removeOrKeepIncompleteMarker(context, state, ReleaseKind::Mp3, raceComplete, "delIncompleteiSOTag_3");
    }
  });
}

}  // namespace race
