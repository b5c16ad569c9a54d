#include "release_commands/nuke_log.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "release_commands/nuke.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"
#include "site_frame/site_helpers.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace tolmar {

namespace {

constexpr int kDefaultLimit = 10;
constexpr int kLargestLimit = 100;
constexpr std::size_t kRecordFields = 7;
// The error number of a log that could not be written (a file access error).
constexpr int kLogWriteError = 75;
// The most bytes of a text field (a reason, a name) a record keeps: a record stays far within the
// line bound of the listing (fs::kStreamLineLimit), whatever reason was typed.
constexpr std::size_t kLoggedFieldLimit = 1024;
// Elapsed time since the record: two largest units, compact ("2d 5h").
constexpr int kAgeStyle = 4;

const std::string kSeparator = " |" + std::string(15, '-') + "+" + std::string(15, '-') + "+" + std::string(11, '-') +
                               "+" + std::string(29, '-') + "|\r\n";
const std::string kColumnRule = " |" + std::string(15, '-') + "|" + std::string(15, '-') + "|" + std::string(11, '-') +
                                "|" + std::string(29, '-') + "|\r\n";
const std::string kBoxBottom = " `" + std::string(73, '-') + "'\r\n";

// What differs between the two logs.
struct LogSide {
  const char* file;
  std::string boxHead;
  std::string limitRefusal, syntax, cleared, notCleared, empty;
  std::string footer;
  std::int16_t SiteConfig::*listLevel;
  bool SiteConfig::*allowed;
  std::int16_t SiteConfig::*clearLevel;
};

const LogSide& nukeSide() {
  static const LogSide side{
      kNukeLogFile,
      " .--<<<  N U K E S  >>>" + std::string(52, '-') + ".\r\n" +
          " | Nuker         / Nukee         / Amount MB / Reason                      |\r\n" + kColumnRule,
      " Syntax:  SITE NUKES <num> (num is limited to 100).",
      " Syntax:  SITE NUKES <num>",
      " Nukes logfile has been cleared.",
      " Nukes logfile could not be cleared.",
      " Nukes list is empty.\r\n",
      " |" + std::string(15, '-') + "+" + std::string(57, '-') + "|\r\n" + " | Read site rules to avoid being nuked :)" +
          std::string(33, ' ') + "|\r\n" + kBoxBottom,
      &SiteConfig::nukesUserLevel,
      &SiteConfig::nukesAllowed,
      &SiteConfig::nukesClearUserLevel};
  return side;
}

const LogSide& unnukeSide() {
  static const LogSide side{
      kUnnukeLogFile,
      " .--<<<  U N N U K E S  >>>" + std::string(48, '-') + ".\r\n" +
          " | UnNuker       / Old Nukee     / Amount MB / Comment                     |\r\n" + kColumnRule,
      " Syntax:  SITE UNNUKES <num> (num is limited to 100).",
      " Syntax:  SITE UNNUKES <num>",
      " UnNukes logfile has been cleared.",
      " UnNukes logfile could not be cleared.",
      " UnNukes list is empty.\r\n",
      kBoxBottom,
      &SiteConfig::unnukesUserLevel,
      &SiteConfig::unnukesAllowed,
      &SiteConfig::unnukesClearUserLevel};
  return side;
}

// A field of a TAB-separated record line: nothing inside it may end the field or the line, and it is
// cut to kLoggedFieldLimit, so that every record written stays a line the listing reads.
std::string logField(const std::string& text) {
  return platform::cutAtCharacterBoundary(platform::blankedChars(text, "\t\r\n"), kLoggedFieldLimit);
}

// True when `log` holds `line` (ended by CR LF) as one of its lines, ended by CR LF or LF or not at all.
bool holdsLine(const std::string& log, const std::string& line) {
  const std::string_view body = std::string_view(line).substr(0, line.size() - 2);
  for (std::size_t at = log.find(body); at != std::string::npos; at = log.find(body, at + 1)) {
    const std::string_view after = std::string_view(log).substr(at + body.size());
    if ((at == 0 || log[at - 1] == '\n') && (after.empty() || after.starts_with("\r\n") || after.starts_with('\n'))) {
      return true;
    }
  }
  return false;
}

bool appendRecordLine(SiteRun& run, const char* file, const std::string& line, bool unlessLogged) {
  bool logged = false;
  // Newest first; the rest of the log stays as it was.
  if (platform::rewriteRecordLocked(
          file,
          [&](const std::string& old) -> std::optional<std::string> {
            logged = unlessLogged && holdsLine(old, line);
            if (logged) return std::nullopt;
            return line + old;
          },
          true, platform::kRecordFileLimit, platform::LeftCopies::kSwept) ||
      logged) {
    return true;
  }
  // A log past its bound, no regular file, or a link that leads nowhere: the command goes on, but not
  // silently.
  run.showError(kLogWriteError, std::string(file) + " could not be written: the record was not kept.");
  return false;
}

// Empties the log to its one CR LF (through the administrator's link, the file it leads to). A regular
// file past the bound is not read to be cleared; a link that leads nowhere, or anything but a regular
// file, is refused.
bool clearLog(const char* file) {
  if (platform::rewriteRecordLocked(
          file, [](const std::string&) -> std::optional<std::string> { return "\r\n"; }, true, platform::kRecordFileLimit,
          platform::LeftCopies::kSwept)) {
    return true;
  }
  bool cleared = false;
  platform::withHeldRecordFile(file, [&](platform::HeldRecordFile& log) { cleared = log.replaceWith("\r\n"); });
  return cleared;
}

std::string formatList(SiteRun& run, const char* file, int limit) {
  if (limit < 1 || limit > kLargestLimit) limit = kDefaultLimit;
  // A missing log is made empty, as the listing always did.
  if (!platform::fs::exists(file)) platform::appendRecordLocked(file, "");
  const std::string now = platform::format::isoText(run.now());
  std::string text;
  int records = 0;
  // Only the newest records are shown, and they stand first: the log is read line by line up to the
  // last one shown, whatever its size.
  bool read = platform::fs::forEachLine(file, [&](const std::string& recordLine) {
    const std::string line = platform::trimBlanks(recordLine);
    if (line.empty()) return true;
    std::vector<std::string> fields = platform::splitText(line, "\t");
    if (fields.size() < kRecordFields) throw StepFailure(9, "Subscript out of range");
    std::string amount = fields[3] + "x" + megabytesText(platform::format::leadingNumber(fields[4]) / 1024.0L / 1024.0L);
    std::string age = formatElapsed(now, fields[0], kAgeStyle);
    if (records > 0) text += kSeparator;
    text += " | " + padRight(fields[1], 13) + " | " + padRight(fields[2], 13) + " | " + padRight(amount, 9) + " | " +
            padRight(fields[5], 27) + " |\r\n";
    text += " | Age: " + padRight(age, 8) + " | Dir: " + padRight(fields[6], 50) + " |\r\n";
    return ++records < limit;
  });
  if (!read) throw StepFailure(53, "File not found");
  return text;
}

void siteLog(SiteRun& run, const LogSide& side) {
  if (!commandGate(run, run.config.*side.listLevel, run.config.*side.allowed)) return;
  const std::vector<std::string>& words = run.context.commandWords;
  std::string list;
  auto listWith = [&](int limit) {
    run.step([&] { list = formatList(run, side.file, limit); });
  };
  if (words.size() < 2) {
    listWith(0);
  } else if (std::optional<long double> number = platform::format::parseNumber(words[1])) {
    if (*number > kLargestLimit) {
      run.reply(side.limitRefusal);
      return;
    }
    std::optional<std::int16_t> limit = roundedFactor(*number);
    if (limit) {
      listWith(*limit);
    } else {
      run.showError(6, "Overflow");
    }
  } else {
    if (platform::equalsNoCase(words[1], "CLEAR") && levelAdmits(run, run.config.*side.clearLevel)) {
      // Cleared under the lock: a record added meanwhile is not half-overwritten.
      run.reply(clearLog(side.file) ? side.cleared : side.notCleared);
    } else {
      run.reply(side.syntax);
    }
    return;
  }
  run.reply(list.empty() ? side.empty : side.boxHead + list + side.footer);
}

}  // namespace

bool appendNukeRecord(SiteRun& run, const NukeRecord& record) {
  return appendRecordLine(run, kNukeLogFile, nukeRecordLine(run, record), false);
}

std::string nukeRecordLine(SiteRun& run, const NukeRecord& record) {
  std::string line = platform::format::isoText(run.now());
  for (const std::string& field : {record.nuker, record.owner, std::to_string(record.factor),
                                   std::to_string(record.bytes), record.reason, record.folder}) {
    line += "\t" + logField(field);
  }
  return line + "\r\n";
}

bool appendNukeRecordLine(SiteRun& run, const std::string& line, bool unlessLogged) {
  return appendRecordLine(run, kNukeLogFile, line, unlessLogged);
}

bool appendUnnukeRecordLine(SiteRun& run, const std::string& line, bool unlessLogged) {
  return appendRecordLine(run, kUnnukeLogFile, line, unlessLogged);
}

std::optional<std::string> nukedReleaseName(const std::string& nukedName, const std::string& parent) {
  // The newest record stands first; the log is read line by line up to it, whatever its size.
  std::optional<std::string> release;
  platform::fs::forEachLine(kNukeLogFile, [&](const std::string& recordLine) {
    std::vector<std::string> fields = platform::splitText(platform::trimBlanks(recordLine), "\t");
    if (fields.size() < kRecordFields) return true;
    const std::string& name = fields[6];
    if (nukedNameIsCut(name) && nukedFolderNameApart(name) == nukedName) {
      release = name;
    } else if (nukedFolderName(name) == nukedName) {
      const bool elsewhere = nukedNameIsCut(name) && (platform::fs::entryExists(parent + name) ||
                                                      platform::fs::entryExists(parent + nukedFolderNameApart(name)));
      if (!elsewhere) release = name;
    }
    return !release;
  });
  return release;
}

std::string formatNukeList(SiteRun& run, int limit) { return formatList(run, kNukeLogFile, limit); }

std::string formatUnnukeList(SiteRun& run, int limit) { return formatList(run, kUnnukeLogFile, limit); }

void siteNukes(SiteRun& run) { siteLog(run, nukeSide()); }

void siteUnnukes(SiteRun& run) { siteLog(run, unnukeSide()); }

}  // namespace tolmar
