/*
 * Checks the folder helpers on a small site built in a temporary folder: a release with nested
 * folders, the server's record file in each folder, and links that lead out of the release or back
 * into it. Each expected size, name and order is worked out from the bytes written, so a helper
 * that followed a link, counted a record or sorted by case would change a number or an order.
 */
#include "platform/folder_tree.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace {

namespace stdfs = std::filesystem;
using platform::fs::TreeEntry;

// The file the server keeps in every folder, which a size leaves out.
constexpr const char* kRecordName = ".raidenftpd.acl";

// gtest makes a new fixture for each test, so each one starts from this layout and never sees
// another test's deletion or rename.
class FolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.write("outside/secret.txt", std::string(5000, 's'));
    site.write("rel/a.rar", std::string(100, 'a'));
    site.write("rel/.raidenftpd.acl", "a.rar\tbob\tg\t766\t0\r\n");
    site.write("rel/CD1/b.rar", std::string(20, 'b'));
    site.write("rel/CD1/deep/c.rar", std::string(3, 'c'));
    site.write("rel/CD1/.raidenftpd.acl", "b.rar\tbob\tg\t766\t0\r\n");
    // One link to a whole folder outside the release and one, below CD1, to the 5000-byte file;
    // neither may add to a size or be deleted through.
    stdfs::create_symlink(site.path("outside"), site.path("rel/away"));
    stdfs::create_symlink(site.path("outside/secret.txt"), site.path("rel/CD1/secret.lnk"));
  }
  testsite::TemporaryFolder site{"folder-tree"};
};

TEST_F(FolderTreeTest, SizesCountFilesAtAnyDepthButNoLinkAndNoServerRecord) {
  // Counted too where it is not named.
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel"), ""), 123u + 2 * 19);
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel"), kRecordName), 123u);
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel/"), kRecordName), 123u);
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel/away"), kRecordName), std::nullopt);  // a link is no folder to size
  EXPECT_EQ(platform::fs::treeBytes(site.path("missing"), kRecordName), std::nullopt);
}

TEST_F(FolderTreeTest, ListingShowsLinksAsLinks) {
  auto entries = platform::fs::listEntries(site.path("rel"));
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string, TreeEntry::Kind>> seen;
  for (const auto& entry : *entries) seen.emplace_back(entry.name, entry.kind);
  // This order shows the sort ignores case: by byte value "CD1" would come before "a.rar", because
  // capital letters sort below small ones.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, TreeEntry::Kind>>{{".raidenftpd.acl", TreeEntry::Kind::kFile},
                                                                         {"a.rar", TreeEntry::Kind::kFile},
                                                                         {"away", TreeEntry::Kind::kLink},
                                                                         {"CD1", TreeEntry::Kind::kFolder}}));
  // Index 1 is a.rar; folders and links carry size 0.
  EXPECT_EQ((*entries)[1].size, 100u);
  EXPECT_TRUE(platform::fs::isRealFolder(site.path("rel")));
  EXPECT_FALSE(platform::fs::isRealFolder(site.path("rel/away")));
}

// The entries a look for a few names takes are those of the whole listing, in its order and told the
// same way (a link as a link, a file with its size): names passed by their first byte or by the test
// are left out, letter case and all.
TEST_F(FolderTreeTest, AListingOfSomeNamesGivesThoseOfTheWholeListingInItsOrder) {
  // Five more names that begin with '[': a file, two folders, a link, and "[other]", which passes
  // the first byte but fails the test.
  site.write("rel/[nuked]-b.rar", std::string(7, 'n'));
  site.write("rel/[NUKED]-A/x.rar", "x");
  site.write("rel/[NUKED]-C/.keep", "");
  site.write("rel/[other]", "");
  stdfs::create_symlink(site.path("outside"), site.path("rel/[NUKED]-link"));
  // Accepts an 8-character prefix in all capitals or all small letters only; on a shorter name
  // substr gives a shorter view, which fails the compare.
  const auto nuked = [](std::string_view name) { return name.substr(0, 8) == "[NUKED]-" || name.substr(0, 8) == "[nuked]-"; };
  const auto whole = platform::fs::listEntries(site.path("rel"));
  const auto some = platform::fs::listEntriesWhere(site.path("rel"), '[', nuked);
  ASSERT_TRUE(whole && some);
  std::vector<std::tuple<std::string, TreeEntry::Kind, std::uint64_t>> expected, seen;
  for (const auto& entry : *whole) {
    if (nuked(entry.name)) expected.emplace_back(entry.name, entry.kind, entry.size);
  }
  for (const auto& entry : *some) seen.emplace_back(entry.name, entry.kind, entry.size);
  EXPECT_EQ(seen, expected);
  // After the shared prefix the order ignoring case is A, b, C, link, so the 7-byte file is second
  // and the link is last.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::get<0>(seen[0]), "[NUKED]-A");
  EXPECT_EQ(seen[1], std::make_tuple(std::string("[nuked]-b.rar"), TreeEntry::Kind::kFile, std::uint64_t{7}));
  EXPECT_EQ(std::get<1>(seen[3]), TreeEntry::Kind::kLink);
  // A first byte that no entry has gives an empty list, not nothing; value() would throw if it
  // were nothing.
  EXPECT_TRUE(platform::fs::listEntriesWhere(site.path("rel"), 'Z', nuked).value().empty());
  EXPECT_FALSE(platform::fs::listEntriesWhere(site.path("missing"), '[', nuked));
}

TEST_F(FolderTreeTest, DeletesNeverFollowALink) {
  // No rights on deep, so the true result below shows the whole tree goes regardless of the bits.
  stdfs::permissions(site.path("rel/CD1/deep"), stdfs::perms::none);  // a folder left without rights
  // A path that is itself a link is refused, so the folder it leads to keeps its file.
  EXPECT_FALSE(platform::fs::removeTree(site.path("rel/away")));
  EXPECT_TRUE(site.exists("outside/secret.txt"));
  EXPECT_TRUE(platform::fs::removeTree(site.path("rel")));
  EXPECT_FALSE(site.exists("rel"));
  // Deleting rel removed away and secret.lnk as links, so the file behind them keeps all 5000
  // bytes.
  EXPECT_EQ(site.read("outside/secret.txt"), std::string(5000, 's'));
  EXPECT_FALSE(platform::fs::removeTree(site.path("rel")));
}

TEST_F(FolderTreeTest, RenameNeverReplaces) {
  site.makeFolder("taken");
  // taken is an empty folder, which a plain POSIX rename would replace.
  EXPECT_FALSE(platform::fs::renameNoReplace(site.path("rel"), site.path("taken")));
  EXPECT_FALSE(platform::fs::renameNoReplace(site.path("missing"), site.path("new")));
  EXPECT_TRUE(platform::fs::renameNoReplace(site.path("rel"), site.path("[NUKED]-rel-[NUKED]")));
  EXPECT_TRUE(site.exists("[NUKED]-rel-[NUKED]/CD1/b.rar"));
  // away leads to outside and ".." is applied after the link is resolved, so away/.. is the site
  // folder; read by text alone, the path would name a missing folder inside the release.
  EXPECT_EQ(platform::fs::canonicalPath(site.path("[NUKED]-rel-[NUKED]/away/../outside")),
            platform::fs::canonicalPath(site.path("outside")));
  EXPECT_EQ(platform::fs::canonicalPath(site.path("missing")), std::nullopt);
}

// A link from CD1 back to rel makes a loop that a walk following links would never leave.
TEST(FolderTreeSizeTest, LoopsAndLinksOutOfTheFolderAreNotWalked) {
  testsite::TemporaryFolder site;
  site.write("outside/big.bin", std::string(5000, 'x'));
  site.write("rel/a.r00", std::string(100, 'a'));
  site.write("rel/CD1/a.r01", std::string(20, 'b'));
  site.write("rel/.raidenftpd.acl", "a.r00\tbob\tRacers\t766\t1\r\n");
  site.write("rel/CD1/.raidenftpd.acl", "a.r01\tbob\tRacers\t766\t1\r\n");
  std::filesystem::create_directory_symlink(site.path("outside"), site.path("rel/away"));
  std::filesystem::create_directory_symlink(site.path("rel"), site.path("rel/CD1/loop"));
  std::filesystem::create_symlink(site.path("outside/big.bin"), site.path("rel/big.bin"));

  // 100 bytes of a.r00 plus 20 of a.r01; the records, the file behind rel/big.bin and away, and
  // the loop add nothing.
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel"), kRecordName), 120u);
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel/CD1"), kRecordName), 20u);
  EXPECT_EQ(platform::fs::treeBytes(site.path("missing"), kRecordName), std::nullopt);
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel/a.r00"), kRecordName), std::nullopt);
  // The walk starts at a real folder only: a link by the folder's name is not read through.
  EXPECT_EQ(platform::fs::treeBytes(site.path("rel/away"), kRecordName), std::nullopt);
}

}  // namespace
