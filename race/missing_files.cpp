#include "race/missing_files.h"

#include "platform/file_system.h"
#include "race/field_helpers.h"
#include "race/race_info.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/sfv_line.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <optional>
#include <unordered_set>

namespace race {

namespace {

constexpr const char* kTitle = " | Missing/Unchecked Files                                             |";
constexpr const char* kUnderline = " | -----------------------                                             |";
constexpr const char* kMissingSfvLine = " | Missing: [SFV file]                                                 |";
constexpr const char* kMissingNfoLine = " | Missing: [NFO file]                                                 |";

std::string line(const std::string& text) { return text + kCrLf; }

std::string heading(const RaceState& state) {
  std::string text = line(kTitle) + line(kUnderline);
  if (!state.nfoFound) text += line(kMissingNfoLine);
  return text;
}

std::string missingSfvEntries(brenvik::RunContext& context, const RaceState& state) {
  auto sfvName = brenvik::releaseSfvName(context, context.dirPath);
  if (!sfvName) return line(kFramedBlankLine);
  const std::string sfvPath = context.dirPath + *sfvName;

  std::string recordPath = brenvik::uploadRecordPath(context);
  std::string record;
  if (platform::fs::exists(recordPath)) {
    auto text = brenvik::readUploadRecord(recordPath);
    if (!text) brenvik::logError(context, "writeMissingFile_1", brenvik::kFileAccessError);
    record = text.value_or("");
  }

  // The record's file names, looked up once per entry: searching the record for each entry would
  // cost entries times record lines.
  std::unordered_set<std::string> recorded;
  for (const std::string& recordLine : brenvik::recordLines(record)) {
    auto fields = brenvik::recordFields(recordLine);
    if (fields.size() > brenvik::kRecordFile) recorded.insert(brenvik::upperCase(fields[brenvik::kRecordFile]));
  }

  std::string block = heading(state);
  bool anyMissing = false;
  // The same tests the upload checker counts with: first occurrences whose extension races, and a
  // record line naming the entry whole.
  bool read = brenvik::forEachSfvEntry(context, sfvPath, [&](bool firstOccurrence) {
    const std::string& name = context.sfvEntryName;
    if (!firstOccurrence || !brenvik::entryCounts(context.config, name) ||
        recorded.count(brenvik::upperCase(brenvik::recordFieldText(name))) > 0) {
      return;
    }
    block += " | Missing: " + padFieldEllipsis(name, 58, "R") + " |" + kCrLf;
    anyMissing = true;
  });
  if (!read) brenvik::logError(context, "writeMissingFile_2", brenvik::kFileAccessError);
  if (!anyMissing && state.nfoFound) block += line(" | [none]                                                              |");
  return block + line(kFramedBlankLine);
}

std::string uncheckedUploads(brenvik::RunContext& context, const RaceState& state) {
  std::string recordPath = brenvik::uploadRecordPath(context);
  if (!platform::fs::exists(recordPath)) return line(kFramedBlankLine);

  std::string block = line(kTitle) + line(kUnderline) + line(kMissingSfvLine);
  if (!state.nfoFound) block += line(kMissingNfoLine);
  auto record = brenvik::readUploadRecord(recordPath);
  if (!record) brenvik::logError(context, "writeMissingFile_3", brenvik::kFileAccessError);
  for (const auto& recordLine : brenvik::recordLines(record.value_or(""))) {
    if (brenvik::trimBlanks(recordLine).empty()) continue;
    auto fields = brenvik::recordFields(recordLine);
    if (fields.size() <= brenvik::kRecordFile) continue;
    block += " | Unchecked: " + padFieldEllipsis(fields[brenvik::kRecordFile], 56, "R") + " |" + kCrLf;
  }
  return block + line(kFramedBlankLine);
}

}  // namespace

std::string writeMissingFile(brenvik::RunContext& context, const RaceState& state, const std::string& kind) {
  return kind == "sfv" ? missingSfvEntries(context, state) : uncheckedUploads(context, state);
}

}  // namespace race
