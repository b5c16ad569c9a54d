#include "records/moving_file_marks.h"

#include "platform/text_helpers.h"
#include "records/marked_lines.h"

#include <optional>
#include <vector>

namespace records {

using platform::splitText;

// A line of this mark is written as a line of the mark of unrecorded lines begins: its upload (the
// file) and its name, parted by kMarkedNameEnd.
std::optional<std::string> movingFileText(const MovingFile& moving) {
  const auto holdable = [](const std::string& name) {
    return !name.empty() && name.find_first_of("/\r\n") == std::string::npos;
  };
  if (!holdable(moving.name)) return std::nullopt;
  std::string text = kMarkedNameEnd + uploadText(UploadIdentity{"", moving.file.size, moving.file}) + kMarkedNameEnd +
                     moving.name;
  for (const std::string& target : moving.targets) {
    if (!holdable(target)) return std::nullopt;
    text += kMarkedNameEnd + target;
  }
  return text;
}

std::optional<MovingFile> parseMovingFile(const std::string& text) {
  if (text.empty() || text.front() != kMarkedNameEnd) return std::nullopt;
  const std::vector<std::string> parts = splitText(text.substr(1), std::string(1, kMarkedNameEnd));
  if (parts.size() < 2 || parts[1].empty()) return std::nullopt;
  const std::optional<UploadIdentity> upload = uploadOf(parts[0]);
  if (!upload || !upload->file) return std::nullopt;
  MovingFile moving{parts[1], *upload->file, {}};
  for (std::size_t index = 2; index < parts.size(); ++index) {
    if (parts[index].empty()) return std::nullopt;
    moving.targets.push_back(parts[index]);
  }
  return moving;
}

}  // namespace records
