/*
 * Loads libzip on the first call to zipLibrary and resolves its functions into one ZipLibrary
 * table that all later calls share.
 */
#include "platform/zip_library.h"

#include "platform/loaded_library.h"

#include <optional>

#ifndef SITE_LIBZIP_NAME
#define SITE_LIBZIP_NAME "libzip.so.4"
#endif

namespace platform {

const ZipLibrary* zipLibrary() {
  // The lambda runs once, on the first call, and C++ makes that initialization thread-safe; later
  // calls get the same result, nullptr included, without trying again.
  static const std::optional<ZipLibrary> loaded = []() -> std::optional<ZipLibrary> {
    static const LoadedLibrary library(SITE_LIBZIP_NAME);  // kept loaded to the end of the run
    if (!library.loaded()) return std::nullopt;
    ZipLibrary zip{};
    // && stops at the first function not found, and any missing function leaves no table at all.
    bool complete = library.resolve(zip.open, "zip_open") && library.resolve(zip.discard, "zip_discard") &&
                    library.resolve(zip.getNumEntries, "zip_get_num_entries") &&
                    library.resolve(zip.getName, "zip_get_name") &&
                    library.resolve(zip.fopenIndex, "zip_fopen_index") && library.resolve(zip.fread, "zip_fread") &&
                    library.resolve(zip.fclose, "zip_fclose") && library.resolve(zip.statInit, "zip_stat_init") &&
                    library.resolve(zip.statIndex, "zip_stat_index") &&
                    library.resolve(zip.fileGetExternalAttributes, "zip_file_get_external_attributes");
    if (!complete) return std::nullopt;
    return zip;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace platform
