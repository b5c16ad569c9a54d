#include "upload_check/unrecorded_lines.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/message_sink.h"
#include "platform/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace brenvik {

namespace {

namespace fs = platform::fs;
using platform::MarkedLine;
using platform::UploadIdentity;

// The uploads of several names of the release (each under its name, else waiting for its SFV), from
// one look at the server's record for all of them: a mark may hold thousands.
std::vector<std::optional<UploadIdentity>> uploadsOf(const RunContext& context, const std::vector<std::string>& names) {
  std::vector<std::string> entries;
  for (const std::string& name : names) {
    entries.push_back(fs::fileExists(context.dirPath + name) ? name : name + platform::kWaitingSuffix);
  }
  return uploadsAt(context, entries);
}

// True when the marked line was kept for `upload`. A line an older version kept names no upload: it
// counts only for the user it names (whose file the server's record gives him) and its size.
bool keptFor(const MarkedLine& marked, const UploadIdentity& upload) {
  if (marked.upload) return *marked.upload == upload;
  return isLineOfUpload(recordFields(marked.line), upload);
}

// The lines of a mark that are no lines of the record: dropped, and said once per run.
struct StrayLines {
  int count = 0;
  std::string firstName;

  void note(const std::string& name) {
    if (count++ == 0) firstName = name;
  }
  void tell(const RunContext& context, const std::string& markPath) const {
    if (count == 0 || !context.services.messages) return;
    context.services.messages->show("Brenvik: " + markPath + " held " + std::to_string(count) +
                                    " line(s) that are no upload record lines; dropped" +
                                    (firstName.empty() ? "" : " (the first for " + firstName + ")"));
  }
};

// One line of the mark as read, with its text as it stands.
struct KeptLine {
  MarkedLine marked;
  std::string text;
};

// True when `fields` are a line the release's record holds for the file `name` (addMarkedLines).
bool wellFormedRecordLine(const RunContext& context, const std::vector<std::string>& fields, const std::string& name) {
  const std::size_t count = fields.size();
  bool countFits = false;
  if (!context.config.raidenFTPd) {
    countFits = count == 4;
  } else if (context.sectionKind.empty()) {
    countFits = count == 5;  // RIP: up to the speed
  } else {
    countFits = count == 6 || count == 7;
  }
  return countFits && fields[kRecordFile] == recordFieldText(name) && !fields[kRecordUser].empty() &&
         !fields[kRecordGroup].empty();
}

}  // namespace

std::vector<std::optional<UploadIdentity>> uploadsAt(const RunContext& context, const std::vector<std::string>& entries) {
  std::vector<std::optional<UploadIdentity>> uploads(entries.size());
  std::vector<std::string> present;
  std::vector<std::size_t> presentAt;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (auto size = fs::fileSize(context.dirPath + entries[index])) {
      uploads[index] = UploadIdentity{"", *size};
      present.push_back(entries[index]);
      presentAt.push_back(index);
    }
  }
  if (platform::ServerControl* server = context.services.serverControl; server && !present.empty()) {
    const auto owners = server->ownersOfEntries(context.dirPath, present);
    for (std::size_t at = 0; at < present.size() && at < owners.size(); ++at) {
      uploads[presentAt[at]]->owner = owners[at].first;
    }
  }
  return uploads;
}

std::optional<UploadIdentity> uploadAt(const RunContext& context, const std::string& entry) {
  return uploadsAt(context, {entry}).front();
}

bool markUnrecorded(RunContext& context, const std::string& line) {
  // A file gone already counts no more: nothing is kept of it.
  std::optional<UploadIdentity> upload = uploadsOf(context, {context.uploadName}).front();
  if (!upload) return false;
  std::optional<std::string> text = platform::markedLineText({context.uploadName, upload, line});
  if (!text) return false;
  return platform::appendRecordWithin(unrecordedMarkPath(context), *text + "\r\n", true, kUnrecordedMarkLimit) ==
         platform::RecordAppend::kAppended;
}

int addMarkedLines(RunContext& context) {
  int added = 0;
  const std::string markPath = unrecordedMarkPath(context);
  platform::withHeldRecordFile(markPath, [&](platform::HeldRecordFile& mark) {
    std::vector<KeptLine> kept;
    StrayLines stray;
    const bool read = mark.forEachLine([&](const std::string& text) {
      std::string bare = stripNewlines(text);
      if (bare.empty()) return true;
      std::optional<MarkedLine> marked = platform::parseMarkedLine(bare);
      if (marked && wellFormedRecordLine(context, recordFields(marked->line), marked->name)) {
        kept.push_back({std::move(*marked), std::move(bare)});
      } else {
        stray.note(marked ? marked->name : "");
      }
      return true;
    });
    if (!read) return;
    stray.tell(context, markPath);
    // A file deleted or found bad since counts no more, nor one another upload of its name replaced.
    std::vector<std::string> markedNames;
    for (const KeptLine& line : kept) markedNames.push_back(line.marked.name);
    const std::vector<std::optional<UploadIdentity>> uploads = uploadsOf(context, markedNames);
    std::vector<KeptLine> current;
    for (std::size_t index = 0; index < kept.size(); ++index) {
      if (uploads[index] && keptFor(kept[index].marked, *uploads[index])) current.push_back(std::move(kept[index]));
    }
    const bool dropped = current.size() < kept.size() || stray.count > 0;

    const std::string recordPath = uploadRecordPath(context);
    // The lines begin the record: a new race of this name, as when its first upload's line begins it.
    if (!current.empty() && !fs::entryExists(recordPath)) fs::removeFile(announcedListPath(context));
    std::vector<std::string> names;
    bool full = false, unchanged = false;
    const auto addLines = [&](const std::string& old) -> std::optional<std::string> {
      added = 0;
      names.clear();
      unchanged = false;
      // The record's names, read once: a line the record holds already (its file checked again
      // meanwhile, or marked twice) stays single.
      std::unordered_set<std::string> recorded;
      for (const std::string& line : recordLines(old)) {
        std::vector<std::string> fields = recordFields(line);
        if (fields.size() > kRecordFile) recorded.insert(upperCase(fields[kRecordFile]));
      }
      std::string text = old;
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      for (const KeptLine& entry : current) {
        if (!recorded.insert(upperCase(recordFieldText(entry.marked.name))).second) continue;
        text += entry.marked.line + "\r\n";
        names.push_back(entry.marked.name);
        ++added;
      }
      unchanged = added == 0;
      full = text.size() > kUploadRecordLimit;
      if (full || unchanged) return std::nullopt;
      return text;
    };
    const bool written = current.empty() || platform::rewriteRecordLocked(recordPath, addLines, true, kUploadRecordLimit);
    if (written || unchanged) {
      mark.remove();
      return;
    }
    const std::string reason = std::strerror(full ? EFBIG : errno);
    added = 0;
    if (names.empty()) {
      for (const KeptLine& entry : current) names.push_back(entry.marked.name);
    }
    // What was dropped stays dropped; the rest waits for room.
    if (dropped) {
      std::string left;
      for (const KeptLine& entry : current) left += entry.text + "\r\n";
      mark.replaceWith(left);
    }
    logError(context, "addMarkedLines", fileAccessFailure(reason));
    tellUnwritten(context, "the upload record " + recordPath, reason, joinText(names, ", ") + " not counted yet");
  });
  return added;
}

std::vector<std::vector<std::string>> takeMarkedLines(RunContext& context, const std::string& name,
                                                      const std::optional<UploadIdentity>& upload) {
  std::vector<std::vector<std::string>> taken;
  StrayLines stray;
  const std::string markPath = unrecordedMarkPath(context);
  platform::rewriteRecordLocked(
      markPath,
      [&](const std::string& old) -> std::optional<std::string> {
        taken.clear();
        stray = {};
        std::string kept;
        bool named = false;
        for (const std::string& text : recordLines(old)) {
          std::optional<MarkedLine> marked = platform::parseMarkedLine(text);
          if (!marked || !equalsNoCase(marked->name, name)) {
            kept += text + "\r\n";
            continue;
          }
          // Every line of the name goes: the file is bad now, whichever upload a line was kept for.
          named = true;
          std::vector<std::string> fields = recordFields(marked->line);
          if (!wellFormedRecordLine(context, fields, marked->name)) {
            stray.note(marked->name);
          } else if (upload && keptFor(*marked, *upload)) {
            taken.push_back(std::move(fields));
          }
        }
        if (!named) return std::nullopt;
        return kept;
      },
      false, kUnrecordedMarkLimit);
  stray.tell(context, markPath);
  return taken;
}

}  // namespace brenvik
