/*
 * Builds the text of the bot's announce lines: bold wraps text in IRC bold codes, withLastPartBold
 * joins path parts, and appendAnnounceLines strips each line's breaks and hands them all to one
 * locked append.
 */
#include "platform/announce_file.h"

#include "platform/locked_file.h"
#include "platform/text_helpers.h"

namespace platform {

std::string bold(const std::string& text) { return kBold + text + kBold; }

std::string withLastPartBold(const std::vector<std::string>& parts) {
  std::string shown;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // Every part but the last gets a "/" after it: {"a","b"} gives "a/" followed by a bold "b",
    // and an empty list gives "".
    shown += index + 1 < parts.size() ? parts[index] + "/" : bold(parts[index]);
  }
  return shown;
}

bool appendAnnounceLines(const std::string& announceFile, const std::vector<std::string>& lines,
                         bool createWhenMissing) {
  if (lines.empty()) return true;
  std::string text;
  for (const auto& line : lines) text += withoutLineBreaks(line) + "\r\n";
  return appendLocked(announceFile, text, createWhenMissing);
}

}  // namespace platform
