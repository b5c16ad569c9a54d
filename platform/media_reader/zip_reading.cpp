#include "platform/media_reader/zip_reading.h"

#include "platform/archive_extract.h"
#include "platform/archive_tester.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/text_helpers.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace media_reader {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Closes an archive opened read only: nothing to write back.
struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ZipDiscarder>;

int testEntries(zip_t* archive) {
  zip_int64_t entries = zip_get_num_entries(archive, 0);
  if (entries < 0) return platform::kArchiveUnreadable;
  std::vector<char> buffer(kReadChunk);
  for (zip_int64_t index = 0; index < entries; ++index) {
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) return platform::kArchiveDamaged;
    // libzip compares the CRC-32 and the size when the last byte has been read, so the entry is read
    // to its end even though its content is not needed.
    zip_int64_t got;
    while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
    }
    int closed = zip_fclose(entry);
    if (got < 0 || closed != 0) return platform::kArchiveDamaged;
  }
  return platform::kArchiveGood;
}

bool storedAsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry's bytes, or nothing when it cannot be read to its end (damaged, encrypted) or is larger
// than the limit: the stated size is checked first, and the reading stops at the limit whatever the
// archive states.
std::optional<std::string> readEntry(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > limit) {
    return std::nullopt;
  }
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return std::nullopt;
  std::string data;
  std::vector<char> buffer(kReadChunk);
  zip_int64_t got;
  while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
    data.append(buffer.data(), static_cast<std::size_t>(got));
    if (data.size() > limit) break;
  }
  bool closed = zip_fclose(entry) == 0;
  if (got < 0 || !closed || data.size() > limit) return std::nullopt;
  return data;
}

}  // namespace

int testZip(const std::string& path) {
  // libzip takes an empty file for an empty archive; an empty upload is no archive.
  std::optional<std::uint64_t> size = platform::fs::fileSize(path);
  if (!size || *size == 0) return platform::kArchiveUnreadable;
  int error = 0;
  OpenArchive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (archive == nullptr) return platform::kArchiveUnreadable;
  return testEntries(archive.get());
}

std::vector<std::string> unpackZip(const std::string& archive, const std::string& folder,
                                   const std::vector<std::string>& endings, std::uint64_t limit,
                                   std::uint64_t total) {
  std::vector<std::string> written;
  int error = 0;
  OpenArchive opened(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!opened) return written;
  zip_int64_t entries = zip_get_num_entries(opened.get(), 0);
  for (zip_int64_t at = 0; at < entries && written.size() < platform::kExtractedEntryCount; ++at) {
    auto index = static_cast<zip_uint64_t>(at);
    const char* raw = zip_get_name(opened.get(), index, 0);
    if (raw == nullptr) continue;
    std::string name = raw;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) continue;
    if (std::none_of(endings.begin(), endings.end(), [&](const std::string& e) { return platform::endsWithNoCase(name, e); })) continue;
    if (storedAsLink(opened.get(), index)) continue;
    // An entry larger than what is left of the total stays in the archive; a smaller one after it
    // may still fit.
    auto data = readEntry(opened.get(), index, std::min(limit, total));
    if (data && platform::fs::replaceByRename(folder + name, *data)) {
      written.push_back(name);
      total -= data->size();
    }
  }
  return written;
}

}  // namespace media_reader
