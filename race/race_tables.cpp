#include "race/race_tables.h"

#include "platform/formatting.h"
#include "race/field_helpers.h"
#include "platform/list_sorting.h"
#include "race/race_info.h"
#include "upload_check/announce.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace race {

namespace {

// Racer names are cut to this many characters in the ZIP engine's tables (rows, leader, announce lists).
constexpr std::size_t kZipNameLength = 10;

const std::string kBoldCode(1, brenvik::kBold);

struct RecordFields {
  std::string user, group;
  std::uint64_t size = 0;
  long double speed = 0;
};

// A size or speed field: the decimal number its text begins with, 0 when it begins with none.
long double leadingValue(std::string_view field) { return platform::format::leadingNumber(field); }

std::uint64_t byteCount(std::string_view field) {
  long double value = std::floor(leadingValue(field));
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The record lines that count: a line without user, file, size and group fields is no upload the
// checker wrote, and its group could not be told.
std::vector<std::string> countedLines(const std::string& recordText) {
  std::vector<std::string> lines = brenvik::recordLines(recordText);
  std::erase_if(lines, [](const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) < brenvik::kRecordGroup;
  });
  return lines;
}

// The line's fields, taken in one pass over it: a record holds thousands of lines, each read twice.
RecordFields fieldsOf(const std::string& line, bool withSpeed) {
  RecordFields record;
  const std::string_view text = line;
  std::size_t start = 0;
  for (std::size_t index = 0; index <= brenvik::kRecordSpeed && start <= text.size(); ++index) {
    std::size_t end = text.find('|', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(start, end - start);
    if (index == brenvik::kRecordUser) record.user = field;
    if (index == brenvik::kRecordSize) record.size = byteCount(field);
    if (index == brenvik::kRecordGroup) record.group = field;
    if (index == brenvik::kRecordSpeed && withSpeed) record.speed = leadingValue(field);
    start = end + 1;
  }
  return record;
}

// Walks the sorted lines; a line joins the entry before it when `sameEntry` holds, else opens the next.
std::vector<TableEntry> mergeLines(const std::vector<std::string>& sorted, bool withSpeed, bool byGroup,
                                   const std::function<bool(const std::string&, const std::string&)>& sameEntry) {
  std::vector<TableEntry> entries;
  for (const auto& line : sorted) {
    RecordFields record = fieldsOf(line, withSpeed);
    const std::string& name = byGroup ? record.group : record.user;
    if (!entries.empty() && sameEntry(entries.back().name, name)) {
      TableEntry& entry = entries.back();
      ++entry.files;
      entry.bytes += record.size;
      entry.speedSum += static_cast<double>(record.speed);
      continue;
    }
    TableEntry entry;
    entry.name = name;
    entry.files = 1;
    entry.bytes = record.size;
    entry.speedSum = static_cast<double>(record.speed);
    if (!byGroup) entry.group = record.group;
    entries.push_back(entry);
  }
  return entries;
}

std::string oneDecimal(long double value) { return brenvik::normalizeDecimal(platform::format::fixed(value, 1)); }

std::string speedColumn(bool raidenFTPd, long double speed) {
  return raidenFTPd ? padField(oneDecimal(speed), 12, "L") : kNoSpeedColumn;
}

// One racer or group row, 72 columns.
std::string tableRow(int place, const std::string& name, int files, std::uint64_t bytes, const std::string& percent,
                     const std::string& speed) {
  return " | " + padField(std::to_string(place), 2, "L") + " " + padField(name, 16, "R") + " " +
         padField(std::to_string(files), 3, "L") + "F " + padField(brenvik::formatSize(bytes), 12, "L") + " " +
         padField(brenvik::normalizeDecimal(percent), 11, "L") + "% " + speed + "KB/s |";
}

// The sums of one box, over its entries that have a name.
struct BoxTotals {
  int count = 0, files = 0;
  std::uint64_t bytes = 0;
  long double speedTotal = 0;
  std::string percent, speed;
};

std::string totalRow(const BoxTotals& totals) {
  return " | " + padField(std::to_string(totals.count), 2, "L") + " Total " + padField(std::to_string(totals.files), 14, "L") +
         "F " + padField(brenvik::formatSize(totals.bytes), 12, "L") + " " +
         padField(brenvik::normalizeDecimal(totals.percent), 11, "L") + "% " + totals.speed + "KB/s |";
}

// Writes one row per named entry into `rows` and sums the box. `cutName` shortens the names the rows
// and the later steps show.
BoxTotals writeRows(std::vector<TableEntry>& entries, const RaceState& state, bool raidenFTPd, bool cutName,
                    std::string& rows) {
  BoxTotals totals;
  for (auto& entry : entries) {
    if (entry.name.empty()) continue;
    ++totals.count;
    totals.files += entry.files;
    totals.bytes += entry.bytes;
    if (cutName) entry.name = entry.name.substr(0, kZipNameLength);
    long double speed = 0;
    if (raidenFTPd) {
      speed = entry.speedSum / entry.files;
      totals.speedTotal += speed;
    }
    rows += tableRow(totals.count, entry.name, entry.files, entry.bytes, percentOf(entry.files, state.expectedTotal),
                     speedColumn(raidenFTPd, speed)) + kCrLf;
  }
  totals.percent = percentOf(totals.files, state.expectedTotal);
  // The mean of the rows' average speeds; a box without rows shows 0.0.
  totals.speed = speedColumn(raidenFTPd, totals.count > 0 ? totals.speedTotal / totals.count : 0);
  return totals;
}

// The reply's race box ends in the bar (one cell per tenth of the race, never more than the bar holds)
// and the files over the expected total.
std::string replyBottomLine(int barCells, int files, const std::string& expectedTotalText) {
  std::string bracket = "[ " + std::to_string(files) + "/" + expectedTotalText + " ]";
  // A bracket wider than its 15 columns widens the line rather than losing the box.
  std::string counted = bracket.size() <= 15 ? brenvik::padDashes(bracket, 15) : bracket;
  return " `-[" + std::string(static_cast<std::size_t>(barCells), '#') +
         std::string(static_cast<std::size_t>(kRaceBarCells - barCells), '.') + "]" + std::string(40, '-') + counted + "-'";
}

int raceBarCells(const std::string& percent) {
  long double value = platform::format::parseNumber(percent).value_or(0);
  return std::clamp(static_cast<int>(std::floor(value / 10)), 0, kRaceBarCells);
}

void setTotals(RaceState& state, const BoxTotals& totals) {
  state.filesTotal = totals.files;
  state.bytesTotal = totals.bytes;
  state.percentText = totals.percent;
  state.speedText = totals.speed;
}

}  // namespace

void rankByBytes(std::vector<TableEntry>& entries) {
  const auto moreBytes = [](const TableEntry& a, const TableEntry& b) { return a.bytes > b.bytes; };
  std::vector<TableEntry> ranked;
  ranked.reserve(entries.size());
  // The named entries below the last nameless one placed: they may still pass each other, and a
  // nameless entry may still pass those of them with fewer bytes.
  std::vector<TableEntry> open;
  for (TableEntry& entry : entries) {
    if (!entry.name.empty()) {
      open.push_back(std::move(entry));
      continue;
    }
    std::stable_sort(open.begin(), open.end(), moreBytes);
    auto passed = std::partition_point(open.begin(), open.end(), [&](const TableEntry& e) { return e.bytes >= entry.bytes; });
    std::move(open.begin(), passed, std::back_inserter(ranked));
    open.erase(open.begin(), passed);
    ranked.push_back(std::move(entry));
  }
  std::stable_sort(open.begin(), open.end(), moreBytes);
  std::move(open.begin(), open.end(), std::back_inserter(ranked));
  entries = std::move(ranked);
}

std::string percentOf(int files, int expectedTotal) {
  if (expectedTotal <= 0) return "0";
  std::string text = platform::format::fixed(files * 100.0L / expectedTotal, 1);
  if (files < expectedTotal && text == "100.0") return "99.9";
  return text;
}

void buildRaceTables(brenvik::RunContext& context, RaceState& state, const std::string& recordText) {
  const bool raidenFTPd = context.config.raidenFTPd;
  const std::vector<std::string> lines = countedLines(recordText);
  const int last = static_cast<int>(lines.size()) - 1;

  // Users: sorted without regard to case, merged with regard to it, so Bob and bob race apart.
  std::vector<std::string> byUser = lines;
  platform::quickSortNoCase(byUser, 0, last);
  state.users = mergeLines(byUser, raidenFTPd, false, [](const std::string& a, const std::string& b) { return a == b; });
  rankByBytes(state.users);

  state.messageBody += std::string(kRacersBoxTop) + kCrLf;
  context.replyText = std::string(kRacersBoxTop) + kCrLf;
  std::string rows;
  BoxTotals racers = writeRows(state.users, state, raidenFTPd, state.zipEngine, rows);
  state.messageBody += rows;
  context.replyText += rows;
  setTotals(state, racers);

  // The leader is entry 1 even without a name; the runner-up only when entry 2 has one.
  const TableEntry none;
  const TableEntry& leader = state.users.empty() ? none : state.users[0];
  const TableEntry& runnerUp = state.users.size() < 2 ? none : state.users[1];
  state.leaderText = kBoldCode + leader.name + kBoldCode + "/" + leader.group;
  std::string runnerUpName = brenvik::trimBlanks(runnerUp.name);
  state.runnerUpText = runnerUpName.empty() ? std::string() : kBoldCode + runnerUpName + kBoldCode + "/" + runnerUp.group;
  state.leaderFiles = leader.files;
  state.raceBar = raceBarCells(racers.percent);

  context.replyText += std::string(kBoxSeparator) + kCrLf + totalRow(racers) + kCrLf +
                       replyBottomLine(state.raceBar, racers.files, state.expectedTotalText) + kCrLf;
  state.messageBody += std::string(kBoxSeparator) + kCrLf + totalRow(racers) + kCrLf + kBoxBottomLine + kCrLf + kCrLf +
                       kGroupsBoxTop + kCrLf;

  // Groups: one entry per group whatever its letter case, named as its first sorted line writes it.
  std::vector<std::string> byGroup = lines;
  platform::quickSortByField4(byGroup, 0, last);
  state.groups = mergeLines(byGroup, raidenFTPd, true, brenvik::equalsNoCase);
  rankByBytes(state.groups);

  rows.clear();
  BoxTotals groups = writeRows(state.groups, state, raidenFTPd, false, rows);
  state.messageBody += rows + kBoxSeparator + kCrLf + totalRow(groups) + kCrLf + kBoxBottomLine + kCrLf + kCrLf;
  setTotals(state, groups);
}

}  // namespace race
