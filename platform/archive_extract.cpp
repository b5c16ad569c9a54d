#include "platform/archive_extract.h"

#include "platform/file_system.h"

#include "platform/zip_library.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

bool endsWithNoCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

bool storedAsLink(const ZipLibrary& zip, zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip.fileGetExternalAttributes(archive, index, 0, &system, &attributes) != 0) return true;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry's bytes, or nothing when it cannot be read to its end (damaged, encrypted) or is larger
// than the limit: the stated size is checked first, and the reading stops at the limit whatever the
// archive states.
std::optional<std::string> readEntry(const ZipLibrary& zip, zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  zip_stat_t stat;
  zip.statInit(&stat);
  if (zip.statIndex(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > limit) {
    return std::nullopt;
  }
  zip_file_t* entry = zip.fopenIndex(archive, index, 0);
  if (entry == nullptr) return std::nullopt;
  std::string data;
  char buffer[kReadChunk];
  zip_int64_t got;
  while ((got = zip.fread(entry, buffer, sizeof buffer)) > 0) {
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > limit) break;
  }
  bool closed = zip.fclose(entry) == 0;
  if (got < 0 || !closed || data.size() > limit) return std::nullopt;
  return data;
}

}  // namespace

std::vector<std::string> extractByEnding(const std::string& archive, const std::string& folder,
                                         const std::vector<std::string>& endings, std::uint64_t limit) {
  std::vector<std::string> written;
  const ZipLibrary* zip = zipLibrary();
  if (zip == nullptr) return written;  // said on stderr; nothing unpacked
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscarder> opened(zip->open(archive.c_str(), ZIP_RDONLY, &error));
  if (!opened) return written;
  zip_int64_t entries = zip->getNumEntries(opened.get(), 0);
  for (zip_int64_t at = 0; at < entries; ++at) {
    auto index = static_cast<zip_uint64_t>(at);
    const char* raw = zip->getName(opened.get(), index, 0);
    if (raw == nullptr) continue;
    std::string name = raw;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) continue;
    if (std::none_of(endings.begin(), endings.end(), [&](const std::string& e) { return endsWithNoCase(name, e); })) continue;
    if (storedAsLink(*zip, opened.get(), index)) continue;
    auto data = readEntry(*zip, opened.get(), index, limit);
    if (data && fs::replaceByRename(folder + name, *data)) written.push_back(name);
  }
  return written;
}

}  // namespace platform
