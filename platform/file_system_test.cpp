#include "platform/file_system.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = platform::fs;

namespace {

TEST(FileSystem, KindsAndSizes) {
  testsite::TemporarySite site;
  site.write("file.txt", "12345");
  site.write("empty", "");
  site.makeFolder("folder");
  struct Case {
    std::string path;
    bool exists, isFile, isFolder;
    std::optional<std::uint64_t> size;
  };
  const std::vector<Case> cases = {
      {site.path("file.txt"), true, true, false, 5},
      {site.path("empty"), true, true, false, 0},
      {site.path("folder"), true, false, true, std::nullopt},
      {site.path("folder/"), true, false, true, std::nullopt},
      {site.path("missing"), false, false, false, std::nullopt},
      {"", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(c.path), c.exists) << c.path;
    EXPECT_EQ(fs::fileExists(c.path), c.isFile) << c.path;
    EXPECT_EQ(fs::folderExists(c.path), c.isFolder) << c.path;
    EXPECT_EQ(fs::fileSize(c.path), c.size) << c.path;
  }
}

TEST(FileSystem, TextIsBytes) {
  testsite::TemporarySite site;
  const std::string text("a\r\nb\n\0\xe9", 7);
  ASSERT_TRUE(fs::writeText(site.path("t"), text));
  EXPECT_EQ(fs::readText(site.path("t")), text);
  ASSERT_TRUE(fs::writeText(site.path("t"), "x"));  // replaces
  ASSERT_TRUE(fs::appendText(site.path("t"), "y\r\n"));
  EXPECT_EQ(site.read("t"), "xy\r\n");

  EXPECT_FALSE(fs::appendText(site.path("new"), "z", false));
  EXPECT_FALSE(site.exists("new"));
  EXPECT_TRUE(fs::appendText(site.path("new"), "z"));
  EXPECT_EQ(site.read("new"), "z");

  EXPECT_EQ(fs::readText(site.path("missing")), std::nullopt);
  EXPECT_EQ(fs::readText(site.root()), std::nullopt);  // a folder
  EXPECT_FALSE(fs::writeText(site.path("no/such/folder/t"), "x"));
}

TEST(FileSystem, AppendFromNeverWritesAPartTwice) {
  testsite::TemporarySite site;
  const std::string path = site.path("sub/reply");
  std::size_t written = 0;
  EXPECT_FALSE(fs::appendFrom(path, "line\r\n", written));  // its folder is missing
  EXPECT_EQ(written, 0u);

  site.makeFolder("sub");
  site.write("sub/reply", "old\r\n");
  written = 2;  // an earlier try got "li" into the file before it failed
  EXPECT_TRUE(fs::appendFrom(path, "line\r\n", written));
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(site.read("sub/reply"), "old\r\nne\r\n");

  EXPECT_TRUE(fs::appendFrom(path, "line\r\n", written));  // nothing left to write
  EXPECT_EQ(site.read("sub/reply"), "old\r\nne\r\n");

  std::size_t fresh = 0;
  EXPECT_TRUE(fs::appendFrom(site.path("created"), "", fresh));
  EXPECT_TRUE(site.exists("created"));
}

TEST(FileSystem, RemoveCopyMoveCreate) {
  testsite::TemporarySite site;
  site.write("readonly", "r");
  ::chmod(site.path("readonly").c_str(), 0444);
  EXPECT_TRUE(fs::removeFile(site.path("readonly")));
  EXPECT_FALSE(site.exists("readonly"));
  EXPECT_FALSE(fs::removeFile(site.path("readonly")));
  site.makeFolder("folder");
  EXPECT_FALSE(fs::removeFile(site.path("folder")));
  EXPECT_TRUE(site.exists("folder"));

  site.write("from", "new");
  site.write("to", "old and longer");
  EXPECT_TRUE(fs::copyFile(site.path("from"), site.path("to")));
  EXPECT_EQ(site.read("to"), "new");
  EXPECT_EQ(site.read("from"), "new");
  EXPECT_FALSE(fs::copyFile(site.path("missing"), site.path("to")));
  EXPECT_EQ(site.read("to"), "new");

  EXPECT_TRUE(fs::moveFile(site.path("from"), site.path("moved")));
  EXPECT_FALSE(site.exists("from"));
  EXPECT_EQ(site.read("moved"), "new");
  EXPECT_FALSE(fs::moveFile(site.path("from"), site.path("again")));
  EXPECT_TRUE(fs::moveFile(site.path("folder"), site.path("folder2")));
  EXPECT_TRUE(fs::folderExists(site.path("folder2")));

  EXPECT_TRUE(fs::createFolder(site.path("a/b/c")));
  EXPECT_TRUE(fs::folderExists(site.path("a/b/c")));
  EXPECT_TRUE(fs::createFolder(site.path("a/b/c")));  // already there
  EXPECT_FALSE(fs::createFolder(site.path("moved/x")));  // below a file
}

TEST(FileSystem, MoveFileToAnotherFileSystem) {
  testsite::TemporarySite site;
  struct stat here{}, there{};
  if (::stat(site.root().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  site.write("upload.r00", "data");
  const std::string target = "/dev/shm/file_system_test_" + std::to_string(::getpid());
  EXPECT_TRUE(fs::moveFile(site.path("upload.r00"), target));
  EXPECT_FALSE(site.exists("upload.r00"));
  EXPECT_EQ(fs::readText(target), "data");
  ::unlink(target.c_str());
}

TEST(FileSystem, ListingsAreSortedWithoutRegardToCase) {
  testsite::TemporarySite site;
  for (const char* name : {"b.rar", "A.r00", "a.nfo", "_x", "Z", "c.SFV", "a.NFO"}) {
    site.write(std::string("rel/") + name, "");
  }
  for (const char* name : {"Sample", "cd2", "CD1"}) site.makeFolder(std::string("rel/") + name);

  // "_" sorts after the letters, as it does among upper-case names.
  EXPECT_EQ(fs::listFiles(site.path("rel")),
            (std::vector<std::string>{"a.NFO", "a.nfo", "A.r00", "b.rar", "c.SFV", "Z", "_x"}));
  EXPECT_EQ(fs::listFolders(site.path("rel/")), (std::vector<std::string>{"CD1", "cd2", "Sample"}));
  EXPECT_EQ(fs::listFiles(site.path("missing")), std::nullopt);
  EXPECT_EQ(fs::listFolders(site.path("rel/b.rar")), std::nullopt);
  site.makeFolder("void");
  EXPECT_EQ(fs::listFiles(site.path("void")), std::vector<std::string>{});
}

TEST(FileSystem, PathParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"/ftp/rel/x.zip", "/ftp/rel/", "x.zip"},
      {"/ftp/rel/", "/ftp/rel/", ""},
      {"x.zip", "", "x.zip"},
      {"", "", ""},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(fs::nameOf(c.path), c.name) << c.path;
  }
  std::string own = fs::programFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back(), '/');
  EXPECT_TRUE(fs::folderExists(own));
  EXPECT_EQ(fs::programFile("unused"), own + "unit_tests");  // the running test program's own path

  EXPECT_TRUE(fs::lessNoCase("abc", "ABD"));
  EXPECT_FALSE(fs::lessNoCase("ABC", "abc"));
  EXPECT_FALSE(fs::lessNoCase("abc", "ABC"));
  EXPECT_TRUE(fs::lessNoCase("ab", "abc"));
}

}  // namespace
