/*
 * Builds the Missing/Unchecked Files section of the release box for one of two cases, chosen by
 * writeMissingFile's kind. With an SFV, it lists the counting SFV entries that no upload-record
 * line names, comparing names whole with letter case ignored, and the NFO while state.nfoFound is
 * clear. Without one, it lists every file of the upload record as unchecked, under missing-SFV and
 * missing-NFO lines. Either way the block ends with the framed blank line, and a record or SFV
 * that cannot be read is logged and treated as empty.
 */
#include "race/missing_files.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "race/field_helpers.h"
#include "race/race_info.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/sfv_line.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace race {

namespace {

constexpr const char* kTitle = " | Missing/Unchecked Files                                             |";
constexpr const char* kUnderline = " | -----------------------                                             |";
constexpr const char* kMissingSfvLine = " | Missing: [SFV file]                                                 |";
constexpr const char* kMissingNfoLine = " | Missing: [NFO file]                                                 |";

// Every row of the section goes through here, so each ends in CR LF.
std::string line(const std::string& text) { return text + kCrLf; }

// No "Missing: [SFV file]" row here: this heading serves only the case where an SFV was found.
std::string heading(const RaceState& state) {
  std::string text = line(kTitle) + line(kUnderline);
  if (!state.nfoFound) text += line(kMissingNfoLine);
  return text;
}

std::string missingSfvEntries(brenvik::RunContext& context, const RaceState& state) {
  auto sfvName = brenvik::releaseSfvName(context, context.dirPath);
  // Without an SFV there is nothing to compare, so the section is the framed blank line alone,
  // without even the title.
  if (!sfvName) return line(kFramedBlankLine);
  const std::string sfvPath = context.dirPath + *sfvName;

  // The record as the race counts it when a race has read it, else as it stands.
  std::string recordPath = brenvik::uploadRecordPath(context);
  std::string recordRead;
  if (!state.countedRecord && platform::fs::exists(recordPath)) {
    auto text = brenvik::readUploadRecord(recordPath);
    // A record that exists but cannot be read is logged and taken as empty, so every counting
    // entry is then listed as missing.
    if (!text) brenvik::logError(context, "writeMissingFile_1", brenvik::kFileAccessError);
    recordRead = text.value_or("");
  }
  const std::string& record = state.countedRecord ? *state.countedRecord : recordRead;

  // The same tests the upload checker counts with: first occurrences whose extension races, and a
  // record line naming the entry whole, letter case aside.
  std::vector<std::string> entries;
  // Each key starts false and turns true when some record line names that entry; the entries
  // vector keeps the SFV order for output.
  std::unordered_map<std::string, bool> recorded;  // by the entry's name as the record writes it, upper-cased
  bool read = brenvik::forEachSfvEntry(context, sfvPath, [&](bool firstOccurrence) {
    const std::string& name = context.sfvEntryName;
    if (!firstOccurrence || !brenvik::entryCounts(context.config, name)) return;
    entries.push_back(name);
    recorded.emplace(brenvik::upperCase(brenvik::recordFieldText(name)), false);
  });
  if (!read) brenvik::logError(context, "writeMissingFile_2", brenvik::kFileAccessError);
  // One pass over the record, whatever its length, looking each line's file up among the entries (one
  // of a length no entry has is none of them).
  std::vector<bool> entryLength;
  // Marks which key lengths occur. For example, keys of 5 and 6 characters give a vector of size 7
  // that is true at indices 5 and 6.
  for (const auto& [name, found] : recorded) {
    if (entryLength.size() <= name.size()) entryLength.resize(name.size() + 1);
    entryLength[name.size()] = true;
  }
  // Kept outside the callback and upper-cased in place, so each line's lookup key is built in the
  // same string.
  std::string file;
  brenvik::forEachRecordLine(record, [&](std::string_view line) {
    const std::string_view field = brenvik::recordField(line, brenvik::kRecordFile);
    // The size test keeps the index in range. A 7-character field against that size-7 vector
    // returns before it is upper-cased or looked up.
    if (field.size() >= entryLength.size() || !entryLength[field.size()]) return;
    file = field;
    for (char& c : file) c = platform::upperByte(c);
    if (auto found = recorded.find(file); found != recorded.end()) found->second = true;
  });

  std::string block = heading(state);
  bool anyMissing = false;
  for (const std::string& name : entries) {
    // The key is built exactly as at insertion, so at() always finds it.
    if (recorded.at(brenvik::upperCase(brenvik::recordFieldText(name)))) continue;
    // "Missing: " (9 characters) plus 58 fills the same 67 columns as "Unchecked: " (11) plus 56.
    block += " | Missing: " + padFieldEllipsis(name, 58, "R") + " |" + kCrLf;
    anyMissing = true;
  }
  // "[none]" shows only when the block would otherwise be the bare heading; a missing NFO row
  // already fills it.
  if (!anyMissing && state.nfoFound) block += line(" | [none]                                                              |");
  return block + line(kFramedBlankLine);
}

std::string uncheckedUploads(brenvik::RunContext& context, const RaceState& state) {
  std::string recordPath = brenvik::uploadRecordPath(context);
  if (!platform::fs::exists(recordPath)) return line(kFramedBlankLine);

  // Unlike heading(), this always starts with the missing-SFV row.
  std::string block = line(kTitle) + line(kUnderline) + line(kMissingSfvLine);
  if (!state.nfoFound) block += line(kMissingNfoLine);
  auto record = brenvik::readUploadRecord(recordPath);
  if (!record) brenvik::logError(context, "writeMissingFile_3", brenvik::kFileAccessError);
  for (const auto& recordLine : brenvik::recordLines(record.value_or(""))) {
    if (brenvik::trimBlanks(recordLine).empty()) continue;
    auto fields = brenvik::recordFields(recordLine);
    // Lines too short to have a file field are skipped rather than shown as empty.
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
