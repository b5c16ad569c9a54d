#include "upload_check/unrecorded_files.h"

#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/locked_file.h"
#include "platform/server_control.h"
#include "platform/text_helpers.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/release_names.h"
#include "upload_check/sfv_line.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"
#include "upload_check/zip_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brenvik {

namespace {

namespace fs = platform::fs;

// The record's file names, upper-cased as recordFieldText writes them; nothing when the record is
// there but cannot be read, since it then tells nothing of what it lacks.
std::optional<std::unordered_set<std::string>> recordedNames(const std::string& recordPath) {
  std::unordered_set<std::string> names;
  if (!fs::entryExists(recordPath)) return names;
  auto text = readUploadRecord(recordPath);
  if (!text) return std::nullopt;
  for (const std::string& line : recordLines(*text)) {
    auto fields = recordFields(line);
    if (fields.size() > kRecordFile) names.insert(upperCase(fields[kRecordFile]));
  }
  return names;
}

// A file of the release found unrecorded, and its state when it was found.
struct Candidate {
  std::string name;  // as the disk spells it
  std::string crc;   // as the SFV lists it (SFV releases)
  fs::FileStamp stamp;
};

// A file of the release (named as the disk spells it) that no check is working on and none recorded:
// not the run's own upload, a regular file, and no check of it running now (that check records it).
// Its state as found; nothing when it is no such file.
std::optional<fs::FileStamp> leftUnrecorded(const RunContext& context, const std::unordered_set<std::string>& recorded,
                                            const std::string& name) {
  const std::string path = context.dirPath + name;
  if (recorded.count(upperCase(recordFieldText(name))) != 0 || equalsNoCase(name, context.uploadName)) return std::nullopt;
  auto stamp = fs::fileStamp(path);
  if (!stamp || platform::FileUse::inUse(path)) return std::nullopt;
  return stamp;
}

// The files that test good, tested oldest first: a file left unrecorded by a full disk finished long
// ago and comes before uploads that still arrive (which fail until they are whole). A good file is
// tested once (it is recorded then); the run stops after kUnrecordedTestsPerRun files that fail.
std::vector<Candidate> goodOnes(std::vector<Candidate> candidates, const std::function<bool(const Candidate&)>& good) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
    return left.stamp.changedNanoseconds < right.stamp.changedNanoseconds;
  });
  std::vector<Candidate> found;
  int failed = 0;
  for (Candidate& file : candidates) {
    if (good(file)) {
      found.push_back(std::move(file));
    } else if (++failed >= kUnrecordedTestsPerRun) {
      break;
    }
  }
  return found;
}

// The record line of such a file: the owner and group the server records for it, its size as tested,
// and in RaidenFTPD mode the speed "0" (and for an SFV release the ratio "Unlimited") of a file checked
// again.
std::string lineOf(RunContext& context, const Candidate& file, bool withRatio) {
  const std::string path = context.dirPath + file.name;
  std::pair<std::string, std::string> owner;
  if (auto* server = context.services.serverControl) {
    server->selectPath(path);
    owner = server->pathOwnerAndGroup();
  }
  RecordEntry entry;
  entry.user = owner.first.empty() ? kUnknownRacer : owner.first;
  entry.file = file.name;
  entry.size = file.stamp.size;
  entry.group = owner.second.empty() ? kUnknownGroup : owner.second;
  entry.speed = "0";
  if (withRatio) entry.ratio = "Unlimited";
  return stripNewlines(recordLineOf(entry, context.config.raidenFTPd)) + "\r\n";
}

// Adds the lines of the good files under the record's lock, each only while the record does not name
// its file (another run may have recorded it meanwhile) and the file is still the one tested, with no
// check of it begun since (a file replaced by a forced upload, renamed or changed counts only after
// its own check). Gives how many were added.
int addLines(RunContext& context, const std::vector<Candidate>& files, bool withRatio) {
  if (files.empty()) return 0;
  const std::string recordPath = uploadRecordPath(context);
  std::vector<std::string> lines, names;
  for (const Candidate& file : files) {
    lines.push_back(lineOf(context, file, withRatio));
    names.push_back(file.name);
  }
  int added = 0;
  bool full = false;
  bool written = platform::rewriteRecordLocked(recordPath, [&](const std::string& old) -> std::optional<std::string> {
    added = 0;
    full = false;
    std::string text = old;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    for (std::size_t index = 0; index < files.size(); ++index) {
      const std::string path = context.dirPath + files[index].name;
      if (recordNamesFile(old, files[index].name) || fs::fileStamp(path) != files[index].stamp ||
          platform::FileUse::inUse(path)) {
        continue;
      }
      text += lines[index];
      ++added;
    }
    if (added == 0) return std::nullopt;
    full = text.size() > kUploadRecordLimit;
    if (full) return std::nullopt;
    return text;
  }, true, kUploadRecordLimit);
  if (written) return added;
  if (added == 0) return 0;
  const std::string reason = std::strerror(full ? EFBIG : errno);
  logError(context, "recordGoodFilesOnDisk", fileAccessFailure(reason));
  tellUnwritten(context, "the upload record " + recordPath, reason, joinText(names, ", ") + " not counted yet");
  return 0;
}

}  // namespace

int recordGoodFilesOnDisk(RunContext& context) {
  auto sfvName = releaseSfvName(context.dirPath);
  if (!sfvName) return 0;
  auto recorded = recordedNames(uploadRecordPath(context));
  if (!recorded) return 0;
  const fs::FolderEntries release(context.dirPath);
  std::vector<Candidate> unrecorded;
  // The walk sets the run's SFV entry fields; the run's own entry is what they must hold afterwards.
  const std::string ownName = context.sfvEntryName, ownCrc = context.sfvEntryCrc;
  forEachSfvEntry(context, context.dirPath + *sfvName, [&](bool firstOccurrence) {
    if (!firstOccurrence || !entryCounts(context.config, context.sfvEntryName)) return;
    auto onDisk = release.entryName(context.sfvEntryName);
    // A placeholder or a waiting twin: the file's check has not passed yet.
    if (!onDisk || release.entryName(*onDisk + "-missing") || release.entryName(*onDisk + "-not_tested")) return;
    if (auto stamp = leftUnrecorded(context, *recorded, *onDisk)) unrecorded.push_back({*onDisk, context.sfvEntryCrc, *stamp});
  });
  context.sfvEntryName = ownName;
  context.sfvEntryCrc = ownCrc;
  return addLines(context, goodOnes(std::move(unrecorded), [&](const Candidate& file) {
                    return verdictOfOwnCheck(context.dirPath + file.name, file.crc) == CrcVerdict::Good;
                  }),
                  true);
}

int recordGoodArchivesOnDisk(RunContext& context) {
  auto recorded = recordedNames(uploadRecordPath(context));
  if (!recorded) return 0;
  std::vector<Candidate> unrecorded;
  for (const std::string& name : fs::listFiles(context.dirPath).value_or(std::vector<std::string>{})) {
    if (!platform::endsWithNoCase(name, ".zip")) continue;
    if (auto stamp = leftUnrecorded(context, *recorded, name)) unrecorded.push_back({name, "", *stamp});
  }
  return addLines(context, goodOnes(std::move(unrecorded), [&](const Candidate& file) {
                    return archiveIsGood(context, context.dirPath + file.name);
                  }),
                  false);
}

}  // namespace brenvik
