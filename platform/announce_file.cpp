#include "platform/announce_file.h"

#include "platform/locked_file.h"

namespace platform {

bool appendAnnounceLines(const std::string& announceFile, const std::vector<std::string>& lines,
                         bool createWhenMissing) {
  if (lines.empty()) return true;
  std::string text;
  for (const auto& line : lines) {
    for (char c : line) {
      if (c != '\r' && c != '\n') text += c;
    }
    text += "\r\n";
  }
  return appendLocked(announceFile, text, createWhenMissing);
}

}  // namespace platform
