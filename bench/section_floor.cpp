// What a command that renames a release in a section must do in any section, and nothing else: the
// section's folder listed once, every entry passed by its first byte as the sweep of a killed
// writer's copies passes it (the names a copy could have, beginning with ".", looked at: none kept),
// and the section's control record read once, through the platform's own calls.
// bench/run.sh counts its instructions in a section of 100 releases and in one of 80,000: what it
// costs more in the larger section is what NUKE and UNNUKE cannot avoid there, the floor of their
// growth.
//
//   section_floor <section folder>

#include "platform/file_system.h"
#include "records/server_control.h"

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: section_floor <section folder>\n");
    return 2;
  }
  namespace fs = platform::fs;
  const std::string section = argv[1];
  std::size_t seen = 0;
  const auto listing = fs::FolderListing::read(section, '.', [&](std::string_view) { return ++seen, false; });
  const auto record = fs::readText(section + "/" + records::AclFileServerControl::kRecordName);
  if (!listing || !record) return 1;
  std::printf("%zu names, %zu bytes of record\n", seen, record->size());
  return 0;
}
