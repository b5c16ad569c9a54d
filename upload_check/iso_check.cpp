#include "upload_check/iso_check.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "records/reserved_names.h"
#include "records/whole_upload.h"
#include "upload_check/announce.h"
#include "upload_check/bad_upload.h"
#include "upload_check/crc_check.h"
#include "upload_check/error_log.h"
#include "upload_check/moving_files.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/sfv_line.h"
#include "upload_check/sfv_processing.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"
#include "upload_check/user_credits.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brenvik {

namespace {

constexpr const char* kLockedReply = " > file is locked by the system... aborting...";

bool raiden(const RunContext& context) { return context.config.raidenFTPd; }

void replyAccepted(RunContext& context) {
  if (raiden(context)) writeReply(context, " > " + context.uploadName + " accepted...");
}

void chmodIfThere(RunContext& context, const std::string& path) {
  if (raiden(context) && platform::fs::fileExists(path)) chmodWritable(context, path);
}

// The SFV's own check, which the server starts once the SFV has come whole, reads it and marks what it
// read as checked, holding the release and before anything is tested: other uploads' checks let a
// waiting file the SFV does not list go back to its name only on the strength of an SFV so checked.
void readOwnSfv(RunContext& context) {
  platform::killPoint("SFV to be read");
  context.ownSfv = records::readAndMarkChecked(context.filePath, kSfvSizeLimit);
  if (context.ownSfv->markError != 0) {
    errno = context.ownSfv->markError;
    logFailure(context, "processSFV_7", false);
  }
}

void sfvUpload(RunContext& context) {
  replyAccepted(context);
  bool complete = false;
  callRace(context, [&](RaceServices& race) { complete = race.showsComplete(context); });
  readOwnSfv(context);
  if (complete) {
    runStep(context, "", [&] { testWaitingFilesOfCompleteRelease(context); });
    runStep(context, "", [&] { sfvOfCompleteRelease(context); });
  }
  callRace(context, [&](RaceServices& race) { race.skipIfComplete(context); });
  processSFV(context);
}

void nfoUpload(RunContext& context) {
  replyAccepted(context);
  callRace(context, [&](RaceServices& race) { race.holdRelease(context); });
  computeReleaseNames(context, sectionStart(context));
  if (platform::fs::fileExists(context.dirPath + records::kMessageFileName)) {
    callRace(context, [&](RaceServices& race) { race.addNFOInfo(context); });
    return;
  }
  callRace(context, [&](RaceServices& race) { race.nfoMessage(context); });
  RestoreOnExit restore(context.dirPath);
  const std::string releaseFolder = context.dirPath;
  for (const std::string& folder : platform::fs::listFolders(releaseFolder).value_or(std::vector<std::string>{})) {
    context.dirPath = releaseFolder + folder + "/";
    if (!platform::fs::fileExists(context.dirPath + records::kMessageFileName)) continue;
    context.nfoInfoOwnFolder = true;
    callRace(context, [&](RaceServices& race) { race.addNFOInfo(context); });
  }
}

void ignoredExtension(RunContext& context) {
  std::string extension = upperCase(context.fileExt);
  if (extension == ".SFV" || extension == ".NFO" || extension == ".M3U") return;
  if (raiden(context)) {
    writeReply(context, " > " + context.uploadName + " accepted...\r\n > CRC check skipped (extension ignored)...\r\n");
  }
}

void announceMissingSfv(RunContext& context) {
  const std::string bold(1, kBold);
  std::string line = context.config.FullName + " .:UPDATE:. -" + bold + sectionDisplayName(context) + bold + "- " +
                     context.announcePath + " [Expecting " + bold + "??" + bold + "F, SFV is missing]  Uploaded by " +
                     bold + context.userName + bold + "/" + context.groupName;
  if (raiden(context)) {
    // A speed that is no number fails the line, as any failing step is skipped.
    auto speed = platform::format::parseNumber(context.uploadSpeed);
    if (!speed) throw std::invalid_argument("Type mismatch: upload speed " + context.uploadSpeed);
    line += " at " + bold + normalizeDecimal(platform::format::fixed(*speed, 1)) + bold + "KB/s";
  }
  announce(context, line);
}

// An upload that cannot take its "-not_tested" name (a name too long for the suffix, a folder it may
// not rename in) would stay under its own name untested, and no SFV run would ever test it: it goes,
// is never recorded, and the reply says what happened. Like any refused upload it earns nothing: the
// server's credits for it and the dupe row made for its name go with it. Ends the run.
[[noreturn]] void removeUntestable(RunContext& context, const std::string& replyStart) {
  const bool removed = removeRefusedUpload(context) == BadStepResult::kMade;
  recordRemoved(context, context.filePath);
  if (removed && raiden(context)) removeDupeFileRow(context, context.uploadName);
  if (raiden(context)) writeReply(context, removed ? replyStart + "file could not be renamed... deleting...\r\n" : kLockedReply);
  throw RunEnded{};
}

// The upload takes its waiting name before the server's record says so (moving_files.h): its row
// follows it at the run's end, or at the release's next run where this one is killed between.
void markOwnUploadMoving(RunContext& context) {
  if (const std::optional<platform::fs::FileStamp> file = platform::fs::fileStamp(context.filePath)) {
    markMovingFiles(context, {{context.uploadName, *file, {context.uploadName + records::kWaitingSuffix}}});
  }
}

// No SFV yet: the upload waits as "-not_tested" in the upload record until its SFV arrives.
void waitForSfv(RunContext& context) {
  computeReleaseNames(context, sectionStart(context));
  const std::string waiting = context.filePath + records::kWaitingSuffix;
  // Only a file our check made wait holds the name: anything else there (a folder, a file a user put or
  // renamed there) leaves this upload no room to wait, as a name too long for the suffix does.
  if (isOwnWaitingFile(context, context.uploadName)) {
    // The same name waits already: the repeat goes, the first stays recorded.
    if (!logFailure(context, "isoCheck_3", platform::fs::removeFile(context.filePath))) {
      if (raiden(context)) writeReply(context, kLockedReply);
      throw RunEnded{};
    }
    recordRemoved(context, context.filePath);
    addUploadRecord(context, WaitingUpload::kEarlier);
  } else {
    bool firstOfRelease = !platform::fs::exists(uploadRecordPath(context));
    // Marked before it takes the waiting name, which a user may take from it again.
    records::markUntested(context.filePath);
    markOwnUploadMoving(context);
    if (!logFailure(context, "isoCheck_3", moveWithoutReplacing(context.filePath, waiting))) {
      removeUntestable(context, " > CRC check skipped (no SFV)... ");
    }
    releaseListingChanged(context);
    recordMoved(context, context.filePath, waiting);
    removeMovingMarkWhenRecorded(context);
    if (context.config.allowSiteBot && firstOfRelease) runStep(context, "", [&] { announceMissingSfv(context); });
    if (raiden(context)) writeReply(context, " > CRC check skipped (no SFV)... renaming file...\r\n");
    chmodIfThere(context, waiting);
    addUploadRecord(context, WaitingUpload::kThisRun);
  }
  // The .message says the SFV is missing only where none stands: one still arriving gets its own
  // check's .message when it has come.
  if (releaseSfvName(context, context.dirPath)) return;
  callRace(context, [&](RaceServices& race) { race.uncheckedMessage(context); });
}

// An empty SFV lists nothing: the upload waits, unrecorded, for an SFV with content.
void waitForUsableSfv(RunContext& context) {
  const std::string waiting = context.filePath + records::kWaitingSuffix;
  if (platform::fs::exists(waiting)) {
    logFailure(context, "isoCheck_1", platform::fs::removeFile(context.filePath));
    recordRemoved(context, context.filePath);
  } else {
    markOwnUploadMoving(context);
    if (!logFailure(context, "isoCheck_2", moveWithoutReplacing(context.filePath, waiting))) {
      removeUntestable(context, " > ");
    }
    releaseListingChanged(context);
    recordMoved(context, context.filePath, waiting);
    removeMovingMarkWhenRecorded(context);
    chmodIfThere(context, waiting);
  }
}

// Goes through the SFV's text: the verdict for the upload's own entry, and the release's count of
// racing files.
CrcVerdict compareWithSfv(RunContext& context, const std::string& sfvName, std::string_view sfvText) {
  if (raiden(context)) writeReply(context, " > " + sfvName + " loaded...");
  CrcVerdict verdict = CrcVerdict::None;
  context.sfvCount = 0;
  forEachSfvEntryIn(context, sfvText, [&](bool firstOccurrence) {
    if (!firstOccurrence) return;
    if (equalsNoCase(context.sfvEntryName, context.uploadName)) {
      if (context.hasServerCrc) {
        verdict = equalsNoCase(context.serverCrc, context.sfvEntryCrc) ? CrcVerdict::Good : CrcVerdict::Bad;
      } else {
        verdict = verdictOfOwnCheck(context.filePath, context.sfvEntryCrc);
      }
    }
    if (entryCounts(context.config, context.sfvEntryName)) addToSfvCount(context);
  });
  return verdict;
}

void badFile(RunContext& context) {
  const auto& config = context.config;
  // The file is dealt with before the reply is written, so that the reply tells what happened.
  const BadUploadFate fate = disposeOfBadUpload(context, {"isoCheck_4", "isoCheck_5", "isoCheck_7", "isoCheck_8"});
  recordRemoved(context, context.filePath);
  if (raiden(context)) {
    const std::string check = context.hasServerCrc ? " > on the fly CRC check... file is BAD... " : " > CRC check... file is BAD... ";
    writeReply(context, check + (fate.renamed ? "renaming...\r\n" : "deleting...\r\n"));
    removeDupeFileRow(context, context.uploadName);
  }
  if (config.allowSiteBot) announce(context, badFileLine(context, sectionDisplayName(context)));
  if (!fate.gone) {
    if (raiden(context)) writeReply(context, kLockedReply);
    throw RunEnded{};
  }
}

}  // namespace

void removeBadTwinOfGoodUpload(RunContext& context) {
  const std::string twin = context.filePath + records::kBadSuffix;
  if (platform::fs::exists(twin)) logFailure(context, "isoCheck_10", platform::fs::removeFile(twin));
  recordRemoved(context, twin);
}

void removePlaceholderOfGoodUpload(RunContext& context) {
  // The placeholder is named after the SFV's entry, which may spell the upload in another case.
  const std::string missing = platform::fs::nameOf(context.filePath) + records::kMissingSuffix;
  const std::string twin = platform::fs::entryPath(platform::fs::folderOf(context.filePath), missing);
  if (platform::fs::exists(twin)) logFailure(context, "isoCheck_9", platform::fs::removeFile(twin));
  recordRemoved(context, twin);
}

namespace {

void goodFile(RunContext& context) {
  if (raiden(context)) {
    writeReply(context, context.hasServerCrc ? " > on the fly CRC check... file is GOOD...\r\n" : " > CRC check... file is GOOD...\r\n");
    chmodWritable(context, context.filePath);
  }
  removeBadTwinOfGoodUpload(context);
  callRace(context, [&](RaceServices& race) { race.skipIfComplete(context); });
  callRace(context, [&](RaceServices& race) { race.delIncompleteiSOTag(context); });
  callRace(context, [&](RaceServices& race) { race.updateSfvTags(context, context.sfvCount); });
  removePlaceholderOfGoodUpload(context);
}

// `sfvTested`: this run is the SFV's own, and processSFV has gone through the SFV already.
void checkAgainstSfv(RunContext& context, bool sfvTested) {
  replyAccepted(context);
  CrcVerdict verdict = CrcVerdict::None;
  std::optional<std::string> sfv;
  records::WholeUpload sfvRead;
  const auto lookForSfv = [&] {
    sfv = releaseSfvName(context, context.dirPath);
    if (!sfv) return;
    // Read whole, on the descriptor the verdict is then read from: for any run but the SFV's own, an
    // SFV the server still writes (cut anywhere) is one that has not come yet.
    sfvRead = records::readWholeUpload(context.dirPath + *sfv, kSfvSizeLimit);
    if (sfvTested) return;
    if (sfvRead.state == records::UploadState::kArriving || sfvRead.state == records::UploadState::kGone) sfv.reset();
  };
  lookForSfv();
  // An SFV that could not be read (too large, a link) stands all the same and lists nothing.
  const auto sfvEmpty = [&] { return sfv && sfvRead.state == records::UploadState::kWhole && sfvRead.text.empty(); };
  if (!sfv || sfvEmpty()) {
    // The run of an SFV that lands now holds the release while it reads the SFV and tests the files
    // that wait. Holding it too and looking again, this upload either waits before that run reads
    // it, or meets the SFV whole.
    callRace(context, [&](RaceServices& race) { race.holdRelease(context); });
    lookForSfv();
  }
  if (!sfv) {
    waitForSfv(context);
  } else if (sfvEmpty()) {
    waitForUsableSfv(context);
  } else {
    verdict = compareWithSfv(context, *sfv, sfvRead.text);
  }
  // The verdict was reached without the hold (the checks of a race test their files side by side);
  // what it leads to is done holding the release, once it is confirmed still there.
  callRace(context, [&](RaceServices& race) { race.holdRelease(context); });
  // Files that wait for this SFV (its own check has not come yet, or was killed before it tested
  // them) are tested before this upload's race, which would count them. The SFV's own run has tested
  // them: one it left waiting (it could not be moved back or read) is not tested and answered twice.
  if (sfv && !sfvEmpty() && !sfvTested) {
    runStep(context, "", [&] { testFilesWaitingForSfv(context, context.dirPath + *sfv); });
  }
  switch (verdict) {
    case CrcVerdict::Bad:
      badFile(context);
      break;
    case CrcVerdict::Good:
      goodFile(context);
      break;
    case CrcVerdict::None:
      if (raiden(context)) writeReply(context, "");
      callRace(context, [&](RaceServices& race) { race.skipIfComplete(context); });
      break;
    case CrcVerdict::Unchecked:
      break;
  }
}

}  // namespace

CrcVerdict verdictOfOwnCheck(const std::string& path, const std::string& crcText) {
  switch (checkFileCrc(path, crcText)) {
    case kCrcMatch:
      return CrcVerdict::Good;
    case kCrcMismatch:
      return CrcVerdict::Bad;
    default:
      return CrcVerdict::Unchecked;
  }
}

bool logFailure(const RunContext& context, const std::string& errorId, bool done) {
  if (!done) logError(context, errorId, {errno, std::strerror(errno)});
  return done;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (platform::fs::exists(to)) {
    errno = EEXIST;
    return false;
  }
  return platform::fs::moveFile(from, to);
}

std::string sectionDisplayName(const RunContext& context) {
  try {
    return matchedSection(context).sectionName;
  } catch (const std::out_of_range&) {
    return {};
  }
}

void callRace(RunContext& context, const std::function<void(RaceServices&)>& call) {
  if (!context.services.race) return;
  runStep(context, "", [&] { call(*context.services.race); });
}

void isoCheck(RunContext& context) {
  const bool sfvTested = context.fileExt == ".SFV";
  if (sfvTested) sfvUpload(context);
  if (context.fileExt == ".NFO") {
    std::string base = context.uploadName.substr(0, context.uploadName.size() >= 4 ? context.uploadName.size() - 4 : 0);
    if (upperCase(context.config.NFOList).find(upperCase(base)) == std::string::npos) nfoUpload(context);
  }
  if (upperCase(context.config.noCRC).find(upperCase(context.fileExt)) != std::string::npos) {
    ignoredExtension(context);
    return;
  }
  checkAgainstSfv(context, sfvTested);
}

}  // namespace brenvik
