#include "platform/archive_tester.h"

#include "platform/file_system.h"

#include "platform/zip_library.h"

#include <exception>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

int testEntries(const ZipLibrary& zip, zip_t* archive) {
  zip_int64_t entries = zip.getNumEntries(archive, 0);
  if (entries < 0) return kArchiveUnreadable;
  std::vector<char> buffer(kReadChunk);
  for (zip_int64_t index = 0; index < entries; ++index) {
    zip_file_t* entry = zip.fopenIndex(archive, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) return kArchiveDamaged;
    // libzip compares the CRC-32 and the size when the last byte has been read, so the entry is read
    // to its end even though its content is not needed.
    zip_int64_t got;
    while ((got = zip.fread(entry, buffer.data(), buffer.size())) > 0) {
    }
    int closed = zip.fclose(entry);
    if (got < 0 || closed != 0) return kArchiveDamaged;
  }
  return kArchiveGood;
}

}  // namespace

int ZipArchiveTester::test(const std::string& path) {
  try {
    // libzip takes an empty file for an empty archive; an empty upload is no archive.
    std::optional<std::uint64_t> size = fs::fileSize(path);
    if (!size || *size == 0) return kArchiveUnreadable;
    // Without libzip no archive can be tested, and an untested one is never good.
    const ZipLibrary* zip = zipLibrary();
    if (zip == nullptr) return kArchiveTestFailed;
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscarder> archive(zip->open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (archive == nullptr) return kArchiveUnreadable;
    return testEntries(*zip, archive.get());
  } catch (const std::exception&) {
    return kArchiveTestFailed;
  }
}

}  // namespace platform
