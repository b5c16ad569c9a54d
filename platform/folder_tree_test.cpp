#include "platform/folder_tree.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FolderTreeTest, SizeCountsFilesBelowButNoLinksAndNoServerRecords) {
  testsite::TemporaryFolder site;
  site.write("outside/big.bin", std::string(5000, 'x'));
  site.write("rel/a.r00", std::string(100, 'a'));
  site.write("rel/CD1/a.r01", std::string(20, 'b'));
  site.write("rel/.raidenftpd.acl", "a.r00\tbob\tRacers\t766\t1\r\n");
  site.write("rel/CD1/.raidenftpd.acl", "a.r01\tbob\tRacers\t766\t1\r\n");
  std::filesystem::create_directory_symlink(site.path("outside"), site.path("rel/away"));
  std::filesystem::create_directory_symlink(site.path("rel"), site.path("rel/CD1/loop"));
  std::filesystem::create_symlink(site.path("outside/big.bin"), site.path("rel/big.bin"));

  EXPECT_EQ(platform::fs::folderTreeSize(site.path("rel")), 120u);
  EXPECT_EQ(platform::fs::folderTreeSize(site.path("rel/CD1")), 20u);
  EXPECT_EQ(platform::fs::folderTreeSize(site.path("missing")), std::nullopt);
  EXPECT_EQ(platform::fs::folderTreeSize(site.path("rel/a.r00")), std::nullopt);
  // The walk starts at a real folder only: a link by the folder's name is not read through.
  EXPECT_EQ(platform::fs::folderTreeSize(site.path("rel/away")), std::nullopt);
}

}  // namespace
