#include "upload_check/unrecorded_files.h"

#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/locked_file.h"
#include "platform/message_sink.h"
#include "platform/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/release_names.h"
#include "upload_check/sfv_line.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brenvik {

namespace {

namespace fs = platform::fs;

struct Unrecorded {
  std::string name;  // as the disk spells it
  std::string crc;   // as the SFV lists it
};

// The SFV's racing entries that lie on disk, finished with and unrecorded (see the header); their CRC
// is not checked yet.
std::vector<Unrecorded> unrecordedEntries(RunContext& context, const std::string& sfvPath, const std::string& record) {
  std::unordered_set<std::string> recorded;
  for (const std::string& line : recordLines(record)) {
    auto fields = recordFields(line);
    if (fields.size() > kRecordFile) recorded.insert(upperCase(fields[kRecordFile]));
  }
  const fs::FolderEntries release(context.dirPath);
  std::vector<Unrecorded> found;
  // The walk sets the run's SFV entry fields; the run's own entry is what they must hold afterwards.
  const std::string ownName = context.sfvEntryName, ownCrc = context.sfvEntryCrc;
  forEachSfvEntry(context, sfvPath, [&](bool firstOccurrence) {
    const std::string& name = context.sfvEntryName;
    if (!firstOccurrence || !entryCounts(context.config, name) || recorded.count(upperCase(recordFieldText(name))) > 0) return;
    auto onDisk = release.entryName(name);
    if (!onDisk || equalsNoCase(*onDisk, context.uploadName)) return;
    const std::string path = context.dirPath + *onDisk;
    if (!fs::fileExists(path) || release.entryName(*onDisk + "-missing") || release.entryName(*onDisk + "-not_tested") ||
        platform::FileUse::inUse(path)) {
      return;
    }
    found.push_back({*onDisk, context.sfvEntryCrc});
  });
  context.sfvEntryName = ownName;
  context.sfvEntryCrc = ownCrc;
  return found;
}

std::string lineOf(RunContext& context, const std::string& name) {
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
  entry.ratio = "Unlimited";
  return recordLineOf(entry, context.config.raidenFTPd);
}

}  // namespace

int recordGoodFilesOnDisk(RunContext& context) {
  auto sfvName = releaseSfvName(context.dirPath);
  if (!sfvName) return 0;
  const std::string recordPath = uploadRecordPath(context);
  // A record that is there but cannot be read tells nothing of what it lacks.
  std::string record;
  if (fs::entryExists(recordPath)) {
    auto text = fs::readText(recordPath);
    if (!text) return 0;
    record = *text;
  }
  std::vector<std::string> names, lines;
  for (const Unrecorded& file : unrecordedEntries(context, context.dirPath + *sfvName, record)) {
    if (verdictOfOwnCheck(context.dirPath + file.name, file.crc) != CrcVerdict::Good) continue;
    names.push_back(file.name);
    lines.push_back(stripNewlines(lineOf(context, file.name)) + "\r\n");
  }
  if (names.empty()) return 0;

  int added = 0;
  bool written = platform::rewriteLocked(recordPath, [&](const std::string& old) -> std::optional<std::string> {
    added = 0;
    std::string text = old;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    for (std::size_t index = 0; index < names.size(); ++index) {
      // Another run may have recorded it since the record was read.
      if (recordNamesFile(old, names[index])) continue;
      text += lines[index];
      ++added;
    }
    if (added == 0) return std::nullopt;
    return text;
  });
  if (written || added == 0) return written ? added : 0;
  const std::string reason = std::strerror(errno);
  logError(context, "recordGoodFilesOnDisk", fileAccessFailure(reason));
  if (context.services.messages) {
    context.services.messages->show("Brenvik: the upload record " + recordPath + " cannot be written (" + reason + "); " +
                                    joinText(names, ", ") + " not counted yet");
  }
  return 0;
}

}  // namespace brenvik
