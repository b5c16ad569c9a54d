/*
 * Table tests for the two SEARCH helpers that touch no cache: the size text of a hit, and mapping
 * a cache directory to a folder inside its section.
 */
#include "release_commands/directory_search.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectorySearchTest, SizeTextByDecimalThresholdsAndBinaryDivisions) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The thresholds are decimal but the divisions are by 1024. For example, 999999999 bytes rounds
  // to 976562 KB, and 976562 / 1024 gives 953.67 MB; 1000000 bytes is 977 KB, shown as 0.95 MB.
  const Case cases[] = {
      {0, "0KB"},
      {999999, "977KB"},
      {1000000, "0.95MB"},
      {999999999, "953.67MB"},
      {1000000000, "0.93GB"},
      {10000000000000ULL, "9.313.23GB"},  // grouping marks become "." too
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::searchSizeText(c.bytes), c.text) << c.bytes;
}

TEST(DirectorySearchTest, CacheEntriesStayInsideTheirSection) {
  tolmar::PathEntry section;
  section.sectionFolder = "/site/ftp/apps/";
  struct Case {
    const char* directory;
    std::optional<std::string> folder;
  };
  // "a/../Some.App" resolves back inside the section. "." and ".." resolve to the section folder
  // itself, which names no entry, so both give nothing.
  const Case cases[] = {
      {"Some.App", "/site/ftp/apps/Some.App"},
      {"2004\\Some.App", "/site/ftp/apps/2004/Some.App"},
      {"a/../Some.App", "/site/ftp/apps/Some.App"},
      {"../mp3/Album", std::nullopt},
      {"..\\..\\etc", std::nullopt},
      {"/etc", std::nullopt},
      {"\\etc", std::nullopt},
      {"C:\\x", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::cacheEntryFolder(section, c.directory), c.folder) << c.directory;
}

}  // namespace
