#include "platform/mp3_info.h"

#include "platform/loaded_library.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

#ifndef SITE_MP3_READER_NAME
#define SITE_MP3_READER_NAME "libsite_mp3_reader.so"
#endif
#ifndef SITE_MODULE_FOLDER
#define SITE_MODULE_FOLDER ""
#endif

namespace platform {

namespace {

using ReadFunction = int(const char*, Mp3Info*);

// The reader module beside the program first (an installation), else where the build put it.
std::unique_ptr<LoadedLibrary> loadReader() {
  std::string beside;
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    beside.assign(self, static_cast<std::size_t>(length));
    beside = beside.substr(0, beside.rfind('/') + 1) + SITE_MP3_READER_NAME;
  }
  std::string built = std::string(SITE_MODULE_FOLDER) + "/" + SITE_MP3_READER_NAME;
  for (const std::string& path : {beside, built}) {
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) continue;
    auto library = std::make_unique<LoadedLibrary>(path);
    if (library->loaded()) return library;
  }
  std::fprintf(stderr, "cannot load the MP3 reader %s (looked beside the program and in %s)\n",
               SITE_MP3_READER_NAME, SITE_MODULE_FOLDER);
  return nullptr;
}

ReadFunction* reader() {
  static ReadFunction* const read = []() -> ReadFunction* {
    static const std::unique_ptr<LoadedLibrary> library = loadReader();  // kept loaded to the end of the run
    ReadFunction* function = nullptr;
    if (library) library->resolve(function, "siteReadMp3Info");
    return function;
  }();
  return read;
}

}  // namespace

std::optional<Mp3Info> readMp3Info(const std::string& path) {
  ReadFunction* read = reader();
  if (read == nullptr) return std::nullopt;  // said on stderr; the file's values stay unknown
  Mp3Info info;
  if (read(path.c_str(), &info) != 1) return std::nullopt;
  return info;
}

}  // namespace platform
