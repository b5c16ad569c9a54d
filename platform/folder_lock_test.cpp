#include "platform/folder_lock.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(FolderLock, HoldsUntilReleasedAndFailsOnMissingFolder) {
  testsite::TemporaryFolder folder;
  {
    platform::FolderLock first(folder.root());
    ASSERT_TRUE(first.held());
    // A second holder (another open, as another process would be) waits its limit and gives up.
    auto started = std::chrono::steady_clock::now();
    platform::FolderLock second(folder.root(), 50ms);
    EXPECT_FALSE(second.held());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  }
  platform::FolderLock again(folder.root(), 50ms);
  EXPECT_TRUE(again.held());
  EXPECT_FALSE(platform::FolderLock(folder.path("missing/"), 10ms).held());
}

}  // namespace
