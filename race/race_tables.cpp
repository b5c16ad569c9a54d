#include "race/race_tables.h"

#include "platform/formatting.h"
#include "race/field_helpers.h"
#include "platform/list_sorting.h"
#include "platform/text_helpers.h"
#include "race/race_info.h"
#include "upload_check/announce.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace race {

namespace {

// Racer names are cut to this many characters in the ZIP engine's tables (rows, leader, announce lists).
constexpr std::size_t kZipNameLength = 10;

const std::string kBoldCode(1, brenvik::kBold);

struct RecordFields {
  std::string_view user, group;  // views into the line
  std::uint64_t size = 0;
  long double speed = 0;
};

// A size or speed field: the decimal number its text begins with, 0 when it begins with none. The
// checker writes whole numbers, read at once; any other text goes through the number reader.
long double leadingValue(std::string_view field) {
  std::uint64_t whole = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), whole);
  if (error == std::errc() && end == field.data() + field.size() && !field.empty()) return static_cast<long double>(whole);
  return platform::format::leadingNumber(field);
}

std::uint64_t byteCount(std::string_view field) {
  long double value = std::floor(leadingValue(field));
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The line's fields, taken in one pass over it.
RecordFields fieldsOf(std::string_view line, bool withSpeed) {
  RecordFields record;
  std::size_t start = 0;
  for (std::size_t index = 0; index <= brenvik::kRecordSpeed && start <= line.size(); ++index) {
    std::size_t end = line.find('|', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view field = line.substr(start, end - start);
    if (index == brenvik::kRecordUser) record.user = field;
    if (index == brenvik::kRecordSize) record.size = byteCount(field);
    if (index == brenvik::kRecordGroup) record.group = field;
    if (index == brenvik::kRecordSpeed && withSpeed) record.speed = leadingValue(field);
    start = end + 1;
  }
  return record;
}

// Calls `take` with each record line that counts: a line without user, file, size and group fields
// is no upload the checker wrote, and its group could not be told. A line is valid during its call.
void forEachCountedLine(const std::string& recordText, const std::function<void(std::string_view)>& take) {
  brenvik::forEachRecordLine(recordText, [&](std::string_view line) {
    if (static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) >= brenvik::kRecordGroup) take(line);
  });
}

// Whether `a` sorts before `b` as quickSortNoCase sorts: upper-cased, byte by byte.
bool sortsBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(platform::upperByte(x)) < static_cast<unsigned char>(platform::upperByte(y));
  });
}

void addLine(TableEntry& entry, const RecordFields& record) {
  ++entry.files;
  entry.bytes += record.size;
  entry.speedSum += static_cast<double>(record.speed);
}

// Walks a racer's sorted lines: a line whose name is written as the line before's joins its entry,
// another opens the next.
std::vector<TableEntry> entriesBySpelling(const std::vector<std::string>& sorted, bool withSpeed) {
  std::vector<TableEntry> entries;
  for (const auto& line : sorted) {
    RecordFields record = fieldsOf(line, withSpeed);
    if (entries.empty() || entries.back().name != record.user) {
      entries.emplace_back();
      entries.back().name = record.user;
      entries.back().group = record.group;
    }
    addLine(entries.back(), record);
  }
  return entries;
}

// What one table holds of each of its names (a user or a group, letter case aside) while the lines
// are walked: its sums, a line of it, and whether all its lines write it alike.
struct Tally {
  TableEntry sums;  // named as its first line writes it
  std::string line;
  bool oneSpelling = true;
};

class Tallies {
 public:
  // The tally of the name, made with `line` when new. A racer's lines mostly follow one another: the
  // name of the line before is not looked up again.
  Tally& of(std::string_view name, std::string_view line) {
    if (tallies_.empty() || name != last_) {
      const auto [found, fresh] = index_.try_emplace(brenvik::upperCase(std::string(name)), tallies_.size());
      if (fresh) {
        tallies_.emplace_back();
        tallies_.back().sums.name = name;
        tallies_.back().line = line;
      }
      last_ = name;
      lastIndex_ = found->second;
    }
    return tallies_[lastIndex_];
  }
  const Tally& at(std::string_view name) const { return tallies_[index_.at(brenvik::upperCase(std::string(name)))]; }
  bool anySpelledApart() const {
    return std::any_of(tallies_.begin(), tallies_.end(), [](const Tally& tally) { return !tally.oneSpelling; });
  }
  // Their lines, to be sorted.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    for (const Tally& tally : tallies_) lines.push_back(tally.line);
    return lines;
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;  // by the name upper-cased
  std::vector<Tally> tallies_;
  std::string last_;
  std::size_t lastIndex_ = 0;
};

// Both tables from one pass over the record's lines, without sorting them (a record holds thousands):
//  - users as the lines sorted with quickSortNoCase and merged by exact name give them: the lines of one
//    name (letter case aside) stand together in that order, since each key begins with the name and a
//    "|", which no name holds; so each name is one entry, in the order of its first sorted line, whose
//    group the entry shows. Only the lines of a name written in several ways (Bob and bob) are sorted
//    themselves: each run of one spelling among them is an entry.
//  - groups as the lines sorted with quickSortByField4 and merged by group without regard to case give
//    them: one entry per group, named as one of its lines writes it (lines of one group come in no
//    defined order), in the order of the groups.
struct Tables {
  std::vector<TableEntry> users, groups;
};

Tables tablesOf(const std::string& recordText, bool withSpeed) {
  Tallies users, groups;  // a user's line is the one that sorts first; a group's, its first
  forEachCountedLine(recordText, [&](std::string_view line) {
    const RecordFields record = fieldsOf(line, withSpeed);
    Tally& user = users.of(record.user, line);
    user.oneSpelling = user.oneSpelling && record.user == user.sums.name;
    addLine(user.sums, record);
    if (sortsBefore(line, user.line)) user.line = line;
    addLine(groups.of(record.group, line).sums, record);
  });

  // The lines of the names written in several ways, gathered in one more pass when there are any.
  std::unordered_map<std::string, std::vector<std::string>> spelledApart;  // by the name upper-cased
  if (users.anySpelledApart()) {
    forEachCountedLine(recordText, [&](std::string_view line) {
      const std::string_view user = fieldsOf(line, false).user;
      if (!users.at(user).oneSpelling) spelledApart[brenvik::upperCase(std::string(user))].emplace_back(line);
    });
  }

  Tables tables;
  std::vector<std::string> openings = users.lines();
  platform::quickSortNoCase(openings, 0, static_cast<int>(openings.size()) - 1);
  for (const std::string& opening : openings) {
    const RecordFields openingFields = fieldsOf(opening, withSpeed);
    const Tally& user = users.at(openingFields.user);
    if (user.oneSpelling) {
      tables.users.push_back(user.sums);
      tables.users.back().group = openingFields.group;
      continue;
    }
    std::vector<std::string>& sorted = spelledApart[brenvik::upperCase(std::string(openingFields.user))];
    platform::quickSortNoCase(sorted, 0, static_cast<int>(sorted.size()) - 1);
    for (TableEntry& entry : entriesBySpelling(sorted, withSpeed)) tables.users.push_back(std::move(entry));
  }

  std::vector<std::string> firstLines = groups.lines();
  platform::quickSortByField4(firstLines, 0, static_cast<int>(firstLines.size()) - 1);
  for (const std::string& line : firstLines) tables.groups.push_back(groups.at(platform::recordField4(line)).sums);
  return tables;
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
  Tables tables = tablesOf(recordText, raidenFTPd);

  // Users: sorted without regard to case, merged with regard to it, so Bob and bob race apart.
  state.users = std::move(tables.users);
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

  // Groups: one entry per group whatever its letter case.
  state.groups = std::move(tables.groups);
  rankByBytes(state.groups);

  rows.clear();
  BoxTotals groups = writeRows(state.groups, state, raidenFTPd, false, rows);
  state.messageBody += rows + kBoxSeparator + kCrLf + totalRow(groups) + kCrLf + kBoxBottomLine + kCrLf + kCrLf;
  setTotals(state, groups);
}

}  // namespace race
