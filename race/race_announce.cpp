#include "race/race_announce.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "race/archive_labels.h"
#include "race/race_engines.h"
#include "race/release_message.h"
#include "upload_check/announce.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace race {

namespace {

using brenvik::trimBlanks;

const std::string kB(1, brenvik::kBold);
const std::string kC(1, brenvik::kColour);

// Above this many bytes the bot is shown megabytes with two decimals, up to it kilobytes with one.
constexpr std::uint64_t kLargestKilobyteSize = 999999;

// Builds one line of a group. A value that cannot be built (a speed that is no number, a section the
// dispatch did not match) leaves out this line only; the rest of the group is still written.
void addLine(std::vector<std::string>& group, const std::function<std::string()>& build) {
  try {
    group.push_back(build());
  } catch (const std::exception&) {
  }
}

std::string oneDecimal(long double value) { return brenvik::normalizeDecimal(platform::format::fixed(value, 1)); }

long double readNumber(const std::string& text) {
  auto value = platform::format::parseNumber(text);
  if (!value) throw std::invalid_argument("not a number: " + text);
  return *value;
}

long double divide(long double dividend, long double divisor) {
  if (divisor == 0) throw std::domain_error("division by zero");
  return dividend / divisor;
}

std::string announceSize(std::uint64_t bytes) {
  if (bytes > kLargestKilobyteSize) {
    return brenvik::normalizeDecimal(platform::format::fixed(bytes / 1024.0L / 1024.0L, 2)) + kB + "MB";
  }
  return oneDecimal(bytes / 1024.0L) + kB + "KB";
}

std::string sectionTag(const brenvik::RunContext& context) {
  return "-" + kB + brenvik::matchedSection(context).sectionName + kB + "- ";
}

// FullName, the event word and the section tag; the release path follows after `gap`.
std::string lineHead(const brenvik::RunContext& context, const std::string& event, const std::string& gap) {
  return context.config.FullName + " .:" + event + ":. " + sectionTag(context) + gap + context.announcePath;
}

std::string expectedTotalText(const RaceState& state) { return trimBlanks(state.expectedTotalText); }

// Who leads, against whom, and with how many of the expected files.
std::string standing(const RaceState& state) {
  std::string runnerUp = brenvik::isBlank(state.runnerUpText) ? kB + "No One" + kB : state.runnerUpText;
  return trimBlanks(state.leaderText) + " against " + runnerUp + " with " + kB + std::to_string(state.leaderFiles) +
         kB + "F/" + kB + expectedTotalText(state) + kB + "F uploaded";
}

// True when this run's count reached `mark`: the count is there now, and was below it before the
// lines this run added. A run that added several (its own and lines a full disk had kept out) may
// pass a mark without meeting it; a run that added none meets only the count it found.
bool reached(const RaceState& state, int mark) {
  return state.filesTotal >= mark && state.filesTotal - std::max(state.linesAdded, 1) < mark;
}

// The whole number nearest to half the total, an exact half going to the even neighbour; 0 for a total
// of 1, which never has a halfway point: its first file completes the race.
int halfwayMark(const RaceState& state) {
  const int expectedTotal = state.expectedTotal;
  if (expectedTotal <= 1) return 0;
  int half = expectedTotal / 2;
  if (expectedTotal % 2 == 1 && half % 2 == 1) ++half;
  return half;
}

// One UserTop or GroupTop row; a users row shows the racer's group after his name.
std::string topRow(const brenvik::RunContext& context, const RaceState& state, const TableEntry& entry,
                   std::size_t number, bool showGroup) {
  std::string row = kC + "14 " + sectionTag(context) + " " + std::to_string(number) + ". " + kB +
                    trimBlanks(entry.name) + kB + (showGroup ? "/" + trimBlanks(entry.group) : std::string()) + " [" +
                    kB + announceSize(entry.bytes) + "/" + kB + std::to_string(entry.files) + kB + "F/" + kB +
                    oneDecimal(divide(entry.files * 100.0L, state.expectedTotal)) + kB + "%";
  if (context.config.raidenFTPd) row += "/" + kB + oneDecimal(divide(entry.speedSum, entry.files)) + kB + "KB/s";
  return row + "]" + kC + "1";
}

void addTopList(std::vector<std::string>& group, const brenvik::RunContext& context, const RaceState& state,
                const std::string& title, const std::vector<TableEntry>& table, bool showGroup) {
  addLine(group, [&] { return kC + "14 " + sectionTag(context) + " .:" + title + ":." + kC + "1"; });
  for (std::size_t index = 0; index < table.size(); ++index) {
    // A row without a name is left out; the rows after it keep their own numbers.
    if (table[index].name.empty()) continue;
    addLine(group, [&] { return topRow(context, state, table[index], index + 1, showGroup); });
  }
}

void writeComplete(const brenvik::RunContext& context, const RaceState& state) {
  std::vector<std::string> group;
  addLine(group, [&] {
    std::string line = lineHead(context, "COMPLETE", " ") + "  [" + kB + announceSize(state.bytesTotal) + "/" + kB +
                       std::to_string(state.filesTotal) + kB + "F";
    if (context.config.raidenFTPd) line += "/" + kB + trimBlanks(state.speedText) + kB + "KB/s";
    return line + "]  Race won by " + standing(state);
  });
  if (context.config.announceFullRace) {
    addTopList(group, context, state, "UserTop", state.users, true);
    addTopList(group, context, state, "GroupTop", state.groups, false);
  }
  brenvik::announceLines(context, group);
}

// The MP3 details as the bot is shown them; a detail the run did not find gets its "none" text.
std::string mp3Detail(const std::string& text, const char* missing) { return text.empty() ? missing : text; }

void writeUpdate(const brenvik::RunContext& context, const RaceState& state) {
  // Only the SFV engine reads MP3 details: of an .MP3 or .MPC upload (the extension as the server
  // passes it), or of the release's track that an upload of another file shows.
  bool mp3Form = !state.zipEngine && showsTrack(context, state);
  std::vector<std::string> group;
  addLine(group, [&] {
    std::string line = lineHead(context, "UPDATE", " ") + " [Expecting " + kB + expectedTotalText(state) + kB;
    if (mp3Form) {
      line += "x" + kB + announceSize(state.bytesTotal) + "/" + kB + mp3Detail(state.mp3Year, kNoYear) + kB + "/" +
              kB + mp3Detail(state.mp3Genre, kNoGenre) + kB + "/" + kB + mp3Detail(state.mp3BitRate, kUnknownBitRate) +
              kB + "kbps]";
    } else {
      line += "Fx" + kB + announceSize(state.bytesTotal) + "]";
    }
    line += "  Updated by " + kB + context.userName + kB + "/" + context.groupName;
    if (context.config.raidenFTPd) line += " at " + kB + oneDecimal(readNumber(context.uploadSpeed)) + kB + "KB/s";
    return line;
  });
  brenvik::announceLines(context, group);
}

// True the first time in a race that `line` ("UPDATE", "HALFWAY") is to be said. Runs of a race can
// meet one count more than once: a recheck or a repeated upload of a counted file counts the same
// files again, and a bad copy that took its file's line away lets the file count anew when it comes
// back good. The lines said are listed beside the upload record, which they share a life with (they
// go at the end of the race, or with the release), and the list is changed under its lock so that
// runs side by side never both say one. A list that cannot be written lets the line be said.
bool firstTimeSaid(const brenvik::RunContext& context, const std::string& line) {
  bool said = false;
  const auto listed = [&](const std::string& list) -> std::optional<std::string> {
    said = false;
    for (const std::string& entry : brenvik::recordLines(list)) said = said || entry == line;
    if (said) return std::nullopt;
    return list + line + "\r\n";
  };
  platform::rewriteRecordLocked(brenvik::announcedListPath(context), listed, true, platform::kRecordFileLimit,
                                platform::LeftCopies::kMarked);
  return !said;
}

void writeHalfway(const brenvik::RunContext& context, const RaceState& state) {
  std::vector<std::string> group;
  addLine(group, [&] { return lineHead(context, "HALFWAY", " ") + " Race leader is " + standing(state); });
  brenvik::announceLines(context, group);
}

}  // namespace

void writeNewRacerLine(const brenvik::RunContext& context, const RaceState& state) {
  const auto& config = context.config;
  if (!config.allowSiteBot || !config.announceNewRacer) return;
  const std::string& record = state.recordText;  // lower-cased already
  const std::string user = brenvik::lowerCase(context.userName);

  bool otherRacerFound = false;
  std::vector<std::string> otherNames;
  // Every name met so far: one met again lies inside itself, so it is not listed again, and the record's
  // thousands of lines of a few racers cost one look each.
  std::unordered_set<std::string_view> met;
  std::string_view lastName;  // the line before's: a racer's lines mostly follow one another
  std::string racers;
  const std::string_view text = record;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;  // blank
    const std::string_view name = brenvik::recordField(line, brenvik::kRecordUser);
    if (name == user) continue;
    otherRacerFound = true;
    if (name == lastName && !met.empty()) continue;
    lastName = name;
    if (!met.insert(name).second) continue;
    // A racer whose name lies inside an earlier racer's name is not listed again.
    bool listed = false;
    for (const auto& earlier : otherNames) listed = listed || earlier.find(name) != std::string::npos;
    if (listed) continue;
    otherNames.emplace_back(name);
    racers += kB + std::string(name) + kB + "/" + std::string(brenvik::recordField(line, brenvik::kRecordGroup)) + " ";
  }
  // The uploader's own line ends in "|" after his name: such a user has raced here before.
  if (!otherRacerFound || record.find(user + "|") != std::string::npos) return;

  std::vector<std::string> group;
  addLine(group, [&] {
    std::string line = lineHead(context, "NEW RACER", "") + " New challenger " + kB + context.userName + kB + "/" +
                       context.groupName + " is racing [" + trimBlanks(racers) + "]";
    if (config.raidenFTPd) line += " at " + kB + context.uploadSpeed + kB + "KB/s";
    return line;
  });
  brenvik::announceLines(context, group);
}

void writeRaceEndLines(const brenvik::RunContext& context, const RaceState& state) {
  if (!context.config.allowSiteBot) return;
  // Counted, not read back from the rounded percentage text.
  if (raceComplete(state)) {
    writeComplete(context, state);
    return;
  }
  // A run killed after its line went into the record and before it listed what its count reached
  // leaves that line unsaid, and no later run meets that count again: a run that finds the count past
  // a mark whose line the list lacks says it. The list is read only then, once; one not there yet is no
  // such mark (no run reached any), unless the run finished a killed check of the release (its race
  // is this run's to tell).
  std::optional<std::optional<std::string>> list;
  const auto due = [&](int mark, const std::string& line) {
    if (mark <= 0 || state.filesTotal < mark) return false;
    if (!reached(state, mark)) {
      if (!list) list = platform::fs::readPrefix(brenvik::announcedListPath(context), platform::kRecordFileLimit);
      if (!*list && !context.finishesKilledCheck) return false;
      const std::vector<std::string> said = brenvik::recordLines(list->value_or(""));
      if (std::find(said.begin(), said.end(), line) != said.end()) return false;
    }
    return firstTimeSaid(context, line);
  };
  if (state.expectedTotal > 1 && due(1, "UPDATE")) writeUpdate(context, state);
  if (context.config.announceHalfway && state.expectedTotal >= context.config.halfwayLimit &&
      due(halfwayMark(state), "HALFWAY")) {
    writeHalfway(context, state);
  }
}

}  // namespace race
