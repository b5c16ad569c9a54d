#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

// Shared by the fuzz targets: the input as text, a private folder for the files a target reads, and
// the report that turns a broken promise of the code into a finding.
namespace fuzzing {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One folder per fuzzing process, made at the first call; ends in "/". It lies below TMPDIR, else in
// memory (/dev/shm): a disk file system flushes a file that is replaced, run after run.
inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    const char* temporary = std::getenv("TMPDIR");
    std::string base = temporary && *temporary ? temporary : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/site-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    static std::string made = pattern;
    std::atexit([] { std::filesystem::remove_all(made); });
    return pattern + "/";
  }();
  return folder;
}

// Writes the file a target reads, plainly: the programs' own writers sync and rename, which would
// slow every run of a target down to the disk's pace.
inline void writeFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!file || std::fclose(file) != 0 || !written) std::abort();
}

// Splits the input at its first byte 0 into two texts (the second empty without one): a target that
// needs two inputs (a file and a name, a page and a host) takes them so.
inline std::pair<std::string, std::string> twoParts(std::string_view text) {
  std::size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, zero)), std::string(text.substr(zero + 1))};
}

// A property the code promises does not hold: report it and stop, as a sanitizer would.
[[noreturn]] inline void broken(const char* promise) {
  std::fprintf(stderr, "fuzz finding: %s\n", promise);
  std::abort();
}

inline void expect(bool holds, const char* promise) {
  if (!holds) broken(promise);
}

}  // namespace fuzzing
