#pragma once

#include <zip.h>

namespace platform {

// The libzip functions the archive test and the archive unpacking use, from libzip loaded on the
// first ZIP upload (most runs never read a ZIP, and libzip brings its compression and crypto
// libraries along).
struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_discard) discard;
  decltype(&::zip_get_num_entries) getNumEntries;
  decltype(&::zip_get_name) getName;
  decltype(&::zip_fopen_index) fopenIndex;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_stat_init) statInit;
  decltype(&::zip_stat_index) statIndex;
  decltype(&::zip_file_get_external_attributes) fileGetExternalAttributes;
};

// libzip, loaded once; nullptr when it cannot be loaded or lacks a function (said on stderr).
const ZipLibrary* zipLibrary();

// Closes an archive opened read only: nothing to write back.
struct ZipDiscarder {
  void operator()(zip_t* archive) const { zipLibrary()->discard(archive); }
};

}  // namespace platform
