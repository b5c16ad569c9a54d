/*
 * Checks that removing a marker takes only an empty folder or an empty file, returning true for
 * those. It returns false for a folder with files, a file with data, a link to a folder and a path
 * that does not exist, and each refused one stays as it was.
 */
#include "event_hooks/sundrel.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hooks {
namespace {

TEST(Sundrel, OnlyEmptyMarkersAreRemoved) {
  testsite::TemporaryFolder folder;
  folder.makeFolder("empty--INCOMPLETE");
  folder.makeFolder("full--INCOMPLETE");
  folder.write("full--INCOMPLETE/01.mp3", "music");
  folder.write("file--INCOMPLETE", "");
  folder.write("data--INCOMPLETE", "data");
  folder.makeFolder("target");
  // The link's target is an empty folder, so being a link is the only thing that keeps it from
  // removal.
  std::filesystem::create_directory_symlink(folder.path("target"), folder.path("link--INCOMPLETE"));

  EXPECT_TRUE(removeEmptyMarker(folder.path("empty--INCOMPLETE")));
  EXPECT_TRUE(removeEmptyMarker(folder.path("file--INCOMPLETE")));
  EXPECT_FALSE(removeEmptyMarker(folder.path("full--INCOMPLETE")));
  EXPECT_FALSE(removeEmptyMarker(folder.path("data--INCOMPLETE")));
  EXPECT_FALSE(removeEmptyMarker(folder.path("link--INCOMPLETE")));
  // A path that was never made is refused too.
  EXPECT_FALSE(removeEmptyMarker(folder.path("none--INCOMPLETE")));

  EXPECT_FALSE(folder.exists("empty--INCOMPLETE"));
  EXPECT_FALSE(folder.exists("file--INCOMPLETE"));
  EXPECT_EQ(folder.read("full--INCOMPLETE/01.mp3"), "music");
  EXPECT_EQ(folder.read("data--INCOMPLETE"), "data");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link--INCOMPLETE")));
  EXPECT_TRUE(folder.exists("target"));
}

}  // namespace
}  // namespace hooks
