#include "race/race_engines.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "platform/tick_clock.h"
#include "race/nfo_excerpt.h"
#include "race/race_announce.h"
#include "race/race_tables.h"
#include "race/release_message.h"
#include "race/release_tags.h"
#include "records/checker_files.h"
#include "records/flat_name_claims.h"
#include "records/marked_lines.h"
#include "records/release_journal.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"
#include "upload_check/unrecorded_lines.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace race {

namespace {

namespace fs = platform::fs;

// Only this one description name is read for the .message; the taggers look for its other spellings.
constexpr const char* kDizFileName = "file_id.diz";
// Stands for every line break of the DIZ text while the three kinds of line ends are made one.
constexpr const char* kBreakMark = "<%BR%>";

// The error IDs of the wait and append: the record existed with content, or it did not.
struct AppendIds {
  const char* sizeRead;
  const char* append;
};
constexpr AppendIds kRecordHadLines{"crc_1", "crc_2"};
constexpr AppendIds kRecordWasEmpty{"nocrc_1", "nocrc_2"};

enum class Engine { zip, sfv };

// The upload's line of the upload record. RIP records end at the speed: their releases have no ratio
// or server CRC to keep.
std::string recordLine(const brenvik::RunContext& context, Engine engine, std::uint64_t size) {
  std::string line = brenvik::uploadRecordLine(context, size);
  if (engine == Engine::sfv) return line;
  std::vector<std::string> fields = brenvik::recordFields(line);
  line.clear();
  for (std::size_t index = 0; index < fields.size() && index <= brenvik::kRecordSpeed; ++index) {
    line += (index == 0 ? "" : "|") + fields[index];
  }
  return line;
}

// The uploaded file is not there: not yet (the server may start the check a moment before the file
// shows under its name) or no more (its uploader deleted it). The run looks for it kUploadChecks times
// holding nothing of the release, so however many such runs wait, the release's other checks and a
// NUKE or WIPE of it go on meanwhile; it then takes the release back (and ends when the release went
// or its race completed meanwhile). A file that does not show ends the run: nothing of it is recorded
// or counted. A release that is gone ends the wait at once: its file cannot come back.
void waitForUpload(brenvik::RunContext& context, std::chrono::milliseconds pause) {
  bool seen = false;
  const auto look = [&] {
    for (int check = 0; check < kUploadChecks && !seen; ++check) {
      brenvik::stopWhenReleaseGone(context);
      platform::sleepFor(pause);
      seen = fs::exists(context.filePath);
    }
  };
  if (!context.services.race) {
    look();
  } else {
    // Its placeholder goes before the release does: other checks meanwhile find the upload's entry
    // taken (its race removes one the SFV's check made meanwhile after it).
    brenvik::removePlaceholderOfGoodUpload(context);
    context.services.race->letGoWhile(context, look);
    // The release's other checks went on meanwhile: one may have completed the race, and the SFV's
    // may have marked the file missing while it was not there yet.
    if (seen) {
      context.services.race->skipIfComplete(context);
      brenvik::removeBadTwinOfGoodUpload(context);
    }
  }
  if (!seen) throw brenvik::RunEnded{};
}

// True where the upload's line may complete the race: the record's lines and it reach the expected
// total. Only the race's count after the line (runRace) tells which lines count (their files there,
// their uploaders named), so every line counts here, an empty one too: at worst a race that then
// counts short ends the journal begun for it.
bool mayCompleteRace(const RaceState& state) {
  if (state.expectedTotal <= 0) return false;
  const std::string& record = state.recordText;
  std::size_t lines = 1;
  if (state.recordHadContent && !record.empty()) {
    lines += static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n')) + (record.back() != '\n');
  }
  return lines >= static_cast<std::size_t>(state.expectedTotal);
}

// Journals the completion by the upload whose line is to come ("completed TAB <user> TAB <group> TAB
// <file>"), holding the release: false where it cannot be written or a completion is journaled
// already.
bool beginCompletionBeforeLine(brenvik::RunContext& context) {
  if (context.completedBy) return false;
  const std::string fact = std::string(kCompletionFact) + "\t" + context.userName + "\t" + context.groupName + "\t" +
                           context.uploadName;
  if (std::count(fact.begin(), fact.end(), '\t') != 3 || !brenvik::beginCheckJournal(context, fact)) return false;
  context.completedBy.emplace(context.userName, context.groupName);
  return true;
}

void endCompletionJournal(brenvik::RunContext& context) {
  fs::removeFile(brenvik::releaseFileNames(context).file(records::kJournalExtension));
  context.completedBy.reset();
}

// A completion journaled before a line (by this run, or by a check killed after its line) whose race
// counts short now: the journal ends. Where the record has gone, the completion was removing the
// race's files: its journal stays for the check that finds the release complete
// (RaceEngine::skipIfComplete).
void endCompletionCountedShort(brenvik::RunContext& context) {
  if (context.completedBy && fs::entryExists(brenvik::uploadRecordPath(context))) endCompletionJournal(context);
}

// Waits for the uploaded file when it is not there, then appends its line; false when, after the
// wait, the record names the file already (its upload again, checked meanwhile). The record as the
// run found it is taken again after a wait (other checks went on). A size that stays unreadable ends
// the run.
bool waitAndAppend(brenvik::RunContext& context, RaceState& state, Engine engine, const AppendIds& ids,
                   std::chrono::milliseconds pause) {
  for (int restart = 0;; ++restart) {
    if (!fs::exists(context.filePath)) {
      waitForUpload(context, pause);
      auto record = brenvik::readUploadRecord(brenvik::uploadRecordPath(context));
      if (record && state.recordHadContent) state.recordText = brenvik::lowerCase(*record);
      if (record && brenvik::recordNamesFile(*record, context.uploadName)) return false;
    }
    if (auto size = fs::fileSize(context.filePath)) {
      brenvik::stopWhenReleaseGone(context);
      const std::string line = recordLine(context, engine, *size);
      // A line that may complete the race is journaled first: killed after it, this check is the one
      // that completed the race.
      const bool journaled = mayCompleteRace(state) && beginCompletionBeforeLine(context);
      if (!brenvik::appendLineRetry(context, brenvik::uploadRecordPath(context), line, ids.append, brenvik::kAppendRetryPause,
                                    brenvik::kUploadRecordLimit)) {
        // Not recorded, so not counted: the run says so instead of a race box that would count
        // without it, and changes nothing else of the race. The line is kept for the next check.
        const std::string reason = std::strerror(errno);
        if (journaled) endCompletionJournal(context);
        brenvik::stopWhenReleaseGone(context);
        brenvik::reportNotRecorded(context, reason, line);
        throw brenvik::RunEnded{};
      }
      // Deleted between the test and the line: the line goes again with the record.
      brenvik::stopWhenReleaseGone(context);
      return true;
    }
    brenvik::logError(context, ids.sizeRead, brenvik::kFileAccessError);
    if (restart >= kSizeReadRestarts) throw brenvik::RunEnded{};
    platform::sleepFor(pause);
  }
}

// Steps 3 and 4: the record as it stood (lower-cased, for the name test and NEW RACER), then the
// upload's line unless its name is already in the record.
void recordUpload(brenvik::RunContext& context, RaceState& state, Engine engine, std::chrono::milliseconds pause) {
  const std::string recordPath = brenvik::uploadRecordPath(context);
  // A size for the record file only, so one look tells a missing record from an empty one.
  auto length = fs::fileSize(recordPath);
  if (!length || *length == 0) {
    // A new race of this name: what an earlier one said is not this one's.
    if (!length) fs::removeFile(brenvik::announcedListPath(context));
    if (waitAndAppend(context, state, engine, kRecordWasEmpty, pause)) ++state.linesAdded;
    return;
  }
  auto text = brenvik::readUploadRecord(recordPath);
  if (!text) brenvik::logError(context, "reading CRC", brenvik::kFileAccessError);
  state.recordText = brenvik::lowerCase(std::move(text).value_or(""));  // in place: a record may be megabytes
  state.recordHadContent = true;
  // A file already in the record (under any racer) keeps its first line. The name is compared with
  // the whole file field: found inside a longer name (a.rar in data.rar) it would never be recorded,
  // and the race could never complete.
  if (!brenvik::recordNamesFile(state.recordText, context.uploadName)) {
    if (waitAndAppend(context, state, engine, kRecordHadLines, pause)) ++state.linesAdded;
  }
  brenvik::runStep(context, "", [&] { writeNewRacerLine(context, state); });
}

// The file_id.diz text shown above the .message box, every kind of line end made CR LF.
std::string dizText(const brenvik::RunContext& context) {
  const std::string path = fs::entryPath(context.dirPath, kDizFileName);
  auto length = fs::fileSize(path);
  if (!length || *length == 0) return {};
  std::string text = fs::readPrefix(path, fs::kDizReadLimit).value_or("");
  for (const char* lineEnd : {"\r\n", "\r", "\n"}) text = brenvik::replaceAll(text, lineEnd, kBreakMark);
  return brenvik::replaceAll(text, kBreakMark, "\r\n");
}

int wholeNumber(const std::string& text) {
  long double value = platform::format::parseNumber(text).value_or(0);
  if (!(value > 0)) return 0;
  return value >= INT_MAX ? INT_MAX : static_cast<int>(std::floor(value));
}

// A check killed after its upload's record line and before it removed the upload's empty "-missing"
// placeholder (brenvik::removePlaceholderOfGoodUpload) left it beside the file it counts: the race
// that counts the file takes it. Only a placeholder as the SFV's check makes it (empty) goes; the run's
// own upload's goes after its race (brenvik::removePlaceholderOfGoodUpload).
void removePlaceholdersOfCountedFiles(brenvik::RunContext& context, const std::vector<std::string>& files,
                                      const std::unordered_set<std::string>& counted) {
  constexpr std::string_view suffix = records::kMissingSuffix;
  const std::string own = brenvik::upperCase(brenvik::recordFieldText(context.uploadName));
  bool removed = false;
  for (const std::string& file : files) {
    if (file.size() <= suffix.size() || !std::string_view(file).ends_with(suffix)) continue;
    const std::string name = brenvik::upperCase(brenvik::recordFieldText(file.substr(0, file.size() - suffix.size())));
    if (name == own || !counted.contains(name)) continue;
    const std::string path = context.dirPath + file;
    if (fs::fileSize(path) != std::optional<std::uint64_t>(0) || !fs::removeFile(path)) continue;
    brenvik::recordRemoved(context, path);
    removed = true;
  }
  if (removed) brenvik::releaseListingChanged(context);
}

// The lines of an SFV race's record whose files are there under their own names: a line whose file
// is gone (deleted, renamed on the server) or waits as "-not_tested" counts no file, so a release is
// complete only with every file it counts there. Where the release cannot be listed, every line counts.
std::optional<std::string> linesOfFilesThere(brenvik::RunContext& context, const std::string& record) {
  const std::optional<std::vector<std::string>> files = brenvik::releaseFiles(context, context.dirPath);
  if (!files) return record;
  // As a record line writes each name, letter case aside.
  std::unordered_set<std::string> there;
  for (const std::string& name : *files) there.insert(brenvik::upperCase(brenvik::recordFieldText(name)));
  std::string kept;
  std::string name;
  std::unordered_set<std::string> counted;
  brenvik::forEachRecordLine(record, [&](std::string_view line) {
    name = brenvik::recordField(line, brenvik::kRecordFile);
    for (char& c : name) c = platform::upperByte(c);
    if (!there.contains(name)) return;
    counted.insert(name);
    kept.append(line);
    kept += "\r\n";
  });
  removePlaceholdersOfCountedFiles(context, *files, counted);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// The totals as they stand, as the taggers split them.
std::string raceResult(const RaceState& state) {
  return state.percentText + "|" + std::to_string(state.filesTotal) + "|" + state.bytesTotalText;
}

void removeOldTags(brenvik::RunContext& context, RaceState& state, Engine engine) {
  brenvik::runStep(context, "", [&] {
    if (engine == Engine::zip) {
      delIncompleteTag(context, state);
    } else {
      delIncompleteiSOTag(context, state, raceComplete(state));
    }
  });
}

std::string runRace(brenvik::RunContext& context, RaceState& state, std::int16_t startPos, std::chrono::milliseconds pause,
                    Engine engine) {
  const auto& config = context.config;
  const bool zip = engine == Engine::zip;
  state.zipEngine = zip;
  state.raceRan = true;
  state.expectedTotalText = zip ? brenvik::trimBlanks(state.diskTotal) : std::to_string(context.sfvCount);
  state.expectedTotal = zip ? wholeNumber(state.expectedTotalText) : context.sfvCount;

  brenvik::runStep(context, "", [&] {
    state.nfoFound = fs::fileExists(brenvik::nfoCachePath(context)) || scanNFO(context, state);
  });

  bool recordThisUpload = true;
  if (!zip) {
    const std::string extension = context.fileExt;
    const bool sfvFile = brenvik::upperCase(extension) == ".SFV";
    // Listed extensions race unchecked: only the tags are refreshed. The list is matched as written,
    // so only its lower-case entries count.
    const std::string lowerExtension = brenvik::lowerCase(extension);
    if (!sfvFile && !lowerExtension.empty() && config.noCRC.find(lowerExtension) != std::string::npos) {
      removeOldTags(context, state, engine);
      context.sfvRaceDone = true;
      return raceResult(state);
    }
    // Lines a full disk kept out of the record, as their own checks made them, count from here on.
    brenvik::runStep(context, "", [&] { state.linesAdded += brenvik::addMarkedLines(context); });
    if (sfvFile) {
      // The SFV itself is never a race file; without a record there is no race to count yet.
      if (!fs::fileExists(brenvik::uploadRecordPath(context))) return "||";
      recordThisUpload = false;
    }
  }

  // From here the race makes the release's files: the flat name is taken for its folder where no other
  // folder holds it, before anything of the race reads them.
  brenvik::claimReleaseFiles(context);
  const std::string recordPath = brenvik::uploadRecordPath(context);
  if (zip) brenvik::runStep(context, "", [&] { state.linesAdded += brenvik::addMarkedLines(context); });
  if (recordThisUpload) recordUpload(context, state, engine, pause);
  if (zip) state.dizText = dizText(context);

  const std::string& folder = context.dirPath;
  const std::size_t start = startPos > 0 ? static_cast<std::size_t>(startPos) : 0;
  state.releaseName = start < folder.size() ? brenvik::trimBlanks(folder.substr(start, folder.size() - start - 1)) : std::string();

  // The whole record again, case kept: lines other runs appended since count too. One read serves the
  // missing-files block and the tables: a record may hold thousands of lines.
  if (auto length = fs::fileSize(recordPath); length && *length > 0) {
    state.countedRecord = brenvik::readUploadRecord(recordPath).value_or("");
    if (!zip && !state.countedRecord->empty()) state.countedRecord = linesOfFilesThere(context, *state.countedRecord);
  }
  if (!zip && state.countedRecord) {
    brenvik::runStep(context, "", [&] { state.releaseTrack = findReleaseTrack(context, *state.countedRecord); });
  }
  brenvik::runStep(context, "", [&] { messageHeadStep(context, state); });
  if (!state.countedRecord && !zip) {
    endCompletionCountedShort(context);
    state.percentText = "0";
    state.bytesTotalText = "0";
    return "0|0|0";
  }
  const std::string noLines;
  const std::string& record = state.countedRecord ? *state.countedRecord : noLines;

  state.filesTotal = 0;
  state.bytesTotal = 0;
  state.percentText = "0";
  brenvik::runStep(context, "", [&] { buildRaceTables(context, state, record); });
  state.bytesTotalText = platform::format::fixed(static_cast<long double>(state.bytesTotal), 0, true);
  state.percentText = percentOf(state.filesTotal, state.expectedTotal);
  if (raceComplete(state)) {
    journalCompletion(context);
  } else {
    endCompletionCountedShort(context);
  }

  brenvik::runStep(context, "", [&] { reportStep(context, state); });

  if (config.allowSiteBot) brenvik::runStep(context, "", [&] { writeRaceEndLines(context, state); });
  // A complete race's files in the check folder go once the tagger has made the complete tag
  // (removeCompletedRaceFiles).

  removeOldTags(context, state, engine);
  if (!zip) context.sfvRaceDone = true;
  return raceResult(state);
}

}  // namespace

bool raceComplete(const RaceState& state) { return state.expectedTotal > 0 && state.filesTotal == state.expectedTotal; }

void removeCompletedRaceFiles(brenvik::RunContext& context) {
  // They go only once the server's record holds the complete tag's row this run gives it: a release
  // counts as complete by that row and no record (RaceEngine::showsComplete), so a run killed between
  // leaves the record, and the release's next check counts the race whole and completes it again.
  // Where the record fails to take the row, they stay for that check too.
  const auto remove = [names = brenvik::releaseFileNames(context), journaled = context.completedBy.has_value()] {
    // Another run that found the race complete too may have removed them first. The mark goes first,
    // so no mark outlives its record.
    fs::removeFile(names.file(records::kUnrecordedExtension));
    fs::removeFile(names.file(records::kRecordExtension));
    fs::removeFile(names.file(records::kExcerptCacheExtension));
    fs::removeFile(names.file(records::kAnnouncedExtension));
    // Once the files have gone: another folder of the flat name may take it now (a mark of moving
    // files goes with the run's record changes, which are made by now).
    records::releaseFlatName(names);
    // The journal of the completion last: a run killed before finds it and the files left.
    if (journaled) fs::removeFile(names.file(records::kJournalExtension));
  };
  if (records::ServerControl* server = context.services.serverControl) {
    server->whenRecorded(context.dirPath, remove);
  } else {
    remove();
  }
}

void journalCompletion(brenvik::RunContext& context) {
  if (!context.completedBy) {
    const std::string fact = std::string(kCompletionFact) + "\t" + context.userName + "\t" + context.groupName;
    if (std::count(fact.begin(), fact.end(), '\t') == 2 && brenvik::beginCheckJournal(context, fact)) {
      context.completedBy.emplace(context.userName, context.groupName);
    }
    return;
  }
  context.userName = context.completedBy->first;
  context.groupName = context.completedBy->second;
}

bool takeCompletionFact(brenvik::RunContext& context, const std::string& fact) {
  const std::vector<std::string> fields = platform::splitText(fact, "\t");
  if ((fields.size() != 3 && fields.size() != 4) || fields[0] != kCompletionFact) return false;
  if (fields.size() == 4) {
    // Journaled before its upload's line: killed before the line, the check had not begun (a record
    // gone meanwhile was the completion's own step).
    const std::optional<std::string> record = brenvik::readUploadRecord(brenvik::uploadRecordPath(context));
    if (record && !brenvik::recordNamesFile(*record, fields[3])) return true;
  }
  context.completedBy.emplace(fields[1], fields[2]);
  return true;
}

std::string zipRace(brenvik::RunContext& context, RaceState& state, const std::string&, std::int16_t startPos,
                    std::chrono::milliseconds checkPause) {
  return runRace(context, state, startPos, checkPause, Engine::zip);
}

std::string sfvRace(brenvik::RunContext& context, RaceState& state, const std::string&, std::int16_t startPos,
                    std::chrono::milliseconds checkPause) {
  return runRace(context, state, startPos, checkPause, Engine::sfv);
}

}  // namespace race
