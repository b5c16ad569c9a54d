/*
 * Builds real ZIP archives with the zip tool and checks which entries extractByEnding writes into
 * rel/: top-level names with a matching ending in any letter case, but no links, no entry over the
 * limit, and nothing past the total or the count.
 */
#include "platform/archive_extract.h"

#include "platform/file_system.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An archive made by Info-ZIP from work/ (names as given, links stored as links), unpacked into rel/.
class ArchiveExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.makeFolder("work/sub");
    site.makeFolder("rel");
  }
  void zip(const std::vector<std::string>& names) {
    // "-y" stores links as links, so the link case really reaches the extractor; zip runs inside
    // work/, so entry names stay relative.
    std::vector<std::string> argv = {"zip", "-q", "-y", site.path("upload.zip")};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(testsite::runTool(argv, site.path("work")), 0);
  }
  std::vector<std::string> extract(std::uint64_t limit = platform::kExtractedEntryLimit) {
    // Only the per-entry limit is passed; the total stays at its unbounded default.
    return platform::extractByEnding(site.path("upload.zip"), site.path("rel/"), {".diz", ".nfo"}, limit);
  }
  bool isLink(const std::string& relative) const {
    struct stat info{};
    // lstat, not stat, so a link is seen as a link even when its target exists.
    return ::lstat(site.path(relative).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  testsite::TemporarySite site;
};

TEST_F(ArchiveExtractTest, OnlyDescriptionsAtTheTopInAnyLetterCase) {
  site.write("work/file_id.diz", "diz");
  site.write("work/Info.NFO", "nfo");
  site.write("work/data.r00", "data");
  site.write("work/sub/inner.diz", "inner");
  zip({"file_id.diz", "Info.NFO", "data.r00", "sub/inner.diz"});
  // A file already in the release under that name must be replaced by the archive's one.
  site.write("rel/file_id.diz", "older");
  EXPECT_EQ(extract(), (std::vector<std::string>{"file_id.diz", "Info.NFO"}));
  EXPECT_EQ(site.read("rel/file_id.diz"), "diz");
  EXPECT_EQ(site.read("rel/Info.NFO"), "nfo");
  EXPECT_FALSE(site.exists("rel/data.r00"));
  EXPECT_FALSE(site.exists("rel/sub"));
  EXPECT_TRUE(platform::extractByEnding(site.path("missing.zip"), site.path("rel/"), {".diz"}).empty());
}

TEST_F(ArchiveExtractTest, LinksAndOversizedEntriesStayInTheArchive) {
  site.write("outside", "secret of another file");
  ASSERT_EQ(::symlink(site.path("outside").c_str(), site.path("work/file_id.diz").c_str()), 0);
  // 5000 zero bytes pack into very little, yet the entry is still over the limit of 1000 and stays
  // in the archive.
  site.write("work/big.nfo", std::string(5000, '\0'));
  site.write("work/small.nfo", std::string(1000, 'n'));
  zip({"file_id.diz", "big.nfo", "small.nfo"});
  // small.nfo holds exactly 1000 bytes: an entry equal to the limit is unpacked.
  EXPECT_EQ(extract(1000), std::vector<std::string>{"small.nfo"});
  EXPECT_FALSE(site.exists("rel/file_id.diz"));
  EXPECT_FALSE(isLink("rel/file_id.diz"));
  EXPECT_FALSE(site.exists("rel/big.nfo"));
  EXPECT_EQ(site.read("outside"), "secret of another file");
}

// The total bounds the whole call: an entry that would pass what is left stays in the archive, a
// smaller one after it still fits.
TEST_F(ArchiveExtractTest, TheTotalBoundsAllEntriesTogether) {
  for (const char* name : {"a.nfo", "b.nfo", "c.nfo"}) site.write(std::string("work/") + name, std::string(1000, 'n'));
  site.write("work/d.nfo", std::string(100, 'd'));
  zip({"a.nfo", "b.nfo", "c.nfo", "d.nfo"});
  // Each of a, b and c holds 1000 bytes against a total of 2500: a and b take 2000, c would reach
  // 3000 and is skipped, and d's 100 bytes bring it to 2100.
  EXPECT_EQ(platform::extractByEnding(site.path("upload.zip"), site.path("rel/"), {".nfo"}, 1000, 2500),
            (std::vector<std::string>{"a.nfo", "b.nfo", "d.nfo"}));
  EXPECT_FALSE(site.exists("rel/c.nfo"));
}

// However small the entries, one call makes no more than its count of files.
TEST_F(ArchiveExtractTest, ManyTinyEntriesStopAtTheCount) {
  std::vector<std::string> names;
  // The count is 64, so 84 empty entries leave 20 in the archive, the last name among them.
  for (std::size_t entry = 0; entry < platform::kExtractedEntryCount + 20; ++entry) {
    names.push_back("e" + std::to_string(entry) + ".nfo");
    site.write("work/" + names.back(), "");
  }
  zip(names);
  std::vector<std::string> written = extract();
  EXPECT_EQ(written.size(), platform::kExtractedEntryCount);
  EXPECT_FALSE(site.exists("rel/" + names.back()));
}

TEST_F(ArchiveExtractTest, ALinkInTheReleaseIsReplacedNotWrittenThrough) {
  site.write("outside", "secret");
  site.write("work/file_id.diz", "diz");
  zip({"file_id.diz"});
  // The link is made in rel/ after zipping, so the only way to the outside file is through the
  // release's own name.
  ASSERT_EQ(::symlink(site.path("outside").c_str(), site.path("rel/file_id.diz").c_str()), 0);
  EXPECT_EQ(extract(), std::vector<std::string>{"file_id.diz"});
  EXPECT_FALSE(isLink("rel/file_id.diz"));
  EXPECT_EQ(site.read("rel/file_id.diz"), "diz");
  EXPECT_EQ(site.read("outside"), "secret");
}

}  // namespace
