#include "upload_check/unrecorded_lines.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace brenvik {

namespace {

namespace fs = platform::fs;

constexpr char kNameEnd = '/';

// One line of the mark: the upload's name and its record line.
struct MarkedLine {
  std::string name, line;
};

bool stillInRelease(const RunContext& context, const std::string& name) {
  const std::string path = context.dirPath + name;
  return fs::fileExists(path) || fs::fileExists(path + "-not_tested");
}

}  // namespace

bool markUnrecorded(RunContext& context, const std::string& line) {
  const std::string name = stripNewlines(context.uploadName);
  if (name.empty() || name.find(kNameEnd) != std::string::npos) return false;
  return platform::appendRecordWithin(unrecordedMarkPath(context), name + kNameEnd + stripNewlines(line) + "\r\n", true,
                                      kUnrecordedMarkLimit) == platform::RecordAppend::kAppended;
}

int addMarkedLines(RunContext& context) {
  int added = 0;
  platform::withHeldRecordFile(unrecordedMarkPath(context), [&](platform::HeldRecordFile& mark) {
    std::vector<MarkedLine> marked;
    const bool read = mark.forEachLine([&](const std::string& text) {
      const std::string bare = stripNewlines(text);
      const std::size_t end = bare.find(kNameEnd);
      if (end != std::string::npos && end > 0) marked.push_back({bare.substr(0, end), bare.substr(end + 1)});
      return true;
    });
    if (!read) return;
    const std::string recordPath = uploadRecordPath(context);
    // The lines begin the record: a new race of this name, as when its first upload's line begins it.
    if (!marked.empty() && !fs::entryExists(recordPath)) fs::removeFile(announcedListPath(context));
    std::vector<std::string> names;
    bool full = false, unchanged = false;
    const auto addLines = [&](const std::string& old) -> std::optional<std::string> {
      added = 0;
      names.clear();
      unchanged = false;
      std::string text = old;
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      for (const MarkedLine& entry : marked) {
        // A line the record holds already (its file checked again meanwhile, or marked twice) stays
        // single; a file deleted or found bad since counts no more.
        if (recordNamesFile(text, entry.name) || !stillInRelease(context, entry.name)) continue;
        text += entry.line + "\r\n";
        names.push_back(entry.name);
        ++added;
      }
      unchanged = added == 0;
      full = text.size() > kUploadRecordLimit;
      if (full || unchanged) return std::nullopt;
      return text;
    };
    const bool written = marked.empty() || platform::rewriteRecordLocked(recordPath, addLines, true, kUploadRecordLimit);
    if (written || unchanged) {
      mark.remove();
      return;
    }
    const std::string reason = std::strerror(full ? EFBIG : errno);
    added = 0;
    if (names.empty()) {
      for (const MarkedLine& entry : marked) names.push_back(entry.name);
    }
    logError(context, "addMarkedLines", fileAccessFailure(reason));
    tellUnwritten(context, "the upload record " + recordPath, reason, joinText(names, ", ") + " not counted yet");
  });
  return added;
}

std::vector<std::vector<std::string>> takeMarkedLines(RunContext& context, const std::string& name) {
  std::vector<std::vector<std::string>> taken;
  platform::rewriteRecordLocked(
      unrecordedMarkPath(context),
      [&](const std::string& old) -> std::optional<std::string> {
        taken.clear();
        std::string kept;
        for (const std::string& text : recordLines(old)) {
          const std::size_t end = text.find(kNameEnd);
          std::vector<std::string> fields = recordFields(end == std::string::npos ? text : text.substr(end + 1));
          if (end != std::string::npos && namesFile(fields, name)) {
            taken.push_back(std::move(fields));
          } else {
            kept += text + "\r\n";
          }
        }
        if (taken.empty()) return std::nullopt;
        return kept;
      },
      false, kUnrecordedMarkLimit);
  return taken;
}

}  // namespace brenvik
