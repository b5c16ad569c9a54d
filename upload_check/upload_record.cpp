/*
 * Reads, tests, writes and rewrites the release's upload record, whose lines are "|"-separated
 * fields: user, file, size, group, then with RaidenFTPD the speed, an optional ratio and, only
 * after a ratio, the server's CRC. Readers go through forEachRecordLine, which drops blank lines
 * and line-end CRs, and compare file names without regard to letter case after "|" becomes "_".
 * addUploadRecord appends a check's line, or swaps it in through removeRecordLines when the record
 * already names the file for another upload. A line the record cannot take goes to
 * reportNotRecorded, which leaves an empty record and hands the line to markUnrecorded for a later
 * check.
 */
#include "upload_check/upload_record.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/reserved_names.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"
#include "upload_check/unrecorded_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>

namespace brenvik {

// One byte past the bound is read so that a record longer than kUploadRecordLimit can be told
// apart from one exactly at it.
std::optional<std::string> readUploadRecord(const std::string& path) {
  std::optional<std::string> text = platform::fs::readPrefix(path, kUploadRecordLimit + 1);
  if (text && text->size() > kUploadRecordLimit) {
    text->resize(kUploadRecordLimit);
    // An oversized record is cut at the bound, then back to its last whole line; with a limit of
    // 10 and "ab|c\r\nxyz|…", only "ab|c\r\n" is left.
    text->resize(text->rfind('\n') + 1);  // npos + 1 is 0: no whole line at all
  }
  return text;
}

// A "|" in a value would split its field, so it is written as "_": "a|b.rar" is recorded as
// "a_b.rar".
std::string recordFieldText(const std::string& value) { return replaceAll(value, "|", "_"); }

bool namesFile(const std::vector<std::string>& fields, const std::string& fileName) {
  return fields.size() > kRecordFile && equalsNoCase(fields[kRecordFile], recordFieldText(fileName));
}

// Views handed to `take` are valid only during that call; a line that still holds a CR points into
// `stripped`, which the next such line overwrites.
void forEachRecordLine(std::string_view text, const std::function<void(std::string_view)>& take) {
  std::string stripped;
  // The `<=` lets the text after the last '\n' be a line too; text ending in '\n' gives one empty
  // piece, which is skipped, and empty text gives no line.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;  // blank (or empty)
    if (line.ends_with('\r')) line.remove_suffix(1);  // the CR of a CR LF end
    if (line.find('\r') != std::string_view::npos) {
      stripped = platform::withoutLineBreaks(line);
      line = stripped;
    }
    if (!line.empty()) take(line);
  }
}

std::vector<std::string> recordLines(const std::string& text) {
  std::vector<std::string> lines;
  // The reserve counts one line per '\n' plus a last unterminated one; blank lines only make it
  // larger than needed.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  forEachRecordLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> recordFields(const std::string& line) { return splitText(line, "|"); }

// Gives the field at `index` counted from 0, or an empty view when the line has fewer fields; the
// last field runs to the end of the line, since substr clamps the length.
std::string_view recordField(std::string_view line, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t field = 0; field < index; ++field) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return {};
    start = bar + 1;
  }
  return line.substr(start, line.find('|', start) - start);
}

bool recordNamesFile(const std::string& text, const std::string& fileName) {
  const std::string wanted = recordFieldText(fileName);
  bool named = false;
  forEachRecordLine(text, [&](std::string_view line) {
    if (named || line.find('|') == std::string_view::npos) return;
    const std::string_view field = recordField(line, kRecordFile);
    // Equal sizes plus a case-blind prefix test amount to equality without regard to letter case,
    // without building fields for every line.
    named = field.size() == wanted.size() && platform::startsWithNoCase(field, wanted);  // equal, letter case aside
  });
  return named;
}

// The line must reach the group field; an empty owner, as uploadsAt leaves where the server keeps
// none, matches any user, so then only the size decides.
bool isLineOfUpload(const std::vector<std::string>& fields, const records::UploadIdentity& upload) {
  return fields.size() > kRecordGroup && fields[kRecordSize] == std::to_string(upload.size) &&
         (upload.owner.empty() || fields[kRecordUser] == upload.owner);
}

bool recordHoldsUpload(const std::string& text, const std::string& fileName, const std::string& user,
                       std::uint64_t size) {
  for (const std::string& line : recordLines(text)) {
    const std::vector<std::string> fields = recordFields(line);
    if (namesFile(fields, fileName) && isLineOfUpload(fields, {user, size})) return true;
  }
  return false;
}

// Gives 4 fields without RaidenFTPD, else 5, 6 with a ratio, or 7 with a ratio and a server CRC;
// these are the counts wellFormedRecordLine accepts.
std::string recordLineOf(const RecordEntry& entry, bool raidenFTPd) {
  std::string line = recordFieldText(entry.user) + "|" + recordFieldText(entry.file) + "|" + std::to_string(entry.size) + "|" +
                     recordFieldText(entry.group);
  if (raidenFTPd) {
    line += "|" + recordFieldText(entry.speed);
    if (entry.ratio) line += "|" + recordFieldText(*entry.ratio);
    if (entry.ratio && entry.serverCrc) line += "|" + recordFieldText(*entry.serverCrc);
  }
  return line;
}

std::string uploadRecordLine(const RunContext& context, std::uint64_t size) {
  RecordEntry entry{context.userName, context.uploadName, size, context.groupName, context.uploadSpeed, context.ratioText,
                    std::nullopt};
  if (context.hasServerCrc) entry.serverCrc = context.serverCrc;
  return recordLineOf(entry, context.config.raidenFTPd);
}

void reportNotRecorded(RunContext& context, const std::string& reason, const std::string& line) {
  // The race has begun even without this line: an empty record (which takes no room to speak of)
  // says so, so that a SITE RECHECK once space is back checks the file instead of refusing the
  // release as complete.
  platform::appendLocked(uploadRecordPath(context), "", true, std::chrono::milliseconds{0});
  // The line is kept in the mark only while the upload is still on disk; the stderr message says
  // whether a later check will count it.
  const bool marked = markUnrecorded(context, line);
  tellUnwritten(context, "the upload record " + uploadRecordPath(context), reason,
                context.uploadName + " is not counted yet" + (marked ? "; the release's next check counts it" : ""));
  if (context.config.raidenFTPd) writeReply(context, kNotRecordedReply);
}

void addUploadRecord(RunContext& context, WaitingUpload waiting) {
  // The extension is lowercased and searched for anywhere in the noCRC text; a hit means such
  // files get no record line.
  if (context.config.noCRC.find(lowerCase(context.fileExt)) != std::string::npos) return;
  // The size is that of the waiting "-not_tested" file; when it is gone the size is 0.
  std::uint64_t size = platform::fs::fileSize(context.filePath + records::kWaitingSuffix).value_or(0);
  // The waiting upload's line is a file of the release's: the flat name is taken before it is read.
  claimReleaseFiles(context);
  std::string path = uploadRecordPath(context);
  // Only where the record names the file already are its lines looked at one by one.
  bool replacing = false;
  if (auto text = readUploadRecord(path); text && recordNamesFile(*text, context.uploadName)) {
    // An earlier waiting upload, or a line already matching this user and size, leaves the record
    // untouched; only another upload's line of the same name gets replaced.
    if (waiting == WaitingUpload::kEarlier || recordHoldsUpload(*text, context.uploadName, context.userName, size)) return;
    replacing = true;
  }
  // One locked append or rewrite, waiting its bounded time for another run's hold; a line that still
  // cannot be written is recorded once.
  stopWhenReleaseGone(context);
  const std::string line = stripNewlines(uploadRecordLine(context, size));
  platform::RecordAppend appended = platform::RecordAppend::kAppended;
  if (!replacing) {
    appended = platform::appendRecordWithin(path, line + "\r\n", true, kUploadRecordLimit, platform::kLockWaitLimit,
                                            platform::LeftCopies::kMarked);
  } else if (!removeRecordLines(path, context.uploadName, line)) {
    // The 2 counts the CR LF; a rewrite failure that the new line would push past the bound is
    // reported as full (EFBIG), any other as the errno of the failure.
    const bool full = platform::fs::fileSize(path).value_or(0) + line.size() + 2 > kUploadRecordLimit;
    appended = full ? platform::RecordAppend::kFull : platform::RecordAppend::kFailed;
  }
  if (appended != platform::RecordAppend::kAppended) {
    const std::string reason = std::strerror(appended == platform::RecordAppend::kFull ? EFBIG : errno);
    logError(context, "addUploadRecord", fileAccessFailure(reason));
    reportNotRecorded(context, reason, line);
  }
  // Deleted between the test and the line: the line goes again with the record.
  stopWhenReleaseGone(context);
}

namespace {

// Rewrites the record without the lines `goes` picks (and without blank lines), a `replacement` line at
// the end; gives the fields of the lines taken out.
std::optional<std::vector<std::vector<std::string>>> removeRecordLinesWhere(
    const std::string& recordPath, const std::function<bool(const std::vector<std::string>&)>& goes,
    const std::string& replacement) {
  std::vector<std::vector<std::string>> removed;
  bool rewritten = platform::rewriteRecordLocked(
      recordPath,
      [&](const std::string& old) -> std::optional<std::string> {
        // Cleared at the start of each pass so that `removed` holds only the lines of the text the
        // last pass rewrote.
        removed.clear();
        std::string kept;
        for (const std::string& line : recordLines(old)) {
          std::vector<std::string> fields = recordFields(line);
          if (goes(fields)) {
            removed.push_back(std::move(fields));
          } else {
            kept += line + "\r\n";
          }
        }
        // The replacement goes last, after every line of the file is gone, so the record names the
        // file once.
        if (!replacement.empty()) kept += replacement + "\r\n";
        return kept;
      },
      false, kUploadRecordLimit, platform::LeftCopies::kMarked);
  // A failed rewrite gives nothing, which tells callers apart from a rewrite that removed no lines
  // (an empty list).
  if (!rewritten) return std::nullopt;
  return removed;
}

}  // namespace

// Every line naming the file goes, whichever upload it was for, and `replacement`, if not empty,
// takes their place.
std::optional<std::vector<std::vector<std::string>>> removeRecordLines(const std::string& recordPath,
                                                                       const std::string& fileName,
                                                                       const std::string& replacement) {
  return removeRecordLinesWhere(
      recordPath, [&](const std::vector<std::string>& fields) { return namesFile(fields, fileName); }, replacement);
}

// Only lines equal to `own` field by field go, so a line of the same name for another upload
// stays.
std::optional<std::vector<std::vector<std::string>>> removeOwnRecordLine(const std::string& recordPath,
                                                                         const std::string& fileName,
                                                                         const std::vector<std::string>& own) {
  return removeRecordLinesWhere(
      recordPath, [&](const std::vector<std::string>& fields) { return namesFile(fields, fileName) && fields == own; },
      "");
}

}  // namespace brenvik
