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

#include <cerrno>
#include <cstring>
#include <functional>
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
  auto text = fs::readText(recordPath);
  if (!text) return std::nullopt;
  for (const std::string& line : recordLines(*text)) {
    auto fields = recordFields(line);
    if (fields.size() > kRecordFile) names.insert(upperCase(fields[kRecordFile]));
  }
  return names;
}

// A file of the release (named as the disk spells it) that no check is working on and none recorded:
// not the run's own upload, a regular file, and no check of it running now (that check records it).
bool leftUnrecorded(const RunContext& context, const std::unordered_set<std::string>& recorded, const std::string& name) {
  const std::string path = context.dirPath + name;
  return recorded.count(upperCase(recordFieldText(name))) == 0 && !equalsNoCase(name, context.uploadName) &&
         fs::fileExists(path) && !platform::FileUse::inUse(path);
}

// The record line of such a file: the owner and group the server records for it, its size, and in
// RaidenFTPD mode the speed "0" (and for an SFV release the ratio "Unlimited") of a file checked again.
std::string lineOf(RunContext& context, const std::string& name, bool withRatio) {
  const std::string path = context.dirPath + name;
  std::pair<std::string, std::string> owner;
  if (auto* server = context.services.serverControl) {
    server->selectPath(path);
    owner = server->pathOwnerAndGroup();
  }
  RecordEntry entry;
  entry.user = owner.first.empty() ? kUnknownRacer : owner.first;
  entry.file = name;
  entry.size = fs::fileSize(path).value_or(0);
  entry.group = owner.second.empty() ? kUnknownGroup : owner.second;
  entry.speed = "0";
  if (withRatio) entry.ratio = "Unlimited";
  return stripNewlines(recordLineOf(entry, context.config.raidenFTPd)) + "\r\n";
}

// Adds the lines of the good files under the record's lock, each only while the record does not name
// its file (another run may have recorded it meanwhile). Gives how many were added.
int addLines(RunContext& context, const std::vector<std::string>& names, bool withRatio) {
  if (names.empty()) return 0;
  const std::string recordPath = uploadRecordPath(context);
  std::vector<std::string> lines;
  for (const std::string& name : names) lines.push_back(lineOf(context, name, withRatio));
  int added = 0;
  bool written = platform::rewriteLocked(recordPath, [&](const std::string& old) -> std::optional<std::string> {
    added = 0;
    std::string text = old;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    for (std::size_t index = 0; index < names.size(); ++index) {
      if (recordNamesFile(old, names[index])) continue;
      text += lines[index];
      ++added;
    }
    if (added == 0) return std::nullopt;
    return text;
  });
  if (written) return added;
  if (added == 0) return 0;
  const std::string reason = std::strerror(errno);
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
  std::vector<std::pair<std::string, std::string>> unrecorded;  // name as on disk, CRC as listed
  // The walk sets the run's SFV entry fields; the run's own entry is what they must hold afterwards.
  const std::string ownName = context.sfvEntryName, ownCrc = context.sfvEntryCrc;
  forEachSfvEntry(context, context.dirPath + *sfvName, [&](bool firstOccurrence) {
    if (!firstOccurrence || !entryCounts(context.config, context.sfvEntryName)) return;
    auto onDisk = release.entryName(context.sfvEntryName);
    // A placeholder or a waiting twin: the file's check has not passed yet.
    if (!onDisk || release.entryName(*onDisk + "-missing") || release.entryName(*onDisk + "-not_tested")) return;
    if (leftUnrecorded(context, *recorded, *onDisk)) unrecorded.emplace_back(*onDisk, context.sfvEntryCrc);
  });
  context.sfvEntryName = ownName;
  context.sfvEntryCrc = ownCrc;
  std::vector<std::string> good;
  for (const auto& [name, crc] : unrecorded) {
    if (verdictOfOwnCheck(context.dirPath + name, crc) == CrcVerdict::Good) good.push_back(name);
  }
  return addLines(context, good, true);
}

int recordGoodArchivesOnDisk(RunContext& context) {
  auto recorded = recordedNames(uploadRecordPath(context));
  if (!recorded) return 0;
  std::vector<std::string> good;
  for (const std::string& name : fs::listFiles(context.dirPath).value_or(std::vector<std::string>{})) {
    if (!platform::endsWithNoCase(name, ".zip") || !leftUnrecorded(context, *recorded, name)) continue;
    if (archiveIsGood(context, context.dirPath + name)) good.push_back(name);
  }
  return addLines(context, good, false);
}

}  // namespace brenvik
