#pragma once

// The same changes of a folder's control record made by a control that gathers them and makes them in
// one pass that searches the record piece by piece for the names (its streamed pass), by one that
// makes each at once (a command's), and by the pass over the record's whole text. The records must come
// out the same, byte for byte, wherever the changed rows lie: before, across or after the edges of the
// pieces the streamed pass reads. Header only: the fuzz targets' build has no test
// support library.
#include "records/server_control.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsite::record_passes {

// How much of a record the streamed pass reads at once: rows placed around multiples of it.
inline constexpr std::size_t kPiece = 64 * 1024;

// One change, of one name (the names of a run's changes are all different).
struct Change {
  enum class Kind { kSetAccess, kForget, kMove } kind;
  std::string name;
  std::string movedTo;  // kMove
};

// Rows of other entries, ending in CR LF, exactly `length` bytes in all (at least one row's, 27): each
// row but the last is 27 bytes, the last's owner takes what is left.
inline std::string fillerRows(std::size_t length) {
  constexpr std::size_t kRow = 27;  // "F00000-GRP\tbob\tCrew\t777\t0\r\n"
  const auto row = [](std::size_t n, std::size_t longer) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05zu-GRP", n % 100000);
    return std::string(name) + "\tbob" + std::string(longer, 'b') + "\tCrew\t777\t0\r\n";
  };
  std::string rows;
  if (length < kRow) return rows;
  const std::size_t count = length / kRow;
  for (std::size_t n = 0; n + 1 < count; ++n) rows += row(n, 0);
  rows += row(count, length - kRow * count);
  return rows;
}

// A record whose `placed` text begins `offset` bytes in, among rows of other entries before and after.
inline std::string recordWithPlaced(std::size_t offset, std::string_view placed, std::size_t after = 4096) {
  return fillerRows(offset) + std::string(placed) + fillerRows(after);
}

inline std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Whether a name can be an entry of the folder (the changes of another name are left out).
inline bool usableName(const std::string& name) {
  return !name.empty() && name.size() < 200 && name.find_first_of(std::string("/\t\r\n\0", 5)) == std::string::npos &&
         name != "." && name != ".." && !records::AclFileServerControl::isRecordFile(name);
}

// The records the passes leave from `record` with `changes` made: by a control that gathers them (its
// streamed pass), by one that makes each at once (a command's: the streamed pass where its rule lets,
// else the whole text), by one that makes each at once told beforehand of every name they change
// (each change then takes the search the step before it kept, after a look-up of the first name's
// owner), all in folders below `scratch` (which ends in "/"; the entries set or moved are files there,
// those forgotten are not), and by the whole-text pass alone, the record's rows read whole and each
// change made to them in turn.
struct Passes {
  std::string streamed, atOnce, atOnceExpected, whole;
};
inline Passes allPasses(const std::string& scratch, const std::string& record, const std::vector<Change>& changes) {
  namespace stdfs = std::filesystem;
  const std::string folders[] = {scratch + "streamed/", scratch + "at-once/", scratch + "at-once-expected/"};
  for (const std::string& folder : folders) {
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
    writeFile(folder + records::AclFileServerControl::kRecordName, record);
    for (const Change& change : changes) {
      if (change.kind != Change::Kind::kForget) writeFile(folder + change.name, "");
    }
  }
  records::AclFileServerControl streamed, atOnce, atOnceExpected;
  streamed.gatherChanges();
  {
    std::vector<std::string> names;
    for (const Change& change : changes) {
      names.push_back(change.name);
      if (change.kind == Change::Kind::kMove) names.push_back(change.movedTo);
    }
    atOnceExpected.expectNames(folders[2], names);
    if (!changes.empty()) {
      atOnceExpected.selectPath(folders[2] + changes.front().name);
      static_cast<void>(atOnceExpected.pathOwner());
    }
  }
  std::vector<records::ControlRecordChange> made;
  for (int pass = 0; pass < 3; ++pass) {
    records::AclFileServerControl& control = pass == 0 ? streamed : pass == 1 ? atOnce : atOnceExpected;
    const std::string& folder = folders[pass];
    for (const Change& change : changes) {
      switch (change.kind) {
        case Change::Kind::kSetAccess:
          control.setAccessOfEntries("766", "carol", "Crew", folder, {change.name}, 0, 0);
          if (pass == 0) made.push_back({records::ControlRecordChange::Kind::kSetAccess, {change.name}, {}, "766", "carol", "Crew"});
          break;
        case Change::Kind::kForget:
          control.forgetEntries(folder, {change.name});
          if (pass == 0) made.push_back({records::ControlRecordChange::Kind::kForget, {change.name}, {}, "", "", ""});
          break;
        case Change::Kind::kMove:
          stdfs::rename(folder + change.name, folder + change.movedTo);
          control.moveEntries(folder, {{change.name, change.movedTo}});
          if (pass == 0) made.push_back({records::ControlRecordChange::Kind::kMove, {}, {{change.name, change.movedTo}}, "", "", ""});
          break;
      }
    }
  }
  streamed.applyGathered();
  records::control_record::WholeRecordRows rows(record);
  records::control_record::applyTo(rows, made);
  return {fileText(folders[0] + records::AclFileServerControl::kRecordName),
          fileText(folders[1] + records::AclFileServerControl::kRecordName),
          fileText(folders[2] + records::AclFileServerControl::kRecordName), rows.anyChanged() ? rows.text() : record};
}

// What a search of a record for some names must find, told from its whole text as the whole-text
// pass reads it: where each name's rows begin, with their lines, and whether the record is rows ending
// in CR LF alone (every line a row, none ending otherwise; an empty record is).
struct Searched {
  std::map<std::string, std::vector<std::size_t>> startsOf;
  std::map<std::size_t, std::pair<std::string, bool>> lines;  // the line without its line end; CR LF
  bool onlyRowsEndingInCrLf = true;
  bool operator==(const Searched&) const = default;
};
inline Searched searchedInWholeText(std::string_view record, const std::vector<std::string>& names) {
  Searched searched;
  for (const std::string& name : names) searched.startsOf[name];
  records::control_record::forEachLine(record, [&](const records::control_record::Line& line) {
    searched.onlyRowsEndingInCrLf = searched.onlyRowsEndingInCrLf && line.isRow() && line.endsInCrLf;
    const std::string_view rowName = line.text.substr(0, line.text.find('\t'));
    if (!line.isRow() || !searched.startsOf.contains(std::string(rowName))) return true;
    searched.startsOf[std::string(rowName)].push_back(line.start);
    searched.lines[line.start] = {std::string(line.text), line.endsInCrLf};
    return true;
  });
  return searched;
}
// The same of what the streamed pass's search found.
inline Searched searchedOf(const records::control_record::SearchedRows& found) {
  Searched searched;
  for (const auto& [name, starts] : found.startsOf) searched.startsOf[name] = starts;
  for (const auto& [start, line] : found.lines) searched.lines[start] = {line.text, line.endsInCrLf};
  searched.onlyRowsEndingInCrLf = found.onlyRowsEndingInCrLf;
  return searched;
}

}  // namespace testsite::record_passes
