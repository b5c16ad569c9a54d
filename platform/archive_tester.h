#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

// Tests an uploaded archive. 0 means a sound archive; any other value a bad one.
class ArchiveTester {
 public:
  virtual ~ArchiveTester() = default;
  virtual int test(const std::string& path) = 0;
};

// The results of ZipArchiveTester. None of them is 526, which callers also read as good.
inline constexpr int kArchiveGood = 0;
inline constexpr int kArchiveUnreadable = 1;  // missing, empty, not a ZIP, or its directory is damaged
inline constexpr int kArchiveDamaged = 2;     // an entry cannot be read to its end or fails its CRC-32
inline constexpr int kArchiveTestFailed = 3;  // the test itself failed: an archive never counts as good then

// Tests a ZIP archive by unpacking every entry to its end in memory, which checks each entry's CRC-32
// (the ZIP and MP3 reader does it, platform/media_reader.h). An entry that needs a password cannot be
// checked and makes the archive bad.
class ZipArchiveTester : public ArchiveTester {
 public:
  // `reader`: the ZIP and MP3 reader to ask; nothing: where it is installed.
  explicit ZipArchiveTester(std::optional<std::string> reader = std::nullopt) : reader_(std::move(reader)) {}
  int test(const std::string& path) override;

 private:
  std::optional<std::string> reader_;
};

}  // namespace platform
