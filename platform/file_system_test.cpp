#include "platform/file_replacement.h"
#include "platform/file_system.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fcntl.h>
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

// A listing made of only the names a step looks for keeps their order and their kinds, and nothing
// else is in it.
TEST(FileSystem, AListingOfWantedNamesAlone) {
  testsite::TemporarySite site;
  for (const char* name : {".b.0001", "keep.r00", ".A.0002", "x.nfo", ".a.0003"}) site.write(std::string("rel/") + name, "");
  site.makeFolder("rel/.cd1");
  site.makeFolder("rel/Sample");
  auto any = [](std::string_view) { return true; };
  auto listing = fs::FolderListing::read(site.path("rel"), '.', any);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->names(), (std::vector<std::string>{".A.0002", ".a.0003", ".b.0001", ".cd1"}));
  EXPECT_EQ(listing->files(), (std::vector<std::string>{".A.0002", ".a.0003", ".b.0001"}));
  EXPECT_EQ(listing->folders(), (std::vector<std::string>{".cd1"}));
  EXPECT_EQ(fs::FolderListing::read(site.path("missing"), '.', any).has_value(), false);
}

// A folder of more entries than one read of the system's call brings (a section of thousands of
// releases) is listed whole: each read's entries and the next's, none lost or given twice where they meet.
TEST(FileSystem, AFolderOfManyReadsListedWhole) {
  testsite::TemporarySite site;
  constexpr int kReleases = 3000;
  for (int n = 1; n <= kReleases; ++n) site.makeFolder("sec/Filler" + std::to_string(n) + "-GRP");
  site.write("sec/.raidenftpd.acl.00001234deadbeef", "");
  site.makeFolder("sec/Last.One-GRP");
  const auto listing = fs::FolderListing::read(site.path("sec"));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->folders().size(), static_cast<std::size_t>(kReleases + 1));
  EXPECT_EQ(listing->files(), (std::vector<std::string>{".raidenftpd.acl.00001234deadbeef"}));
  std::size_t looked = 0;
  const auto dotted = fs::FolderListing::read(site.path("sec"), '.', [&](std::string_view) { return ++looked, true; });
  ASSERT_TRUE(dotted);
  EXPECT_EQ(looked, 1u);  // neither "." nor ".." nor a release
  EXPECT_EQ(dotted->names(), (std::vector<std::string>{".raidenftpd.acl.00001234deadbeef"}));
  EXPECT_EQ(fs::entryName(site.path("sec") + "/", "LAST.one-grp"), "Last.One-GRP");
  EXPECT_EQ(fs::entryName(site.path("sec") + "/", "filler2999-grp"), "Filler2999-GRP");
  EXPECT_EQ(fs::entryName(site.path("sec") + "/", "Filler3001-GRP"), std::nullopt);
}

// A folder removed while it is listed (a release deleted while a check looks through it) holds
// nothing more: its listing ends there, as readdir ends it, and is no failed one. The system answers
// the read of a removed folder's entries with ENOENT; the folder is reached here through the
// descriptor that keeps it open.
TEST(FileSystem, AFolderRemovedWhileListedListsEmpty) {
  testsite::TemporarySite site;
  site.makeFolder("rel");
  const int kept = ::open(site.path("rel").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(::rmdir(site.path("rel").c_str()), 0);
  const std::string removed = "/proc/self/fd/" + std::to_string(kept);
  const auto listing = fs::FolderListing::read(removed);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->names(), std::vector<std::string>{});
  EXPECT_EQ(fs::listFiles(removed), std::vector<std::string>{});
  EXPECT_EQ(fs::listFolders(removed), std::vector<std::string>{});
  ::close(kept);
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

namespace {

// Each release write, tried where the name it writes is a symbolic link: to a file outside the
// release, and dangling (to a name outside that does not exist yet). Nothing outside may change.
TEST(FileSystem, ReleaseWritesNeverGoThroughALink) {
  struct Write {
    const char* name;
    std::function<bool(const std::string& path)> call;
    bool replacesTheLink;  // false: the call fails and the link stays
  };
  const std::vector<Write> writes = {
      {"createExclusive", [](const std::string& p) { return fs::createExclusive(p, "new"); }, false},
      {"replaceByRename", [](const std::string& p) { return fs::replaceByRename(p, "new"); }, true},
      {"copyByRename", [](const std::string& p) { return fs::copyByRename(fs::folderOf(p) + "source", p); }, true},
      {"appendNoFollow", [](const std::string& p) { return fs::appendNoFollow(p, "new"); }, false},
  };
  for (const auto& write : writes) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(write.name) + (dangling ? ", dangling link" : ", link to a file"));
      testsite::TemporarySite site;
      site.write("release/source", "new");
      if (!dangling) site.write("outside/secret", "secret");
      site.makeFolder("outside");
      ASSERT_EQ(::symlink(site.path("outside/secret").c_str(), site.path("release/x").c_str()), 0);
      EXPECT_EQ(write.call(site.path("release/x")), write.replacesTheLink);
      EXPECT_EQ(site.exists("outside/secret"), !dangling);
      if (!dangling) {
        EXPECT_EQ(site.read("outside/secret"), "secret");
      }
      struct stat info{};
      ASSERT_EQ(::lstat(site.path("release/x").c_str(), &info), 0);
      EXPECT_EQ(S_ISLNK(info.st_mode), !write.replacesTheLink);
      if (write.replacesTheLink) {
        EXPECT_EQ(site.read("release/x"), "new");
      }
      std::size_t entries = 0;
      for (const auto& entry : std::filesystem::directory_iterator(site.path("release"))) entries += !entry.path().empty();
      EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
    }
  }
}




TEST(FileSystem, ReleaseWritesOnPlainNames) {
  testsite::TemporarySite site;
  site.makeFolder("rel");
  EXPECT_TRUE(fs::createExclusive(site.path("rel/a-missing"), ""));
  EXPECT_FALSE(fs::createExclusive(site.path("rel/a-missing"), "again")) << "exclusive: an existing name fails";
  EXPECT_TRUE(fs::replaceByRename(site.path("rel/a-missing"), "replaced"));
  EXPECT_EQ(site.read("rel/a-missing"), "replaced");
  EXPECT_TRUE(fs::appendNoFollow(site.path("rel/a-missing"), "+"));
  EXPECT_EQ(site.read("rel/a-missing"), "replaced+");
  EXPECT_FALSE(fs::appendNoFollow(site.path("rel/none"), "+")) << "append never creates";
  EXPECT_FALSE(site.exists("rel/none"));
  EXPECT_FALSE(fs::replaceByRename(site.path("gone/x"), "text")) << "a missing folder is not made";
  EXPECT_FALSE(site.exists("gone"));

  EXPECT_TRUE(fs::createOneFolder(site.path("rel/tag/")));
  EXPECT_TRUE(fs::folderExists(site.path("rel/tag")));
  EXPECT_FALSE(fs::createOneFolder(site.path("rel/tag")));
  EXPECT_FALSE(fs::createOneFolder(site.path("deleted/release/tag")));
  EXPECT_FALSE(site.exists("deleted"));
}

TEST(FileSystem, ReadPrefixIsBoundedAndFollowsNoLink) {
  testsite::TemporarySite site;
  site.write("big.nfo", std::string(200000, 'n'));
  site.write("outside", "secret");
  ASSERT_EQ(::symlink(site.path("outside").c_str(), site.path("link.nfo").c_str()), 0);
  EXPECT_EQ(fs::readPrefix(site.path("big.nfo"), 70000), std::string(70000, 'n'));
  EXPECT_EQ(fs::readPrefix(site.path("big.nfo"), 300000), std::string(200000, 'n'));
  EXPECT_EQ(fs::readPrefix(site.path("link.nfo"), 100), std::nullopt);
  EXPECT_EQ(fs::readPrefix(site.path("missing"), 100), std::nullopt);
  EXPECT_EQ(fs::readPrefix(site.root(), 100), std::nullopt);
}

// A pipe by a file's name (nobody writing to it) is no file: reading it fails at once, never waits.
TEST(FileSystem, ReadsRefuseAPipeWithoutWaiting) {
  testsite::TemporarySite site;
  ASSERT_EQ(::mkfifo(site.path("pipe.nfo").c_str(), 0644), 0);
  EXPECT_EQ(fs::readText(site.path("pipe.nfo")), std::nullopt);
  EXPECT_EQ(fs::readPrefix(site.path("pipe.nfo"), 100), std::nullopt);
}

// Lines of a file of any size, one at a time: either line end, the last line without one, a line over
// the bound skipped (also across read chunks), the reading stopped by the taker, a link read through.
TEST(FileSystem, ForEachLineStreamsBoundedLines) {
  testsite::TemporarySite site;
  const std::string longLine(fs::kStreamLineLimit + 1, 'L');
  const std::string atBound(fs::kStreamLineLimit, 'B');
  site.write("list", "one\r\ntwo\n\n" + longLine + "\r\n" + atBound + "\r\n" + longLine + "\nlast");
  ASSERT_EQ(::symlink(site.path("list").c_str(), site.path("linked").c_str()), 0);
  ASSERT_EQ(::mkfifo(site.path("pipe").c_str(), 0644), 0);
  for (const char* name : {"list", "linked"}) {
    std::vector<std::string> lines;
    EXPECT_TRUE(fs::forEachLine(site.path(name), [&](const std::string& line) {
      lines.push_back(line);
      return true;
    })) << name;
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", atBound, "last"})) << name;
  }
  std::vector<std::string> first;
  EXPECT_TRUE(fs::forEachLine(site.path("list"), [&](const std::string& line) {
    first.push_back(line);
    return first.size() < 2;
  }));
  EXPECT_EQ(first, (std::vector<std::string>{"one", "two"}));
  auto never = [](const std::string&) {
    ADD_FAILURE() << "no line expected";
    return true;
  };
  EXPECT_FALSE(fs::forEachLine(site.path("missing"), never));
  EXPECT_FALSE(fs::forEachLine(site.path("pipe"), never));
  EXPECT_FALSE(fs::forEachLine(site.root(), never));
}


TEST(FileSystem, LexicallyResolvedPaths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/ftp/iso/Rel/x.r00", "/ftp/iso/Rel/x.r00"},
      {"/ftp/iso/Rel/../../../etc/x.r00", "/etc/x.r00"},
      {"/ftp/iso/./Rel//x.r00", "/ftp/iso/Rel/x.r00"},
      {"/ftp/iso/Rel/sub/../", "/ftp/iso/Rel/"},
      {"/../x", "/x"},
      {"", ""},
  };
  for (const auto& [path, resolved] : cases) EXPECT_EQ(fs::lexicallyResolved(path), resolved) << path;
}

}  // namespace

namespace {

TEST(FileSystem, NamesFromOutsideFindTheirEntryInAnyLetterCase) {
  testsite::TemporarySite site;
  site.write("Rel/FILE_ID.DIZ", "d");
  site.write("Rel/file_id.nfo", "n");
  site.write("Rel/Twin.r00", "1");
  site.write("Rel/twin.R00", "2");
  site.write("Rel/twin.r00", "3");
  site.write("Rel/Pair.rar", "1");
  site.write("Rel/PAIR.rar", "2");
  site.makeFolder("Rel/Sub.Dir");
  site.write("Rel/Sub.Dir/Deep.TXT", "x");
  const std::string folder = site.path("Rel") + "/";
  struct Case {
    std::string name;
    std::optional<std::string> entry;
  };
  const std::vector<Case> cases = {
      {"FILE_ID.DIZ", "FILE_ID.DIZ"},  // exact
      {"file_id.diz", "FILE_ID.DIZ"},  // the one entry in another case
      {"File_Id.Nfo", "file_id.nfo"},
      {"twin.r00", "twin.r00"},        // exact wins over other spellings
      {"TWIN.R00", std::nullopt},      // several other spellings: none is meant
      {"pair.rar", std::nullopt},
      {"sub.dir", "Sub.Dir"},          // folders too
      {"missing.r00", std::nullopt},
      {"", std::nullopt},
      {"sub.dir/deep.txt", std::nullopt},  // one name, never a path
      {".", std::nullopt},                 // the folder itself and its parent are no entries
      {"..", std::nullopt},
      {std::string("Twin.r00\0x.r01", 14), std::nullopt},  // byte 0: not the file named before it
      {std::string("twin.r00\0", 9), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::entryName(folder, c.name), c.entry) << c.name;
  const fs::FolderEntries listedOnce(folder);
  for (const auto& c : cases) EXPECT_EQ(listedOnce.entryName(c.name), c.entry) << c.name;

  EXPECT_EQ(fs::entryPath(folder, "sub.dir/deep.txt"), folder + "Sub.Dir/Deep.TXT");
  EXPECT_EQ(fs::entryPath(folder, "SUB.DIR/./gone"), folder + "Sub.Dir/./gone");
  EXPECT_EQ(fs::entryPath(folder, "PAIR.RAR"), folder + "PAIR.RAR");  // unresolved: as given
  EXPECT_EQ(fs::entryName(site.path("nowhere") + "/", "x"), std::nullopt);

  // One listing for many names: what was removed since is gone, what was made since is found exactly.
  const fs::FolderEntries listed(folder);
  EXPECT_EQ(listed.entryName("file_id.diz"), "FILE_ID.DIZ");
  ASSERT_TRUE(fs::removeFile(folder + "FILE_ID.DIZ"));
  ASSERT_TRUE(fs::removeFile(folder + "PAIR.rar"));
  site.write("Rel/Late.nfo", "l");
  EXPECT_EQ(listed.entryName("file_id.diz"), std::nullopt);
  EXPECT_EQ(listed.entryName("pair.rar"), "Pair.rar");  // the one spelling left
  EXPECT_EQ(listed.entryName("Late.nfo"), "Late.nfo");
}

}  // namespace
