/*
 * Hands the archive, folder, limits and endings to the media reader as one unpack-zip request and
 * returns the names it reports.
 */
#include "platform/archive_extract.h"

#include "platform/media_reader.h"

namespace platform {

std::vector<std::string> extractByEnding(const std::string& archive, const std::string& folder,
                                         const std::vector<std::string>& endings, std::uint64_t limit,
                                         std::uint64_t total) {
  std::vector<std::string> question{"unpack-zip", archive, folder, std::to_string(limit), std::to_string(total)};
  question.insert(question.end(), endings.begin(), endings.end());
  std::optional<MediaReaderAnswer> answer = askMediaReader(question);
  // No answer and a nonzero exit both give an empty list.
  if (!answer || answer->exitCode != 0) return {};  // said on stderr; nothing unpacked
  return answer->fields;
}

}  // namespace platform
