#include "platform/folder_lock.h"

#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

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

TEST(FolderLock, HeldAtTellsWhetherThePathStillNamesTheFolderHeld) {
  testsite::TemporaryFolder folder;
  folder.makeFolder("Rel");
  platform::FolderLock hold(folder.path("Rel"));
  ASSERT_TRUE(hold.held());
  EXPECT_TRUE(hold.heldAt(folder.path("Rel")));
  std::filesystem::rename(folder.path("Rel"), folder.path("[NUKED]-Rel-[NUKED]"));
  EXPECT_FALSE(hold.heldAt(folder.path("Rel")));
  // Another folder made under the old name is not the one held.
  folder.makeFolder("Rel");
  EXPECT_FALSE(hold.heldAt(folder.path("Rel")));
  EXPECT_FALSE(platform::FolderLock(folder.path("gone"), 10ms).heldAt(folder.path("gone")));
}

TEST(FolderLock, WaitingForUsersWaitsUntilNoRunUsesTheFolder) {
  testsite::TemporaryFolder folder;
  {
    platform::FolderUse check(folder.root());
    ASSERT_TRUE(check.used());
    // Checks among themselves take no notice of uses.
    EXPECT_TRUE(platform::FolderLock(folder.root(), 10ms).held());
    EXPECT_FALSE(platform::FolderLock(folder.root(), 50ms, platform::FolderLock::Waits::kForHoldersAndUsers).held());
    platform::FolderUse second(folder.root());
    EXPECT_TRUE(second.used());
  }
  EXPECT_TRUE(platform::FolderLock(folder.root(), 50ms, platform::FolderLock::Waits::kForHoldersAndUsers).held());
  EXPECT_FALSE(platform::FolderUse(folder.path("missing/")).used());
}

// Far above what any hold here takes; reached only when a run waits for one that never comes.
constexpr auto kFairnessWait = 30s;

TEST(FolderLock, ARunWaitingForUsersIsNotOvertakenByUsesThatComeLater) {
  testsite::TemporaryFolder folder;
  auto first = std::make_unique<platform::FolderUse>(folder.root());
  std::atomic<bool> held{false}, release{false}, laterUsed{false}, heldWhenLaterUsed{false};
  std::thread nuke([&] {
    platform::FolderLock hold(folder.root(), kFairnessWait, platform::FolderLock::Waits::kForHoldersAndUsers);
    held = hold.held();
    while (hold.held() && !release) std::this_thread::sleep_for(1ms);
  });
  // Once the nuke waits, a later use comes; it may only get in after the nuke has had the folder.
  for (auto deadline = std::chrono::steady_clock::now() + kFairnessWait;
       testsite::folderByteLocks(folder.root(), 1) == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
  }
  std::thread later([&] {
    platform::FolderUse use(folder.root(), kFairnessWait);
    heldWhenLaterUsed = held.load();
    laterUsed = use.used();
  });
  first.reset();  // the check that ran before the nuke ends
  while (!held && !laterUsed) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(held);
  release = true;
  nuke.join();
  later.join();
  EXPECT_TRUE(laterUsed);
  EXPECT_TRUE(heldWhenLaterUsed);
}

}  // namespace
