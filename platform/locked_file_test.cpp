#include "platform/locked_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "tests/support/full_disk.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::appendLocked;
using platform::rewriteLocked;

// Adds one line by reading the file and writing it whole again: the change that loses lines when the
// lock does not cover the read.
bool rewriteAddingLine(const std::string& path, const std::string& line) {
  return rewriteLocked(path, [&](const std::string& old) -> std::optional<std::string> { return old + line + "\r\n"; });
}

enum class Workers { processes, threads };

void PrintTo(Workers kind, std::ostream* out) { *out << (kind == Workers::processes ? "processes" : "threads"); }

// Runs `work(worker)` in `count` child processes or threads at once; true when every one returned true.
bool runConcurrently(Workers kind, int count, const std::function<bool(int)>& work) {
  if (kind == Workers::threads) {
    std::vector<std::thread> threads;
    std::vector<char> results(static_cast<std::size_t>(count), 0);
    for (int worker = 0; worker < count; ++worker) {
      threads.emplace_back([&, worker] { results[static_cast<std::size_t>(worker)] = work(worker) ? 1 : 0; });
    }
    for (auto& thread : threads) thread.join();
    return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
  }
  std::vector<pid_t> children;
  for (int worker = 0; worker < count; ++worker) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(work(worker) ? 0 : 1);
    children.push_back(child);
  }
  bool all = true;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

std::multiset<std::string> linesOf(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.insert(line);
  return lines;
}

// The line each worker writes in each round, and all of them as they should end up in the file.
std::string workerLine(int worker, int round) {
  return "worker" + std::to_string(worker) + "|round" + std::to_string(round);
}

std::multiset<std::string> everyWorkerLine(int workers, int rounds) {
  std::multiset<std::string> lines;
  for (int worker = 0; worker < workers; ++worker) {
    for (int round = 0; round < rounds; ++round) lines.insert(workerLine(worker, round) + "\r");
  }
  return lines;
}

class LockedFileConcurrency : public ::testing::TestWithParam<Workers> {};

// Every worker appends and rewrites in turn; a rewrite that read the file before another worker's
// change and renamed its copy over it afterwards would lose that change.
TEST_P(LockedFileConcurrency, ConcurrentWritersLoseNothing) {
  testsite::TemporarySite site;
  const std::string path = site.path("race.crc");
  constexpr int kWorkers = 6, kRounds = 60;
  bool ok = runConcurrently(GetParam(), kWorkers, [&](int worker) {
    bool all = true;
    for (int round = 0; round < kRounds; ++round) {
      std::string line = workerLine(worker, round);
      all = (round % 2 == 0 ? appendLocked(path, line + "\r\n") : rewriteAddingLine(path, line)) && all;
    }
    return all;
  });
  EXPECT_TRUE(ok);

  std::multiset<std::string> expected = everyWorkerLine(kWorkers, kRounds);
  std::multiset<std::string> got = linesOf(site.read("race.crc"));
  std::vector<std::string> lost;
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(lost));
  EXPECT_TRUE(lost.empty()) << lost.size() << " lines lost, the first: " << lost.front();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(platform::fs::listFiles(site.root()), std::vector<std::string>{"race.crc"}) << "temporary files left";
}

INSTANTIATE_TEST_SUITE_P(LockedFile, LockedFileConcurrency, ::testing::Values(Workers::processes, Workers::threads),
                         [](const auto& info) { return info.param == Workers::processes ? "Processes" : "Threads"; });

TEST(LockedFile, RewriteReplacesWholeAndKeepsMode) {
  testsite::TemporarySite site;
  const std::string path = site.path("users");
  site.write("users", "a\r\nb\r\n");
  ::chmod(path.c_str(), 0640);
  std::string seen;
  ASSERT_TRUE(rewriteLocked(path, [&](const std::string& old) -> std::optional<std::string> {
    seen = old;
    return std::string("c\r\n");
  }));
  EXPECT_EQ(seen, "a\r\nb\r\n");
  EXPECT_EQ(site.read("users"), "c\r\n");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(platform::fs::listFiles(site.root()), std::vector<std::string>{"users"});
}

TEST(LockedFile, NoChangeLeavesTheFileAlone) {
  testsite::TemporarySite site;
  const std::string path = site.path("users");
  site.write("users", "a\r\n");
  struct stat before{}, after{};
  ::stat(path.c_str(), &before);
  auto refuse = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_FALSE(rewriteLocked(path, refuse));
  EXPECT_EQ(site.read("users"), "a\r\n");
  ::stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not even replaced by a copy

  // A text that is the file's own is not written again.
  EXPECT_TRUE(rewriteLocked(path, [](const std::string& old) -> std::optional<std::string> { return old; }));
  ::stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A missing file that `change` declines to fill is not left behind as an empty file.
  EXPECT_FALSE(rewriteLocked(site.path("new"), refuse));
  EXPECT_FALSE(site.exists("new"));
  EXPECT_EQ(platform::fs::listFiles(site.root()), std::vector<std::string>{"users"});
}

TEST(LockedFile, MissingFiles) {
  testsite::TemporarySite site;
  auto add = [](const std::string& old) -> std::optional<std::string> { return old + "x"; };
  EXPECT_FALSE(rewriteLocked(site.path("a"), add, false));
  EXPECT_FALSE(site.exists("a"));
  EXPECT_TRUE(rewriteLocked(site.path("a"), add));
  EXPECT_EQ(site.read("a"), "x");

  EXPECT_FALSE(appendLocked(site.path("b"), "y", false));
  EXPECT_FALSE(site.exists("b"));
  EXPECT_TRUE(appendLocked(site.path("b"), "y"));
  EXPECT_TRUE(appendLocked(site.path("b"), "z", false));
  EXPECT_EQ(site.read("b"), "yz");

  EXPECT_FALSE(appendLocked(site.path("no/folder"), "y"));
  EXPECT_FALSE(rewriteLocked(site.path("no/folder"), add));
  EXPECT_FALSE(appendLocked("", "y"));
}

// A FIFO (or any file that is not a regular one) in place of an announce file or a record store is
// refused at once: opening a FIFO for writing waits for a reader that may never come.
TEST(LockedFile, AFifoIsRefusedWithoutWaiting) {
  // A refusal takes microseconds; a child still waiting after this long is stuck on the FIFO.
  constexpr auto kGenerousBound = std::chrono::seconds(5);
  constexpr auto kPoll = std::chrono::milliseconds(20);
  testsite::TemporarySite site;
  const std::string fifo = site.path("announce.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"append", [&] { return appendLocked(fifo, "line\r\n"); }},
      {"append, not created", [&] { return appendLocked(fifo, "line\r\n", false); }},
      {"rewrite", [&] { return rewriteAddingLine(fifo, "line"); }},
  };
  for (const auto& [name, call] : calls) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(call() ? 1 : 0);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + kGenerousBound;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
    }
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << name << ": still waiting on the FIFO";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": the FIFO was taken as a file";
  }
}

TEST(LockedFile, RecordFilesAreRegularFilesNeverReadWholeNorMadeWhereALinkLeadsNowhere) {
  testsite::TemporarySite site;
  site.write("board.dat", "1|a\r\n");
  std::filesystem::create_symlink(site.path("nowhere.dat"), site.path("dangling.dat"));
  std::filesystem::create_symlink(site.path("loop.dat"), site.path("looping.dat"));
  std::filesystem::create_symlink(site.path("looping.dat"), site.path("loop.dat"));
  std::filesystem::create_symlink("/dev/full", site.path("device.dat"));
  ASSERT_EQ(::mkfifo(site.path("pipe.dat").c_str(), 0600), 0);
  // Sparse: a runaway file over the bound, without writing it.
  site.write("huge.dat", "");
  ASSERT_EQ(::truncate(site.path("huge.dat").c_str(), static_cast<off_t>(platform::kRecordFileLimit) + 1), 0);

  auto addLine = [](const std::string& old) -> std::optional<std::string> { return old + "2|b\r\n"; };
  EXPECT_EQ(platform::readRecordFile(site.path("board.dat")), "1|a\r\n");
  EXPECT_TRUE(platform::rewriteRecordLocked(site.path("board.dat"), addLine));
  EXPECT_TRUE(platform::appendRecordLocked(site.path("board.dat"), "3|c\r\n"));
  EXPECT_EQ(site.read("board.dat"), "1|a\r\n2|b\r\n3|c\r\n");
  EXPECT_TRUE(platform::appendRecordLocked(site.path("new.dat"), "x"));
  EXPECT_EQ(site.read("new.dat"), "x");
  for (const char* name : {"dangling.dat", "looping.dat", "device.dat", "pipe.dat", "huge.dat"}) {
    EXPECT_EQ(platform::readRecordFile(site.path(name)), std::nullopt) << name;
    EXPECT_FALSE(platform::rewriteRecordLocked(site.path(name), addLine)) << name;
    // The appenders keep the readers' bound: a file past it takes no more.
    EXPECT_FALSE(platform::appendRecordLocked(site.path(name), "x")) << name;
  }
  // A link that leads nowhere stays as it is, and nothing is made where it points.
  EXPECT_FALSE(site.exists("nowhere.dat"));
  for (const char* name : {"dangling.dat", "looping.dat", "loop.dat"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(site.path(name))) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(site.path("huge.dat")), platform::kRecordFileLimit + 1);
  EXPECT_EQ(platform::appendRecordWithin(site.path("huge.dat"), "x"), platform::RecordAppend::kFull);
}

// The administrator keeps a record on another disk behind a link (here a chain of two, the first
// relative): every locked call reads and changes the file at the chain's end, writes its new copy
// beside that file and sweeps copies there, and the links stay links. A link that leads nowhere is
// refused by every call, and nothing is made.
TEST(LockedFile, ARecordBehindALinkIsChangedWhereTheLinkLeadsAndTheLinkStays) {
  testsite::TemporarySite site;
  site.makeFolder("data");
  site.write("disk/board.dat", "1|a\r\n");
  ASSERT_EQ(::chmod(site.path("disk/board.dat").c_str(), 0640), 0);
  std::filesystem::create_symlink(site.path("disk/board.dat"), site.path("disk/chain.dat"));
  std::filesystem::create_symlink("../disk/chain.dat", site.path("data/board.dat"));
  const std::string link = site.path("data/board.dat");
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string killedCopy = "disk/" + testsite::temporaryCopyName("board.dat", ended);
  site.write(killedCopy, "half");

  auto addLine = [](const std::string& line) {
    return [line](const std::string& old) -> std::optional<std::string> { return old + line; };
  };
  EXPECT_EQ(platform::readRecordFile(link), "1|a\r\n");
  EXPECT_TRUE(platform::appendRecordLocked(link, "2|b\r\n"));
  EXPECT_TRUE(platform::rewriteRecordLocked(link, addLine("3|c\r\n"), true, platform::kRecordFileLimit,
                                            platform::LeftCopies::kSwept));
  EXPECT_FALSE(site.exists(killedCopy)) << "the copies beside the file changed are swept";
  std::vector<std::string> held;
  EXPECT_TRUE(platform::withHeldRecordFile(link, [&](platform::HeldRecordFile& file) {
    file.forEachLine([&](const std::string& line) {
      held.push_back(line);
      return true;
    });
    EXPECT_TRUE(file.replaceLines([](const std::string& line) { return line + "!"; }));
  }));
  EXPECT_EQ(held, (std::vector<std::string>{"1|a", "2|b", "3|c"}));
  std::string temporary;
  platform::RewriteSteps steps;
  steps.throughLink = true;
  steps.change = [](const std::string& old, const platform::FileIdentity&) -> std::optional<std::string> {
    return old + "4|d\r\n";
  };
  steps.beforeRename = [&](const std::string& made, const platform::FileIdentity&) {
    temporary = made;
    return true;
  };
  EXPECT_TRUE(platform::rewriteLockedInSteps(link, steps));
  EXPECT_EQ(platform::fs::folderOf(temporary), site.path("disk/"));

  EXPECT_EQ(site.read("disk/board.dat"), "1|a!\r\n2|b!\r\n3|c!\r\n4|d\r\n");
  EXPECT_EQ(std::filesystem::read_symlink(link), "../disk/chain.dat");
  EXPECT_TRUE(std::filesystem::is_symlink(site.path("disk/chain.dat")));
  struct stat info{};
  ASSERT_EQ(::stat(site.path("disk/board.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::set<std::string> data, disk;
  for (const auto& entry : std::filesystem::directory_iterator(site.path("data"))) data.insert(entry.path().filename());
  for (const auto& entry : std::filesystem::directory_iterator(site.path("disk"))) disk.insert(entry.path().filename());
  EXPECT_EQ(data, std::set<std::string>{"board.dat"});
  EXPECT_EQ(disk, (std::set<std::string>{"board.dat", "chain.dat"}));

  // Led nowhere: the record's other disk gone.
  std::filesystem::remove_all(site.path("disk"));
  EXPECT_EQ(platform::readRecordFile(link), std::nullopt);
  EXPECT_EQ(platform::appendRecordWithin(link, "5|e\r\n"), platform::RecordAppend::kFailed);
  EXPECT_FALSE(platform::rewriteRecordLocked(link, addLine("5|e\r\n")));
  EXPECT_FALSE(platform::withHeldRecordFile(link, [](platform::HeldRecordFile&) { ADD_FAILURE() << "nothing to hold"; }));
  EXPECT_FALSE(platform::rewriteLockedInSteps(link, steps));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(site.exists("disk"));
  data.clear();
  for (const auto& entry : std::filesystem::directory_iterator(site.path("data"))) data.insert(entry.path().filename());
  EXPECT_EQ(data, std::set<std::string>{"board.dat"});
}

// A file at its bound is read and rewritten as ever: a rewrite that keeps it within the bound goes
// through, one that would pass it is not written, and an append takes only what still fits.
TEST(LockedFile, RecordFilesKeepOneBoundForReadersAndWriters) {
  testsite::TemporarySite site;
  site.write("small.dat", "12345");
  EXPECT_EQ(platform::appendRecordWithin(site.path("small.dat"), "67890", true, 10), platform::RecordAppend::kAppended);
  EXPECT_EQ(platform::appendRecordWithin(site.path("small.dat"), "x", true, 10), platform::RecordAppend::kFull);
  EXPECT_EQ(platform::appendRecordWithin(site.path("new.dat"), "far too long", true, 10), platform::RecordAppend::kFull);
  EXPECT_FALSE(site.exists("new.dat")) << "a file made for a refused append goes again";
  EXPECT_EQ(site.read("small.dat"), "1234567890");

  // Sparse, at the bound exactly.
  const std::string full = site.path("full.dat");
  site.write("full.dat", "1|a\r\n");
  ASSERT_EQ(::truncate(full.c_str(), static_cast<off_t>(platform::kRecordFileLimit)), 0);
  EXPECT_EQ(platform::appendRecordWithin(full, "2|b\r\n"), platform::RecordAppend::kFull);
  EXPECT_FALSE(platform::rewriteRecordLocked(full, [](const std::string& old) -> std::optional<std::string> {
    return old + "2|b\r\n";
  }));
  EXPECT_EQ(std::filesystem::file_size(full), platform::kRecordFileLimit);
  auto text = platform::readRecordFile(full);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), platform::kRecordFileLimit);
  EXPECT_TRUE(platform::rewriteRecordLocked(full, [](const std::string& old) -> std::optional<std::string> {
    return old.substr(0, 5);
  }));
  EXPECT_EQ(site.read("full.dat"), "1|a\r\n");
  EXPECT_TRUE(platform::appendRecordLocked(full, "2|b\r\n"));
}

// A held record file is read from its start as often as asked and replaced by its edited lines: every
// line ended by CR LF, lines given nothing for left out, a line too long to judge copied byte for byte
// (with a line end when it ended the file without one), the permission bits kept, no temporary left.
TEST(LockedFile, HeldRecordFileIsReadAndReplacedLineByLine) {
  testsite::TemporarySite site;
  const std::string path = site.path("board.dat");
  const std::string overlong(platform::fs::kStreamLineLimit + 10, 'L');
  struct Case {
    std::string before, after;
  };
  const Case cases[] = {
      {"keep\r\ndrop me\r\nedit\n\n" + overlong + "\r\nlast", "keep\r\nEDITED\r\n\r\n" + overlong + "\r\nlast\r\n"},
      {"drop\n" + overlong + "\nx", overlong + "\nx\r\n"},
      {"a\n" + overlong, "a\r\n" + overlong + "\r\n"},
      {"", ""},
  };
  auto edit = [](const std::string& line) -> std::optional<std::string> {
    if (line.starts_with("drop")) return std::nullopt;
    return line == "edit" ? "EDITED" : line;
  };
  for (const auto& c : cases) {
    site.write("board.dat", c.before);
    ::chmod(path.c_str(), 0640);
    std::vector<std::string> first, second;
    bool replaced = false;
    EXPECT_TRUE(platform::withHeldRecordFile(path, [&](platform::HeldRecordFile& file) {
      auto collect = [](std::vector<std::string>& into) {
        return [&into](const std::string& line) {
          into.push_back(line);
          return true;
        };
      };
      EXPECT_TRUE(file.forEachLine(collect(first)));
      EXPECT_TRUE(file.forEachLine(collect(second)));
      replaced = file.replaceLines(edit);
      // The held file is no longer the named one.
      EXPECT_FALSE(file.forEachLine(collect(first)));
      EXPECT_FALSE(file.replaceLines(edit));
    }));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(site.read("board.dat") == c.after) << c.before.substr(0, 20);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(platform::fs::listFiles(site.root()), std::vector<std::string>{"board.dat"});
  }

  // Nothing to hold: a missing file (not made) and a link that leads nowhere (nothing made there).
  ASSERT_EQ(::symlink(site.path("nowhere.dat").c_str(), site.path("linked.dat").c_str()), 0);
  for (const char* name : {"missing.dat", "linked.dat"}) {
    EXPECT_FALSE(platform::withHeldRecordFile(site.path(name), [](platform::HeldRecordFile&) {
      ADD_FAILURE() << "nothing to hold";
    })) << name;
  }
  EXPECT_FALSE(site.exists("missing.dat"));
  EXPECT_FALSE(site.exists("nowhere.dat"));
}

// A rewrite killed before its rename leaves its copy beside the file. The next rewrite of that file
// that sweeps (Tolmar's records, whose folders hold no user's files) takes the copies of that file
// whose writer is gone; a live writer's copy, other files' copies and every other file stay, and a
// rewrite that keeps copies (a release folder's record) takes none.
TEST(LockedFile, ARewriteSweepsWhatKilledRewritersLeftOfItsOwnFile) {
  testsite::TemporarySite site;
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string nukes = testsite::temporaryCopyName("nukes.dat", ended);
  const std::string messages = testsite::temporaryCopyName("msg.dat", ended);
  const std::string record = testsite::temporaryCopyName(".raidenftpd.acl", ended);
  const std::string kept[] = {testsite::temporaryCopyName("nukes.dat", ::getpid()),
                              testsite::temporaryCopyName("msg.dat", ::getpid()),
                              testsite::temporaryCopyName("request.dat", ended), "notes.txt"};
  for (const auto& name : {nukes, messages, record}) site.write(name, "half");
  for (const auto& name : kept) site.write(name, "kept");
  site.write("nukes.dat", "old\r\n");
  site.write("msg.dat", "m\r\n");
  site.write(".raidenftpd.acl", "");

  EXPECT_TRUE(platform::rewriteLocked(site.path(".raidenftpd.acl"), [](const std::string&) { return std::string("r\r\n"); }));
  EXPECT_TRUE(site.exists(record)) << "kept where a user may name a file so";
  EXPECT_TRUE(platform::rewriteRecordLocked(
      site.path("nukes.dat"), [](const std::string& old) { return "new\r\n" + old; }, true, platform::kRecordFileLimit,
      platform::LeftCopies::kSwept));
  EXPECT_EQ(site.read("nukes.dat"), "new\r\nold\r\n");
  EXPECT_FALSE(site.exists(nukes));
  EXPECT_TRUE(site.exists(messages)) << "another file's copy";
  EXPECT_TRUE(platform::withHeldRecordFile(site.path("msg.dat"), [](platform::HeldRecordFile& file) {
    EXPECT_TRUE(file.replaceLines([](const std::string& line) { return line + "!"; }));
  }));
  EXPECT_EQ(site.read("msg.dat"), "m!\r\n");
  EXPECT_FALSE(site.exists(messages));
  for (const auto& name : kept) EXPECT_EQ(site.read(name), "kept") << name;
}

// A file of the check folder, which holds the files of every release in progress, is not listed at
// every change: a rewrite marks the file before it writes its copy, and only a change that finds the
// mark (the rewrite was killed before its rename) sweeps the copies that killed rewriters left of that
// file, whether it appends, rewrites or holds it. A change of a file without the mark, or one that
// keeps copies, takes none; a live writer's copy and another file's stay.
TEST(LockedFile, AChangeOfACheckFolderFileFoundMarkedSweepsItsLeftCopies) {
  using platform::LeftCopies;
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const auto marked = [](const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool is = descriptor >= 0 && platform::fs::copyMayBeLeft(descriptor);
    if (descriptor >= 0) ::close(descriptor);
    return is;
  };
  const std::vector<std::pair<const char*, std::function<bool(const std::string&, LeftCopies)>>> changes = {
      {"append",
       [](const std::string& path, LeftCopies left) {
         return platform::appendRecordWithin(path, "b\r\n", true, platform::kRecordFileLimit, platform::kLockWaitLimit,
                                             left) == platform::RecordAppend::kAppended;
       }},
      {"rewrite",
       [](const std::string& path, LeftCopies left) {
         return platform::rewriteRecordLocked(
             path, [](const std::string& old) { return old + "c\r\n"; }, true, platform::kRecordFileLimit, left);
       }},
      {"hold", [](const std::string& path, LeftCopies left) {
         return platform::withHeldRecordFile(path, [](platform::HeldRecordFile&) {}, left);
       }}};
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    testsite::TemporarySite site;
    const std::string path = site.path("check/Rel.crc");
    const std::string left = "check/" + testsite::temporaryCopyName("Rel.crc", ended);
    const std::string kept[] = {"check/" + testsite::temporaryCopyName("Rel.crc", ::getpid()),
                                "check/" + testsite::temporaryCopyName("Other.crc", ended)};
    site.write("check/Rel.crc", "a\r\n");
    for (const std::string& name : kept) site.write(name, "kept");
    site.write(left, "half");

    // No mark: nothing is looked for.
    EXPECT_TRUE(change(path, LeftCopies::kMarked));
    EXPECT_TRUE(site.exists(left));
    platform::fs::markCopyMayBeLeft(path);
    EXPECT_TRUE(change(path, LeftCopies::kKept));
    EXPECT_TRUE(site.exists(left)) << "kept by a change that keeps copies";
    platform::fs::markCopyMayBeLeft(path);
    EXPECT_TRUE(change(path, LeftCopies::kMarked));
    EXPECT_FALSE(site.exists(left));
    EXPECT_FALSE(marked(path)) << "the mark goes with the copies";
    for (const std::string& name : kept) EXPECT_EQ(site.read(name), "kept") << name;
  }
}

// The mark stands from before the copy is written to the rename that puts the new file, which has
// none, in place.
TEST(LockedFile, ACheckFolderFileIsMarkedWhileItsCopyIsWritten) {
  testsite::TemporarySite site;
  const std::string path = site.path("check/Rel.announced");
  site.write("check/Rel.announced", "UPDATE\r\n");
  bool markedMeanwhile = false;
  platform::RewriteSteps steps;
  steps.change = [](const std::string& old, const platform::FileIdentity&) { return std::optional(old + "HALFWAY\r\n"); };
  steps.beforeRename = [&](const std::string&, const platform::FileIdentity&) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    markedMeanwhile = descriptor >= 0 && platform::fs::copyMayBeLeft(descriptor);
    if (descriptor >= 0) ::close(descriptor);
    return true;
  };
  ASSERT_TRUE(platform::rewriteLockedInSteps(path, steps, platform::LeftCopies::kMarked));
  EXPECT_TRUE(markedMeanwhile);
  EXPECT_EQ(site.read("check/Rel.announced"), "UPDATE\r\nHALFWAY\r\n");
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  EXPECT_FALSE(platform::fs::copyMayBeLeft(descriptor));
  ::close(descriptor);
}

// A held rewrite of the record at `path` that drops its "drop" lines; true when it was made.
bool dropHeldLines(const std::string& path) {
  bool replaced = false;
  return platform::withHeldRecordFile(path, [&](platform::HeldRecordFile& file) {
           replaced = file.replaceLines([](const std::string& kept) -> std::optional<std::string> {
             if (kept == "drop") return std::nullopt;
             return kept;
           });
         }) &&
         replaced;
}

// Appends while held rewrites drop lines: the lock keeps every append that is not dropped.
TEST_P(LockedFileConcurrency, AppendsSurviveHeldRewrites) {
  testsite::TemporarySite site;
  const std::string path = site.path("msg.dat");
  site.write("msg.dat", "");
  constexpr int kWorkers = 6, kRounds = 40;
  bool ok = runConcurrently(GetParam(), kWorkers, [&](int worker) {
    bool all = true;
    for (int round = 0; round < kRounds; ++round) {
      all = platform::appendRecordLocked(path, workerLine(worker, round) + "\r\n") && platform::appendRecordLocked(path, "drop\r\n") && all;
      all = dropHeldLines(path) && all;
    }
    return all;
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(linesOf(site.read("msg.dat")) == everyWorkerLine(kWorkers, kRounds)) << site.read("msg.dat").substr(0, 300);
  EXPECT_EQ(platform::fs::listFiles(site.root()), std::vector<std::string>{"msg.dat"}) << "temporary files left";
}

// Runs that reach a record through the administrator's link and runs that name its file lock the one
// file: appends, rewrites and held rewrites of both kinds at once lose nothing, and the link stays.
TEST_P(LockedFileConcurrency, RunsThroughALinkAndRunsNamingItsFileLoseNothing) {
  testsite::TemporarySite site;
  site.write("disk/msg.dat", "");
  site.makeFolder("data");
  std::filesystem::create_symlink(site.path("disk/msg.dat"), site.path("data/msg.dat"));
  constexpr int kWorkers = 6, kRounds = 30;
  bool ok = runConcurrently(GetParam(), kWorkers, [&](int worker) {
    const std::string path = site.path(worker % 2 == 0 ? "data/msg.dat" : "disk/msg.dat");
    bool all = true;
    for (int round = 0; round < kRounds; ++round) {
      const std::string line = workerLine(worker, round);
      all = (round % 2 == 0 ? platform::appendRecordLocked(path, line + "\r\n")
                            : platform::rewriteRecordLocked(path, [&](const std::string& old) -> std::optional<std::string> {
                                return old + line + "\r\ndrop\r\n";
                              })) &&
            all;
      all = dropHeldLines(path) && all;
    }
    return all;
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(linesOf(site.read("disk/msg.dat")) == everyWorkerLine(kWorkers, kRounds)) << site.read("disk/msg.dat").substr(0, 300);
  EXPECT_TRUE(std::filesystem::is_symlink(site.path("data/msg.dat")));
  EXPECT_EQ(platform::fs::listFiles(site.path("disk/")), std::vector<std::string>{"msg.dat"}) << "temporary files left";
  EXPECT_EQ(platform::fs::listFiles(site.path("data/")), std::vector<std::string>{"msg.dat"}) << "temporary files left";
}

// A held file removed while others append: an append waiting for the lock makes the file again, so
// every append is either in the removed file (taken by the one that removed it) or in the new one.
TEST_P(LockedFileConcurrency, AppendsSurviveAHeldFileRemoved) {
  testsite::TemporarySite site;
  const std::string path = site.path("mark");
  const std::string taken = site.path("taken");
  constexpr int kWorkers = 6, kRounds = 40;
  bool ok = runConcurrently(GetParam(), kWorkers, [&](int worker) {
    bool all = true;
    for (int round = 0; round < kRounds; ++round) {
      all = platform::appendRecordLocked(path, workerLine(worker, round) + "\r\n") && all;
      platform::withHeldRecordFile(path, [&](platform::HeldRecordFile& file) {
        std::string lines;
        all = file.forEachLine([&](std::string line) {
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
                lines += line + "\r\n";
                return true;
              }) && all;
        all = platform::appendRecordLocked(taken, lines) && all;
        all = file.remove() && !file.remove() && all;
      });
    }
    return all;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(linesOf(site.read("taken") + (site.exists("mark") ? site.read("mark") : "")), everyWorkerLine(kWorkers, kRounds));
}

TEST(LockedFile, WaitsForAHeldLock) {
  testsite::TemporarySite site;
  const std::string path = site.path("held");
  site.write("held", "");
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(holder);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(appendLocked(path, "after\r\n"));
  auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_EQ(site.read("held"), "after\r\n");
}

// A full disk takes the first bytes of a write and refuses the rest: the append leaves the file as it
// was (no torn line), and a file it made for nothing goes again.
TEST(LockedFile, AnAppendThatTheDiskCannotHoldLeavesNoPartOfIt) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: the file is missing
    std::uint64_t room;
  };
  const std::vector<Case> cases = {
      {"no room, existing file", std::string("alice|a.r00|1|Racers\r\n"), 0},
      {"room for half the line, existing file", std::string("alice|a.r00|1|Racers\r\n"), 5},
      {"no room, missing file", std::nullopt, 0},
      {"room for half the line, missing file", std::nullopt, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsite::TemporarySite site;
    if (c.before) site.write("record.crc", *c.before);
    {
      testsite::FullDiskStandIn full(c.room);
      errno = 0;
      EXPECT_FALSE(appendLocked(site.path("record.crc"), "bob|a.r01|1|Crew\r\n"));
      EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(site.exists("record.crc"), c.before.has_value());
    if (c.before) { EXPECT_EQ(site.read("record.crc"), *c.before); }
    // With space back the same append goes in whole.
    EXPECT_TRUE(appendLocked(site.path("record.crc"), "bob|a.r01|1|Crew\r\n"));
    EXPECT_EQ(site.read("record.crc"), c.before.value_or("") + "bob|a.r01|1|Crew\r\n");
  }
}

// The reply of a run is found whole or not at all: a piece that fails takes back the pieces before it
// (never another run's answer), and no later piece is written, even when space has come back.
TEST(AnswerFile, ARunsAnswerIsWholeOrAbsent) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string otherRun;  // what another run answered into the file first
    std::uint64_t room;    // space left when the run's second piece comes
  };
  const std::vector<Case> cases = {
      {"the run made the file", "", 0},
      {"the run made the file, half a piece fits", "", 4},
      {"another run answered first", "1\r\n\r\n > other run\r\n", 0},
      {"another run answered first, half a piece fits", "1\r\n\r\n > other run\r\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsite::TemporarySite site;
    const std::string path = site.path("Output/site-RECHECK.7");
    if (!c.otherRun.empty()) site.write("Output/site-RECHECK.7", c.otherRun);
    platform::AnswerFile answer;
    EXPECT_TRUE(answer.append(path, "1\r\n\r\n", 3, 1ms));
    EXPECT_TRUE(answer.append(path, " > a.r00 accepted...\r\n", 3, 1ms));
    EXPECT_EQ(site.read("Output/site-RECHECK.7"), c.otherRun + "1\r\n\r\n > a.r00 accepted...\r\n");
    {
      testsite::FullDiskStandIn full(c.room);
      EXPECT_FALSE(answer.append(path, " .--<<<  R A C E R S  >>>\r\n", 3, 1ms));
    }
    EXPECT_EQ(answer.failure(), std::strerror(ENOSPC));
    EXPECT_FALSE(answer.append(path, " > later piece\r\n", 3, 1ms)) << "nothing follows a failed piece";
    EXPECT_EQ(site.exists("Output/site-RECHECK.7"), !c.otherRun.empty());
    EXPECT_EQ(site.read("Output/site-RECHECK.7"), c.otherRun);
  }
}

// Two runs answering into one reply file (an event id they share), their pieces interleaved; then a
// piece of run A fails on a full disk. A's take-back never cuts B's text: it removes A's pieces only
// when they are the file's last bytes with nothing of B among them, and otherwise leaves the file.
TEST(AnswerFile, ATakeBackNeverCutsAnotherRunsText) {
  using namespace std::chrono_literals;
  struct Case {
    const char* order;     // who wrote each piece before A's failing one, in turn
    const char* expected;  // the file afterwards, each piece by the run's letter and number
  };
  const std::vector<Case> cases = {
      {"ABA", "A1B1A2"},    // B's text between A's pieces, A made the file
      {"BABA", "B1A1B2A2"}, // the same in a file B made
      {"AAB", "A1A2B1"},    // B's text after A's
      {"BAA", "B1"},        // A's pieces one stretch at the end: taken back
      {"AA", ""},           // A alone, who made the file: it goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    testsite::TemporarySite site;
    const std::string path = site.path("Output/site-RECHECK.7");
    platform::AnswerFile runA, runB;
    int piecesOfA = 0, piecesOfB = 0;
    for (const char* who = c.order; *who; ++who) {
      const bool a = *who == 'A';
      const std::string piece = std::string(1, *who) + std::to_string(a ? ++piecesOfA : ++piecesOfB);
      EXPECT_TRUE((a ? runA : runB).append(path, piece, 3, 1ms));
    }
    {
      testsite::FullDiskStandIn full;
      EXPECT_FALSE(runA.append(path, "A-last", 3, 1ms));
    }
    EXPECT_EQ(site.exists("Output/site-RECHECK.7"), std::string(c.expected) != "");
    if (site.exists("Output/site-RECHECK.7")) { EXPECT_EQ(site.read("Output/site-RECHECK.7"), c.expected); }
    // Nothing of A follows its failed piece.
    EXPECT_FALSE(runA.append(path, "A-later", 3, 1ms));
  }
}

TEST(AnswerFile, AFirstPieceThatFailsLeavesNoReplyAndNoLaterPiece) {
  using namespace std::chrono_literals;
  testsite::TemporarySite site;
  const std::string path = site.path("Output/ask-onFileUploaded.4");
  platform::AnswerFile answer;
  {
    testsite::FullDiskStandIn full;
    EXPECT_FALSE(answer.append(path, "1\r\n\r\n", 3, 1ms));
  }
  EXPECT_FALSE(answer.append(path, " .--<<<  R A C E R S  >>>\r\n", 3, 1ms));
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.4"));
  // Another file of the same run is a reply of its own.
  EXPECT_TRUE(answer.append(site.path("Output/ask-onFileUploaded.5"), "1\r\n\r\n", 3, 1ms));
}

}  // namespace

namespace {

std::optional<std::string> appended(const std::string& old, const std::string& line) { return old + line; }

unsigned bitsOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t inodeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Files rewritten together change only when all go into place: until then each new text waits beside
// its file, and what never goes into place leaves nothing behind.
TEST(RewriteTogether, NothingChangesUntilAllGoIntoPlace) {
  testsite::TemporaryFolder folder;
  folder.write("a.ini", "a\n");
  ASSERT_EQ(::chmod(folder.path("a.ini").c_str(), 0640), 0);
  folder.write("elsewhere/b.ini", "b\n");
  std::filesystem::create_symlink(folder.path("elsewhere/b.ini"), folder.path("b.ini"));
  {
    platform::RewriteTogether files;
    ASSERT_TRUE(files.add(folder.path("a.ini"), [](const std::string& old) { return appended(old, "new a\n"); }));
    ASSERT_TRUE(files.add(folder.path("b.ini"), [](const std::string& old) { return appended(old, "new b\n"); }, 0600));
    ASSERT_TRUE(files.add(folder.path("c.ini"), [](const std::string& old) { return appended(old, "new c\n"); }));
    // A file that cannot be written (a link that leads nowhere) is refused; the others wait as they are.
    std::filesystem::create_symlink(folder.path("gone/d.ini"), folder.path("d.ini"));
    EXPECT_FALSE(files.add(folder.path("d.ini"), [](const std::string& old) { return appended(old, "d\n"); }));
    EXPECT_EQ(folder.read("a.ini"), "a\n");
    EXPECT_EQ(folder.read("elsewhere/b.ini"), "b\n");
    EXPECT_FALSE(folder.exists("c.ini"));
  }
  // Dropped without going into place: no new file is left beside any of them.
  EXPECT_EQ(*platform::fs::listFiles(folder.root()), (std::vector<std::string>{"a.ini", "b.ini"}));
  EXPECT_EQ(*platform::fs::listFiles(folder.path("elsewhere")), std::vector<std::string>{"b.ini"});

  platform::RewriteTogether files;
  ASSERT_TRUE(files.add(folder.path("a.ini"), [](const std::string& old) { return appended(old, "new a\n"); }));
  ASSERT_TRUE(files.add(folder.path("b.ini"), [](const std::string& old) { return appended(old, "new b\n"); }, 0600));
  ASSERT_TRUE(files.add(folder.path("c.ini"), [](const std::string& old) { return appended(old, "new c\n"); }));
  EXPECT_EQ(files.putInPlace().placed, 3u);
  EXPECT_EQ(folder.read("a.ini"), "a\nnew a\n");
  EXPECT_EQ(bitsOf(folder.path("a.ini")), 0640u);
  // Through the link, the file it leads to; the link stays.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path("b.ini")));
  EXPECT_EQ(folder.read("elsewhere/b.ini"), "b\nnew b\n");
  EXPECT_EQ(bitsOf(folder.path("elsewhere/b.ini")), 0600u);
  EXPECT_EQ(folder.read("c.ini"), "new c\n");
}

// A file that already holds its new text is left alone; a file named twice gets both changes.
TEST(RewriteTogether, UnchangedFilesStayAndOneFileNamedTwiceGetsBoth) {
  testsite::TemporaryFolder folder;
  folder.write("a.ini", "a\n");
  folder.write("b.ini", "b\n");
  std::filesystem::create_symlink("b.ini", folder.path("also-b.ini"));
  const ino_t before = inodeOf(folder.path("a.ini"));
  platform::RewriteTogether files;
  ASSERT_TRUE(files.add(folder.path("a.ini"), [](const std::string& old) { return old; }));
  ASSERT_TRUE(files.add(folder.path("b.ini"), [](const std::string& old) { return appended(old, "first\n"); }));
  ASSERT_TRUE(files.add(folder.path("also-b.ini"), [](const std::string& old) { return appended(old, "second\n"); }));
  EXPECT_EQ(files.size(), 2u);
  EXPECT_FALSE(files.putInPlace().failed);
  EXPECT_EQ(inodeOf(folder.path("a.ini")), before);
  EXPECT_EQ(folder.read("b.ini"), "b\nfirst\nsecond\n");
  EXPECT_EQ(*platform::fs::listFiles(folder.root()), (std::vector<std::string>{"a.ini", "also-b.ini", "b.ini"}));
}


// A file another program writes after it was read (the FTP server saving its own settings) is not
// overwritten: nothing goes into place, and the file that changed is named.
TEST(RewriteTogether, AFileWrittenMeanwhileStopsAllBeforeTheFirstRename) {
  for (const bool byRename : {true, false}) {
    SCOPED_TRACE(byRename ? "replaced by a new file" : "written in place");
    testsite::TemporaryFolder folder;
    folder.write("a.ini", "a\n");
    folder.write("b.ini", "b\n");
    platform::RewriteTogether files;
    ASSERT_TRUE(files.add(folder.path("a.ini"), [](const std::string& old) { return appended(old, "new a\n"); }));
    ASSERT_TRUE(files.add(folder.path("b.ini"), [](const std::string& old) { return appended(old, "new b\n"); }));
    if (byRename) {
      ASSERT_TRUE(platform::fs::replaceByRename(folder.path("b.ini"), "server's b\n"));
    } else {
      ASSERT_TRUE(platform::fs::appendText(folder.path("b.ini"), "server's line\n", false));
    }
    const auto done = files.putInPlace();
    EXPECT_EQ(done.placed, 0u);
    EXPECT_EQ(done.failed, std::optional<std::size_t>(1));
    EXPECT_EQ(folder.read("a.ini"), "a\n");
    EXPECT_EQ(folder.read("b.ini"), byRename ? "server's b\n" : "b\nserver's line\n");
  }
}
}  // namespace
