#include "platform/archive_tester.h"

#include "platform/file_system.h"
#include "platform/media_reader.h"

namespace platform {

int ZipArchiveTester::test(const std::string& path) {
  // An empty upload is no archive (libzip would take it for an empty one).
  std::optional<std::uint64_t> size = fs::fileSize(path);
  if (!size || *size == 0) return kArchiveUnreadable;
  // Without the reader no archive can be tested, and an untested one is never good.
  std::optional<MediaReaderAnswer> answer = askMediaReader({"test-zip", path}, reader_);
  if (!answer || answer->exitCode > kArchiveTestFailed) return kArchiveTestFailed;
  return answer->exitCode;
}

}  // namespace platform
