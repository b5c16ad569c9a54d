#include "platform/file_replacement.h"

#include "platform/locked_file.h"
#include "platform/work_folder.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = platform::fs;

namespace {

// A file whose name is near the name limit is replaced as any other (the upload record and the
// announce list of a release with a long name): the temporary copy's name fits too.
TEST(FileReplacement, FilesWithNamesNearTheLimitAreReplaced) {
  testsite::TemporarySite site;
  for (std::size_t length : {fs::kNameLimit - 18, fs::kNameLimit - 17, fs::kNameLimit}) {
    SCOPED_TRACE(length);
    const std::string name = "rel/" + std::string(length - 4, 'n') + ".crc";
    site.write(name, "old");
    EXPECT_TRUE(fs::replaceByRename(site.path(name), "new"));
    EXPECT_TRUE(fs::replaceByRenameStreamed(site.path(name), [](const fs::PieceWriter& write) { return write("streamed"); }));
    EXPECT_EQ(site.read(name), "streamed");
    site.write("rel/source", "copied");
    EXPECT_TRUE(fs::copyByRename(site.path("rel/source"), site.path(name)));
    EXPECT_EQ(site.read(name), "copied");
  }
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(site.path("rel"))) entries += !entry.path().empty();
  EXPECT_EQ(entries, 4u) << "no temporary file is left behind";
}

TEST(FileReplacement, TemporariesOfEndedWritersAreSweptAway) {
  testsite::TemporarySite site;
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string gone[] = {testsite::temporaryCopyName(".message", ended),
                              testsite::temporaryCopyName("a.r00-missing", ended),
                              testsite::temporaryCopyName(".raidenftpd.acl", ended)};
  const std::string kept[] = {
      testsite::temporaryCopyName(".message", ::getpid()),         // its writer still runs
      testsite::temporaryCopyName(".message", ended, "0BADF00D"),  // not a name the writers give
      testsite::temporaryCopyName(".message", 0),
      "x" + testsite::temporaryCopyName(".message", ended),
      testsite::temporaryCopyName("", ended),
      ".message",
  };
  for (const auto& name : gone) site.write("rel/" + name, "half");
  for (const auto& name : kept) site.write("rel/" + name, "kept");
  const std::string folderLike = testsite::temporaryCopyName("tag", ended);
  const std::string linkLike = testsite::temporaryCopyName("link", ended);
  site.makeFolder("rel/" + folderLike);
  ASSERT_EQ(::symlink(site.path("rel/.message").c_str(), site.path("rel/" + linkLike).c_str()), 0);

  const auto replaced = [](const std::string&, const std::string& name) {
    return name == ".message" || name == "a.r00-missing" || name == ".raidenftpd.acl";
  };
  EXPECT_EQ(fs::removeLeftoverTemporaries(site.path("rel/"), replaced), 3);
  for (const auto& name : gone) EXPECT_FALSE(site.exists("rel/" + name)) << name;
  for (const auto& name : kept) EXPECT_EQ(site.read("rel/" + name), "kept") << name;
  EXPECT_TRUE(fs::folderExists(site.path("rel/" + folderLike)));
  EXPECT_TRUE(fs::entryExists(site.path("rel/" + linkLike)));
}

TEST(FileReplacement, OnlyTheCopiesOfTheNamedFileWhoseWriterIsGoneAreSwept) {
  testsite::TemporarySite site;
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string longName(fs::kNameLimit, 'n');
  const std::string gone[] = {testsite::temporaryCopyName("msg.dat", ended),
                              testsite::temporaryCopyName("msg.dat", ended, "00000001"),
                              // A long name's copies carry it cut.
                              testsite::temporaryCopyName(longName.substr(0, fs::kNameLimit - 18), ended)};
  const std::string kept[] = {testsite::temporaryCopyName("msg.dat", ::getpid()),  // its writer still runs
                              testsite::temporaryCopyName("nukes.dat", ended),     // another file's
                              testsite::temporaryCopyName("msg.da", ended), testsite::temporaryCopyName("xmsg.dat", ended),
                              "msg.dat", "notes.txt"};
  for (const auto& name : gone) site.write("data/" + name, "half");
  for (const auto& name : kept) site.write("data/" + name, "kept");

  EXPECT_EQ(fs::removeLeftoverCopiesOf(site.path("data/msg.dat")), 2);
  EXPECT_EQ(fs::removeLeftoverCopiesOf(site.path("data/" + longName)), 1);
  for (const auto& name : gone) EXPECT_FALSE(site.exists("data/" + name)) << name;
  for (const auto& name : kept) EXPECT_EQ(site.read("data/" + name), "kept") << name;
}

// A replacement made piece by piece: small and large pieces land in order; an incomplete one leaves
// the old file and no temporary behind.
TEST(FileReplacement, StreamedReplacementIsRenamedOnlyWhenComplete) {
  testsite::TemporarySite site;
  const std::string path = site.path("board.dat");
  site.write("board.dat", "old\r\n");
  const std::string large(200 * 1024, 'x');
  std::string expected;
  EXPECT_TRUE(fs::replaceByRenameStreamed(path, [&](const fs::PieceWriter& write) {
    for (int i = 0; i < 3000; ++i) {
      std::string piece = std::to_string(i) + (i % 1000 == 999 ? large : "") + "\r\n";
      expected += piece;
      if (!write(piece)) return false;
    }
    return true;
  }));
  EXPECT_TRUE(site.read("board.dat") == expected);
  EXPECT_FALSE(fs::replaceByRenameStreamed(path, [](const fs::PieceWriter& write) { return write(std::string(100000, 'y')) && false; }));
  EXPECT_TRUE(site.read("board.dat") == expected);
  EXPECT_EQ(fs::listFiles(site.root()), std::vector<std::string>{"board.dat"});
}

// Every way a file is replaced by rename, each putting "new" in place of the file at `path` (with
// `mode` where the way takes one; copyByRename takes none).
struct ReplacementWay {
  const char* name;
  bool takesMode;
  std::function<bool(const std::string& path, unsigned mode)> replace;
};
const ReplacementWay kReplacementWays[] = {
    {"replaceByRename", true, [](const std::string& path, unsigned mode) { return fs::replaceByRename(path, "new", mode); }},
    {"replaceByRenameStreamed", true,
     [](const std::string& path, unsigned mode) {
       return fs::replaceByRenameStreamed(path, [](const fs::PieceWriter& write) { return write("ne") && write("w"); }, mode);
     }},
    {"FileBeside", true,
     [](const std::string& path, unsigned mode) {
       fs::FileBeside beside(path, "new", mode);
       return beside.putInPlace();
     }},
    {"copyByRename", false,
     [](const std::string& path, unsigned) {
       const std::string source = fs::folderOf(path) + "source";
       return fs::writeText(source, "new") && fs::copyByRename(source, path);
     }},
};

struct FileState {
  uid_t user = 0;
  gid_t group = 0;
  unsigned mode = 0;
};
std::optional<FileState> stateOf(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileState{info.st_uid, info.st_gid, info.st_mode & 07777};
}

// The server's user owns its files; an administrator's root run that replaces one leaves it the
// server's, with the bits it had (set-id bits too: they are set after the owner, whose change would
// clear them), and says nothing. A file new under its name takes its folder's owner: here root's.
TEST(FileReplacement, AReplacementKeepsTheOwnerAndGroupOfWhatItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kServerUser = 65534;
  constexpr gid_t kServerGroup = 65534;
  for (const ReplacementWay& way : kReplacementWays) {
    for (unsigned mode : {0600u, 02750u}) {
      SCOPED_TRACE(std::string(way.name) + " mode " + std::to_string(mode));
      testsite::TemporarySite site;
      const std::string path = site.path("data/file");
      site.write("data/file", "old");
      ASSERT_EQ(::chown(path.c_str(), kServerUser, kServerGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      ::testing::internal::CaptureStderr();
      const bool replaced = way.replace(path, mode);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ASSERT_TRUE(replaced);
      EXPECT_EQ(site.read("data/file"), "new");
      const auto state = stateOf(path);
      ASSERT_TRUE(state);
      EXPECT_EQ(state->user, kServerUser);
      EXPECT_EQ(state->group, kServerGroup);
      if (way.takesMode) {
        EXPECT_EQ(state->mode, mode);
      }

      ASSERT_TRUE(way.replace(site.path("data/new"), mode));
      const auto made = stateOf(site.path("data/new"));
      ASSERT_TRUE(made);
      EXPECT_EQ(made->user, ::geteuid());
      EXPECT_EQ(made->group, ::getegid());
    }
  }
}

// What a writer that is not root (a program started as another user than the server's) makes of
// another's file, run in a child process with the writer's ids, in a folder everybody may write.
struct OwnedReplacement {
  std::string path;  // of the file replaced
  std::optional<FileState> after;
  std::string said;  // on stderr
  bool replaced = false;
};
constexpr uid_t kWriter = 4242;
constexpr gid_t kWriterGroup = 4242, kSharedGroup = 4343, kOtherGroup = 65534;
constexpr uid_t kOtherUser = 65534;
OwnedReplacement replaceAsWriter(const ReplacementWay& way, uid_t owner, gid_t group, unsigned mode) {
  testsite::TemporarySite site;
  site.makeFolder("shared");
  ::chmod(site.root().c_str(), 0755);
  ::chmod(site.path("shared").c_str(), 0777);
  const std::string path = site.path("shared/file");
  site.write("shared/file", "old");
  site.write("said", "");
  OwnedReplacement result;
  result.path = path;
  if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0) return result;
  const int said = ::open(site.path("said").c_str(), O_WRONLY | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {kWriterGroup, kSharedGroup};
    if (said < 0 || ::dup2(said, STDERR_FILENO) < 0 || ::setgroups(2, groups) != 0 ||
        ::setresgid(kWriterGroup, kWriterGroup, kWriterGroup) != 0 || ::setresuid(kWriter, kWriter, kWriter) != 0) {
      ::_exit(2);
    }
    ::_exit(way.replace(path, mode) ? 0 : 1);
  }
  if (said >= 0) ::close(said);
  int status = 0;
  result.replaced = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.after = stateOf(path);
  result.said = site.read("said");
  return result;
}

// A writer that may not set the replaced file's owner keeps its group where it is in it, and says in
// one line what the file has now; the group of its own file it keeps silently where it may.
TEST(FileReplacement, AWriterThatMayNotSetTheOwnerKeepsWhatItMayAndSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make files of other users and act as another";
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    uid_t user;
    gid_t keptGroup;
    bool said;
  } cases[] = {
      {"another user's file in a group the writer is in", kOtherUser, kSharedGroup, kWriter, kSharedGroup, true},
      {"another user's file in a group the writer is not in", kOtherUser, kOtherGroup, kWriter, kWriterGroup, true},
      {"the writer's file in another group of its", kWriter, kSharedGroup, kWriter, kSharedGroup, false},
      {"the writer's file in a group it is not in", kWriter, kOtherGroup, kWriter, kWriterGroup, true},
      {"the writer's file in its own group", kWriter, kWriterGroup, kWriter, kWriterGroup, false},
  };
  for (const auto& c : cases) {
    for (const ReplacementWay& way : kReplacementWays) {
      SCOPED_TRACE(std::string(c.what) + ", " + way.name);
      const OwnedReplacement made = replaceAsWriter(way, c.owner, c.group, 0640);
      EXPECT_TRUE(made.replaced);
      ASSERT_TRUE(made.after);
      EXPECT_EQ(made.after->user, c.user);
      EXPECT_EQ(made.after->group, c.keptGroup);
      if (way.takesMode) {
        EXPECT_EQ(made.after->mode, 0640u);
      }
      if (c.said) {
        EXPECT_EQ(made.said, "cannot keep the owner and group of " + made.path + " (" + std::to_string(c.owner) + ":" +
                                 std::to_string(c.group) + "): the new file has " + std::to_string(c.user) + ":" +
                                 std::to_string(c.keptGroup) + "\n");
      } else {
        EXPECT_EQ(made.said, "");
      }
    }
  }
}

// Every way the programs make a file or folder, each making new entries in `folder` and giving what
// they are while they are there.
struct MakingWay {
  const char* name;
  std::function<std::vector<std::optional<FileState>>(const std::string& folder)> make;
};
std::optional<FileState> entryStateOf(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileState{info.st_uid, info.st_gid, info.st_mode & 07777};
}
std::vector<std::optional<FileState>> statesOf(const std::vector<std::string>& paths) {
  std::vector<std::optional<FileState>> states;
  for (const std::string& path : paths) states.push_back(entryStateOf(path));
  return states;
}
const MakingWay kMakingWays[] = {
    {"createExclusive", [](const std::string& folder) {
       return fs::createExclusive(folder + "new", "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"writeText", [](const std::string& folder) {
       return fs::writeText(folder + "new", "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"appendText", [](const std::string& folder) {
       return fs::appendText(folder + "new", "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"copyFile", [](const std::string& folder) {
       return fs::copyFile(folder + "../source", folder + "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"createOneFolder", [](const std::string& folder) {
       return fs::createOneFolder(folder + "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"createFolder with a missing parent", [](const std::string& folder) {
       return fs::createFolder(folder + "new/deeper") ? statesOf({folder + "new", folder + "new/deeper"}) : statesOf({});
     }},
    {"a work folder", [](const std::string& folder) {
       auto work = platform::WorkFolder::create(folder + "work", "run-");
       return work ? statesOf({folder + "work", work->path()}) : statesOf({});
     }},
    {"appendLocked", [](const std::string& folder) {
       return platform::appendLocked(folder + "new", "new") ? statesOf({folder + "new"}) : statesOf({});
     }},
    {"rewriteLocked", [](const std::string& folder) {
       return platform::rewriteLocked(folder + "new", [](const std::string&) { return std::string("new"); })
                  ? statesOf({folder + "new"})
                  : statesOf({});
     }},
    {"an answer file", [](const std::string& folder) {
       platform::AnswerFile answer;
       return answer.append(folder + "new", "new", 1, std::chrono::milliseconds(1)) ? statesOf({folder + "new"})
                                                                                    : statesOf({});
     }},
    {"RewriteTogether", [](const std::string& folder) {
       platform::RewriteTogether files;
       bool added = files.add(folder + "new", [](const std::string&) { return std::string("new"); });
       return added && !files.putInPlace().failed ? statesOf({folder + "new"}) : statesOf({});
     }},
};
// ...and every way of replacing by rename, on a name that holds nothing.
std::vector<MakingWay> everyMakingWay() {
  std::vector<MakingWay> ways(std::begin(kMakingWays), std::end(kMakingWays));
  for (const ReplacementWay& way : kReplacementWays) {
    ways.push_back({way.name, [&way](const std::string& folder) {
                      return way.replace(folder + "new", 0640) ? statesOf({folder + "new"}) : statesOf({});
                    }});
  }
  return ways;
}

// What a root run makes in a folder takes the folder's owner and group, silently: in a folder of the
// server's user, the server's; in root's folder of another group, that group; in root's own, root's.
TEST(FileReplacement, WhatARootRunMakesTakesTheOwnerAndGroupOfItsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const struct {
    const char* what;
    uid_t user;
    gid_t group;
  } folders[] = {{"the server's user's folder", 65534, 65534}, {"root's folder of another group", 0, 4343},
                 {"root's own folder", 0, 0}};
  for (const auto& folder : folders) {
    for (const MakingWay& way : everyMakingWay()) {
      SCOPED_TRACE(std::string(folder.what) + ", " + way.name);
      testsite::TemporarySite site;
      site.write("source", "new");
      site.makeFolder("data");
      ASSERT_EQ(::chown(site.path("data").c_str(), folder.user, folder.group), 0);
      ::testing::internal::CaptureStderr();
      const auto made = way.make(site.path("data/"));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ASSERT_FALSE(made.empty());
      for (const auto& state : made) {
        ASSERT_TRUE(state);
        EXPECT_EQ(state->user, folder.user);
        EXPECT_EQ(state->group, folder.group);
      }
    }
  }
}

// Runs `work` in a child process, with its stderr kept, once `limit` has taken from it what it may not
// do; true when the child ended well.
bool ranLimited(const std::function<bool()>& limit, const std::function<bool()>& work, std::string& said) {
  testsite::TemporaryFolder out;
  const int descriptor = ::open(out.path("said").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t child = ::fork();
  if (child == 0) {
    if (descriptor < 0 || ::dup2(descriptor, STDERR_FILENO) < 0 || !limit()) ::_exit(2);
    ::_exit(work() ? 0 : 1);
  }
  if (descriptor >= 0) ::close(descriptor);
  int status = 0;
  const bool ended = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  said = out.read("said");
  return ended;
}

// Runs `work` in a child process that keeps root but lacks the right to give files away (as in a
// container that drops it), with its stderr kept; true when the child ended well.
bool asRootWithoutChown(const std::function<bool()>& work, std::string& said) {
  return ranLimited(
      [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        data[0].effective &= ~(1u << CAP_CHOWN);
        return ::syscall(SYS_capset, &header, data) == 0;
      },
      work, said);
}

// Runs `work` in a child process in which no open file tells its owner: fstat fails with EIO (a file
// system that lost its connection), whichever system call the C library makes of it, while a look at
// a file by its path still answers. Its stderr is kept; true when the child ended well.
bool withOpenFilesUntold(const std::function<bool()>& work, std::string& said) {
  return ranLimited(
      [] {
        constexpr std::uint32_t kNumberAt = offsetof(seccomp_data, nr), kArchitectureAt = offsetof(seccomp_data, arch);
        // The low half of the flags of newfstatat, on this little-endian machine.
        constexpr std::uint32_t kFlagsAt = offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t);
        sock_filter rules[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchitectureAt),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumberAt),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fstat, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_newfstatat, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsAt),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
      },
      work, said);
}

// A root run that may not give what it makes away leaves it root's and says so, once for each entry.
TEST(FileReplacement, ARootRunThatMayNotGiveItsNewFilesAwaySaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make files of other users and act as another";
  testsite::TemporarySite site;
  site.makeFolder("data");
  ASSERT_EQ(::chown(site.path("data").c_str(), 65534, 65534), 0);
  std::string said;
  EXPECT_TRUE(asRootWithoutChown(
      [&] { return fs::createExclusive(site.path("data/file"), "new") && fs::createOneFolder(site.path("data/folder")); },
      said));
  EXPECT_EQ(said, "cannot give " + site.path("data/file") + " the owner and group of its folder (65534:65534): it has 0:0\n"
                  "cannot give " + site.path("data/folder") + " the owner and group of its folder (65534:65534): it has 0:0\n");
  for (const char* made : {"data/file", "data/folder"}) {
    const auto state = entryStateOf(site.path(made));
    ASSERT_TRUE(state) << made;
    EXPECT_EQ(state->user, 0u) << made;
  }
}

// A root run that cannot tell what owner a new file has cannot know it gave the file its owner: it
// says so, for a file made new in a folder of the server's user and for one replaced, as where it
// may not give the file away.
TEST(FileReplacement, ARootRunThatCannotTellANewFilesOwnerSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  testsite::TemporarySite site;
  site.makeFolder("data");
  ASSERT_EQ(::chown(site.path("data").c_str(), 65534, 65534), 0);
  site.write("data/kept", "old");
  ASSERT_EQ(::chown(site.path("data/kept").c_str(), 65534, 65534), 0);
  std::string said;
  EXPECT_TRUE(withOpenFilesUntold(
      [&] { return fs::createExclusive(site.path("data/file"), "new") && fs::replaceByRename(site.path("data/kept"), "new"); },
      said));
  EXPECT_EQ(said, "cannot give " + site.path("data/file") + " the owner and group of its folder (65534:65534): it has 0:0\n"
                  "cannot keep the owner and group of " + site.path("data/kept") + " (65534:65534): the new file has 0:0\n");
  EXPECT_EQ(site.read("data/kept"), "new");
}

// A run as any other user than root makes its files its own, as before, and says nothing, whoever
// owns the folder.
TEST(FileReplacement, WhatARunOfAnotherUserMakesIsItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make files of other users and act as another";
  for (const MakingWay& way : everyMakingWay()) {
    SCOPED_TRACE(way.name);
    testsite::TemporarySite site;
    site.write("source", "new");
    ::chmod(site.root().c_str(), 0755);
    ::chmod(site.path("source").c_str(), 0644);
    site.makeFolder("data");
    ASSERT_EQ(::chown(site.path("data").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(site.path("data").c_str(), 0777), 0);
    site.write("said", "");
    const int said = ::open(site.path("said").c_str(), O_WRONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
      if (said < 0 || ::dup2(said, STDERR_FILENO) < 0 || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(kWriterGroup, kWriterGroup, kWriterGroup) != 0 || ::setresuid(kWriter, kWriter, kWriter) != 0) {
        ::_exit(2);
      }
      const auto made = way.make(site.path("data/"));
      bool own = !made.empty();
      for (const auto& state : made) own = own && state && state->user == kWriter && state->group == kWriterGroup;
      ::_exit(own ? 0 : 1);
    }
    if (said >= 0) ::close(said);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(site.read("said"), "");
  }
}

// A replacement that is mostly another file's bytes copies them as they are, between and after the
// pieces it writes: from a file beside it (which the kernel copies) and from one elsewhere that it
// cannot (a memory file: read and written by the program). The new file holds no room past its end,
// also when it is smaller than the file it copies from. A stretch the file does not hold fails the
// replacement, which leaves the old file and no temporary behind.
TEST(FileReplacement, StretchesOfAnotherFileAreCopiedAsTheyAre) {
  testsite::TemporarySite site;
  std::string source;
  for (int row = 0; row < 20000; ++row) source += "Filler" + std::to_string(row) + "-GRP\tbob\tCrew\t777\t0\r\n";
  site.write("source.acl", source);
  const int memory = ::memfd_create("source", MFD_CLOEXEC);
  ASSERT_GE(memory, 0);
  ASSERT_EQ(::write(memory, source.data(), source.size()), static_cast<ssize_t>(source.size()));
  const int beside = ::open(site.path("source.acl").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(beside, 0);
  const std::string path = site.path("record.acl");
  const std::size_t middle = source.size() / 2;
  for (const int from : {beside, memory}) {
    SCOPED_TRACE(from == beside ? "a file beside it" : "a memory file");
    site.write("record.acl", "old\r\n");
    EXPECT_TRUE(fs::replaceByRenameStreamed(path, [&](const fs::PieceWriter& write, const fs::StretchCopier& copy) {
      return write("first\r\n") && copy(from, 0, middle) && write("changed\r\n") && copy(from, middle, source.size() - middle) &&
             copy(from, 0, 0) && write("last\r\n");
    }));
    EXPECT_TRUE(site.read("record.acl") ==
                "first\r\n" + source.substr(0, middle) + "changed\r\n" + source.substr(middle) + "last\r\n");
    EXPECT_TRUE(fs::replaceByRenameStreamed(path, [&](const fs::PieceWriter& write, const fs::StretchCopier& copy) {
      return copy(from, 0, middle) && write("cut\r\n");
    }));
    EXPECT_TRUE(site.read("record.acl") == source.substr(0, middle) + "cut\r\n");
    struct stat made{};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    EXPECT_LT(static_cast<std::uint64_t>(made.st_blocks) * 512, middle + 64 * 1024);

    site.write("record.acl", "old\r\n");
    EXPECT_FALSE(fs::replaceByRenameStreamed(path, [&](const fs::PieceWriter& write, const fs::StretchCopier& copy) {
      return write("first\r\n") && copy(from, middle, source.size());
    }));
    EXPECT_EQ(site.read("record.acl"), "old\r\n");
    EXPECT_EQ(fs::listFiles(site.root()), (std::vector<std::string>{"record.acl", "source.acl"}));
  }
  ::close(beside);
  ::close(memory);
}

}  // namespace
