/*
 * Checks that appended lines end in CR LF with their own breaks removed, and that the file is not
 * created when creation is off.
 */
#include "platform/announce_file.h"

#include "platform/file_system.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using testsite::TemporaryFolder;

using platform::appendAnnounceLines;

TEST(AnnounceFile, AppendsEachLineWithCrLfAndNoLineBreakOfItsOwn) {
  TemporaryFolder folder("announce-file");
  const std::string file = folder.path("announce.txt");
  ASSERT_TRUE(appendAnnounceLines(file, {"first"}));
  // The CR LF inside the second line is removed, so "forged" joins "second" instead of starting a
  // line of its own.
  ASSERT_TRUE(appendAnnounceLines(file, {"second\r\nforged", "third\n"}));
  EXPECT_EQ(folder.read("announce.txt"), "first\r\nsecondforged\r\nthird\r\n");
}

TEST(AnnounceFile, AMissingFileStaysMissingWhenItMayNotBeCreated) {
  TemporaryFolder folder("announce-file");
  const std::string file = folder.path("announce.txt");
  EXPECT_FALSE(appendAnnounceLines(file, {"line"}, false));
  EXPECT_FALSE(platform::fs::exists(file));
  // An empty list returns true even though the file is still missing, because nothing had to be
  // written.
  EXPECT_TRUE(appendAnnounceLines(file, {}, false));
}

}  // namespace
