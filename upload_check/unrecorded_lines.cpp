#include "upload_check/unrecorded_lines.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/message_sink.h"
#include "records/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace brenvik {

namespace {

namespace fs = platform::fs;
using records::MarkedLine;
using records::UploadIdentity;

// The uploads of several names of the release (each under its name, else waiting for its SFV), from
// one look at the server's record for all of them: a mark may hold thousands.
std::vector<std::optional<UploadIdentity>> uploadsOf(const RunContext& context, const std::vector<std::string>& names) {
  std::vector<std::string> entries;
  for (const std::string& name : names) {
    entries.push_back(fs::fileExists(context.dirPath + name) ? name : name + records::kWaitingSuffix);
  }
  return uploadsAt(context, entries);
}

// True when the marked line was kept for `upload` (or, a bad line, is its line). A line an earlier
// version kept tells no file: it counts for its owner and size, and a line of the oldest form for the
// user it names (whose file the server's record gives him) and its size.
bool keptFor(const MarkedLine& marked, const UploadIdentity& upload) {
  if (!marked.upload) return isLineOfUpload(recordFields(marked.line), upload);
  const UploadIdentity& kept = *marked.upload;
  return kept.owner == upload.owner && kept.size == upload.size && (!kept.file || kept.file == upload.file);
}

// True while the bad line's upload still waits as "-not_tested": its credits are not taken yet.
bool stillWaiting(const RunContext& context, const MarkedLine& bad) {
  return bad.upload && bad.upload->file &&
         fs::fileStamp(context.dirPath + bad.name + records::kWaitingSuffix) == bad.upload->file;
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
    if (auto file = fs::fileStamp(context.dirPath + entries[index])) {
      uploads[index] = UploadIdentity{"", file->size, file};
      present.push_back(entries[index]);
      presentAt.push_back(index);
    }
  }
  if (records::ServerControl* server = context.services.serverControl; server && !present.empty()) {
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
  std::optional<std::string> text = records::markedLineText({context.uploadName, upload, line});
  if (!text) return false;
  return platform::appendRecordWithin(unrecordedMarkPath(context), *text + "\r\n", true, kUnrecordedMarkLimit,
                                      platform::kLockWaitLimit, platform::LeftCopies::kMarked) ==
         platform::RecordAppend::kAppended;
}

int addMarkedLines(RunContext& context) {
  int added = 0;
  const std::string markPath = unrecordedMarkPath(context);
  platform::withHeldRecordFile(markPath, [&](platform::HeldRecordFile& mark) {
    std::vector<KeptLine> kept, bad;
    StrayLines stray;
    const bool read = mark.forEachLine([&](const std::string& text) {
      std::string bare = stripNewlines(text);
      if (bare.empty()) return true;
      std::optional<MarkedLine> marked = records::parseMarkedLine(bare);
      if (marked && wellFormedRecordLine(context, recordFields(marked->line), marked->name)) {
        (marked->bad ? bad : kept).push_back({std::move(*marked), std::move(bare)});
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
    const auto foundBad = [&](const KeptLine& line, const UploadIdentity& upload) {
      return std::any_of(bad.begin(), bad.end(), [&](const KeptLine& badLine) {
        return equalsNoCase(badLine.marked.name, line.marked.name) && keptFor(badLine.marked, upload);
      });
    };
    std::vector<KeptLine> current;
    for (std::size_t index = 0; index < kept.size(); ++index) {
      if (uploads[index] && keptFor(kept[index].marked, *uploads[index]) && !foundBad(kept[index], *uploads[index])) {
        current.push_back(std::move(kept[index]));
      }
    }
    // A bad line stays while its file waits: the SFV's next check takes its credits with the move.
    std::string waiting;
    std::size_t stillBad = 0;
    for (const KeptLine& line : bad) {
      if (!stillWaiting(context, line.marked)) continue;
      waiting += line.text + "\r\n";
      ++stillBad;
    }
    // A mark of such lines alone is left as it is until one can go.
    const bool onlyWaiting = kept.empty() && stray.count == 0 && stillBad == bad.size();
    const bool dropped = current.size() < kept.size() || stray.count > 0;

    const std::string recordPath = uploadRecordPath(context);
    // The lines begin the record: a new race of this name, as when its first upload's line begins it.
    if (!current.empty() && !fs::entryExists(recordPath)) fs::removeFile(announcedListPath(context));
    std::vector<std::string> names;
    bool full = false, unchanged = false;
    // A bad line stands for its waiting file only while no file stands under its name: the record's line
    // of that name is then that file's (sent again since), however like the bad one it reads.
    std::vector<std::vector<std::string>> badFields;
    for (const KeptLine& line : bad) {
      if (!fs::fileExists(context.dirPath + line.marked.name)) badFields.push_back(recordFields(line.marked.line));
    }
    const auto changeLines = [&](const std::string& old) -> std::optional<std::string> {
      added = 0;
      names.clear();
      // The bad lines go, each as it stands; the record's names are read once: a line the record holds
      // already (its file checked again meanwhile, or marked twice) stays single. Without bad lines the
      // record's own text stays as it is.
      std::unordered_set<std::string> recorded;
      std::string text;
      bool removed = false;
      forEachRecordLine(old, [&](std::string_view line) {
        std::vector<std::string> fields = recordFields(std::string(line));
        if (std::find(badFields.begin(), badFields.end(), fields) != badFields.end()) {
          removed = true;
          return;
        }
        if (fields.size() > kRecordFile) recorded.insert(upperCase(fields[kRecordFile]));
        if (!badFields.empty()) text.append(line).append("\r\n");
      });
      if (badFields.empty()) {
        text = old;
        if (!text.empty() && text.back() != '\n') text += "\r\n";
      }
      for (const KeptLine& entry : current) {
        if (!recorded.insert(upperCase(recordFieldText(entry.marked.name))).second) continue;
        text += entry.marked.line + "\r\n";
        names.push_back(entry.marked.name);
        ++added;
      }
      unchanged = added == 0 && !removed;
      full = text.size() > kUploadRecordLimit;
      if (full || unchanged) return std::nullopt;
      return text;
    };
    // Bad lines alone change a record only where there is one.
    const bool rewriteWanted = !current.empty() || (!badFields.empty() && fs::entryExists(recordPath));
    const bool written = !rewriteWanted ||
                         platform::rewriteRecordLocked(recordPath, changeLines, !current.empty(), kUploadRecordLimit,
                                                       platform::LeftCopies::kMarked);
    if (written || unchanged || (current.empty() && !fs::entryExists(recordPath))) {
      if (waiting.empty()) {
        mark.remove();
      } else if (!onlyWaiting) {
        mark.replaceWith(waiting);
      }
      return;
    }
    const std::string reason = std::strerror(full ? EFBIG : errno);
    added = 0;
    if (names.empty()) {
      for (const KeptLine& entry : current) names.push_back(entry.marked.name);
    }
    // What was dropped stays dropped; the rest waits for room, the bad lines with it (they are not out
    // of the record yet).
    if (dropped) {
      std::string left;
      for (const KeptLine& entry : bad) left += entry.text + "\r\n";
      for (const KeptLine& entry : current) left += entry.text + "\r\n";
      mark.replaceWith(left);
    }
    logError(context, "addMarkedLines", fileAccessFailure(reason));
    if (!names.empty()) {
      tellUnwritten(context, "the upload record " + recordPath, reason, joinText(names, ", ") + " not counted yet");
    }
  }, platform::LeftCopies::kMarked);
  return added;
}

bool markBadLine(RunContext& context, const std::string& name, const UploadIdentity& upload,
                 const std::vector<std::string>& fields) {
  std::optional<std::string> text = records::markedLineText({name, upload, joinText(fields, "|"), true});
  if (!text) return false;
  return platform::appendRecordWithin(unrecordedMarkPath(context), *text + "\r\n", true, kUnrecordedMarkLimit,
                                      platform::kLockWaitLimit, platform::LeftCopies::kMarked) ==
         platform::RecordAppend::kAppended;
}

std::optional<std::vector<std::string>> markedLineOf(const RunContext& context, const std::string& name,
                                                     const UploadIdentity& upload) {
  // Only ever read where a bad upload has no line in the record: nothing, or one small mark.
  const std::optional<std::string> text = fs::readPrefix(unrecordedMarkPath(context), kUnrecordedMarkLimit);
  if (!text) return std::nullopt;
  std::optional<std::vector<std::string>> found;
  forEachRecordLine(*text, [&](std::string_view line) {
    if (found) return;
    std::optional<MarkedLine> marked = records::parseMarkedLine(std::string(line));
    if (!marked || !equalsNoCase(marked->name, name) || !keptFor(*marked, upload)) return;
    std::vector<std::string> fields = recordFields(marked->line);
    if (wellFormedRecordLine(context, fields, marked->name)) found = std::move(fields);
  });
  return found;
}

std::vector<std::vector<std::string>> takeMarkedLines(RunContext& context, const std::string& name,
                                                      const std::optional<UploadIdentity>& upload, bool outOfRecord) {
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
          std::optional<MarkedLine> marked = records::parseMarkedLine(text);
          if (!marked || !equalsNoCase(marked->name, name) || (marked->bad && !outOfRecord)) {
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
      false, kUnrecordedMarkLimit, platform::LeftCopies::kMarked);
  stray.tell(context, markPath);
  return taken;
}

}  // namespace brenvik
