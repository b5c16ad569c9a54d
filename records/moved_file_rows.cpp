#include "records/moved_file_rows.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "records/moving_file_marks.h"
#include "records/server_control.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace records {

namespace fs = platform::fs;
using platform::splitText;
using platform::stripNewlines;

bool settleMovedRowsAndApplyGathered(ServerControl& server, const std::string& folder, const std::string& mark) {
  const std::optional<std::string> text = fs::readText(mark);
  if (!text) return !fs::entryExists(mark);
  std::vector<std::pair<std::string, std::string>> moved;
  std::vector<std::string> gone;
  for (const std::string& piece : splitText(*text, "\n")) {
    const std::optional<MovingFile> moving = parseMovingFile(stripNewlines(piece));
    // Still under its name (it never moved), or a name a user gave something since: its row is its own.
    if (!moving || fs::entryExists(folder + moving->name)) continue;
    const auto target = std::find_if(moving->targets.begin(), moving->targets.end(), [&](const std::string& name) {
      return fs::fileStamp(folder + name) == moving->file;
    });
    if (target != moving->targets.end()) {
      moved.emplace_back(moving->name, *target);
    } else {
      gone.push_back(moving->name);
    }
  }
  // One path at a time: a row follows only from a name that still has one, and never takes the place
  // of the row of its new name where that name has none to give (settled already).
  bool recorded = true;
  for (const auto& [from, to] : moved) recorded = server.movePath(folder + from, folder + to) && recorded;
  if (!gone.empty()) recorded = server.forgetEntries(folder, gone) && recorded;
  recorded = server.applyGathered() && recorded;
  return recorded && (fs::removeFile(mark) || !fs::entryExists(mark));
}

}  // namespace records
