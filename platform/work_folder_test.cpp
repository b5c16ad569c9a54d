/*
 * Checks that WorkFolder::create gives each call its own folder below the parent, that destruction
 * removes the folder's content but not the targets of links inside it, and that a moved-from
 * object removes nothing.
 */
#include "platform/work_folder.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

namespace {

TEST(WorkFolder, EachRunGetsItsOwnFolderRemovedWithItsContent) {
  testsite::TemporaryFolder site;
  site.write("outside/keep.txt", "kept");
  auto first = platform::WorkFolder::create(site.path("temp"), "nfo-7-");
  // The same parent written with a trailing "/" must give a folder in the same place.
  auto second = platform::WorkFolder::create(site.path("temp/"), "nfo-7-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path()) << "the same prefix still gives two folders";
  // rfind at position 0 tests that the path starts with the parent and prefix.
  EXPECT_EQ(first->path().rfind(site.path("temp/nfo-7-"), 0), 0u);
  EXPECT_EQ(first->path().back(), '/');

  std::filesystem::create_directories(first->path() + "sub");
  // site.write takes a path relative to the site root, so the root is cut off the front.
  site.write(first->path().substr(site.root().size()) + "sub/a.nfo", "text");
  // A link inside is removed itself; what it points at stays.
  std::filesystem::create_directory_symlink(site.path("outside"), first->path() + "link");
  std::string firstPath = first->path();
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(firstPath));
  EXPECT_EQ(site.read("outside/keep.txt"), "kept");
  EXPECT_TRUE(std::filesystem::exists(second->path()));

  platform::WorkFolder moved = std::move(*second);
  std::string secondPath = moved.path();
  second.reset();  // the moved-from object removes nothing
  EXPECT_TRUE(std::filesystem::exists(secondPath));
}

TEST(WorkFolder, NothingWhenTheFolderCannotBeMade) {
  testsite::TemporaryFolder site;
  site.write("file", "a file, not a folder");
  // The parent is a file, so no folder can be made in it.
  EXPECT_FALSE(platform::WorkFolder::create(site.path("file"), "x-"));
  // A prefix holding "/" is refused before anything is made.
  EXPECT_FALSE(platform::WorkFolder::create(site.path("temp"), "a/b"));
  EXPECT_FALSE(platform::WorkFolder::create("", "x-"));
}

}  // namespace
