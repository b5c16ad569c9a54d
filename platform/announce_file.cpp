#include "platform/announce_file.h"

#include "platform/locked_file.h"
#include "platform/text_helpers.h"

namespace platform {

bool appendAnnounceLines(const std::string& announceFile, const std::vector<std::string>& lines,
                         bool createWhenMissing) {
  if (lines.empty()) return true;
  std::string text;
  for (const auto& line : lines) text += withoutLineBreaks(line) + "\r\n";
  return appendLocked(announceFile, text, createWhenMissing);
}

}  // namespace platform
