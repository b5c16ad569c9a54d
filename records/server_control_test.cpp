#include "records/server_control.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"

#include "tests/support/record_passes.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using records::AclFileServerControl;

// A release folder with files of mixed case, a subfolder and a name with brackets.
class ServerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.diz", "B.DIZ", "c.nfo", "[x].nfo", "x.dizzy"}) {
      site.write(std::string("rel/") + name, "");
    }
    site.makeFolder("rel/Sample");
  }
  std::string record() const { return site.read("rel/.raidenftpd.acl"); }

  testsite::TemporarySite site;
  AclFileServerControl control;
};

TEST_F(ServerControlTest, SetPathAccessWritesTheFoldersRecord) {
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    const char* record;
  };
  const std::vector<Case> cases = {
      {"a file", "rel/c.nfo", true, "c.nfo\tuser\tgrp\t766\t0\r\n"},
      {"a folder with its trailing slash", "rel/Sample/", true, "Sample\tuser\tgrp\t766\t0\r\n"},
      {"a folder without", "rel/Sample", true, "Sample\tuser\tgrp\t766\t0\r\n"},
      {"wildcard in any case", "rel/*.DiZ", true, "a.diz\tuser\tgrp\t766\t0\r\nB.DIZ\tuser\tgrp\t766\t0\r\n"},
      {"question mark", "rel/?.nfo", true, "c.nfo\tuser\tgrp\t766\t0\r\n"},
      {"wildcard for everything but the record", "rel/*",
       true,
       "a.diz\tuser\tgrp\t766\t0\r\nB.DIZ\tuser\tgrp\t766\t0\r\nc.nfo\tuser\tgrp\t766\t0\r\n"
       "x.dizzy\tuser\tgrp\t766\t0\r\n[x].nfo\tuser\tgrp\t766\t0\r\nSample\tuser\tgrp\t766\t0\r\n"},
      {"brackets are part of the name", "rel/[x].nfo", true, "[x].nfo\tuser\tgrp\t766\t0\r\n"},
      {"brackets in a wildcard too", "rel/[x]*", true, "[x].nfo\tuser\tgrp\t766\t0\r\n"},
      {"wildcard matching nothing", "rel/*.sfv", true, ""},
      {"missing path", "rel/missing.nfo", false, ""},
      {"missing folder", "rel/Sample2/", false, ""},
  };
  for (const auto& c : cases) {
    site.write("rel/.raidenftpd.acl", "");
    EXPECT_EQ(control.setPathAccess("766", "user", "grp", site.path(c.path), 1, 0), c.ok) << c.name;
    EXPECT_EQ(record(), c.record) << c.name;
  }
}

TEST_F(ServerControlTest, SeveralEntriesOfAFolderInOneChange) {
  site.write("rel/.raidenftpd.acl", "c.nfo\told\tgrp\t544\t1\r\nother\tbob\tCrew\t766\t0\r\n");
  // Names are exact ("*.diz" is none); a missing one is left out and makes the call report it.
  EXPECT_FALSE(control.setAccessOfEntries("766", "user", "grp", site.path("rel/"), {"a.diz", "c.nfo", "missing", "*.diz", "a.diz"},
                                          1, 0));
  EXPECT_EQ(record(), "c.nfo\tuser\tgrp\t766\t1\r\nother\tbob\tCrew\t766\t0\r\na.diz\tuser\tgrp\t766\t0\r\n");
  EXPECT_TRUE(control.setAccessOfEntries("544", "u2", "g2", site.path("rel/"), {"B.DIZ"}, 1, 0));
  EXPECT_TRUE(control.setAccessOfEntries("544", "u2", "g2", site.path("rel/"), {}, 1, 0));
  EXPECT_EQ(AclFileServerControl::entryOf(site.path("rel/B.DIZ"))->mode, "544");
}

TEST_F(ServerControlTest, AnExistingNameWithPatternCharactersMeansOnlyItself) {
  testsite::TemporaryFolder folder;
  folder.write("What?.Rel--INCOMPLETE", "");
  folder.write("WhatX.Rel--INCOMPLETE", "");
  ASSERT_TRUE(control.setPathAccess("544", "user", "grp", folder.path("What?.Rel--INCOMPLETE"), 1, 0));
  EXPECT_EQ(folder.read(".raidenftpd.acl"), "What?.Rel--INCOMPLETE\tuser\tgrp\t544\t0\r\n");
}

TEST_F(ServerControlTest, StatusOwnerAndGroupOfTheSelectedPath) {
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("rel/a.diz"), {"", "racer", "GRP", "766", "1"}));
  // Changing access keeps the mark and the other entries.
  ASSERT_TRUE(control.setPathAccess("544", "other", "OTH", site.path("rel/a.diz"), 1, 0));
  ASSERT_TRUE(control.setPathAccess("544", "other", "OTH", site.path("rel/c.nfo"), 1, 0));
  EXPECT_EQ(record(), "a.diz\tother\tOTH\t544\t1\r\nc.nfo\tother\tOTH\t544\t0\r\n");

  struct Case {
    std::string path;
    bool exists;
    std::optional<std::string> status, owner, group, mode;
  };
  const std::vector<Case> cases = {
      {"rel/a.diz", true, "1", "other", "OTH", "544"},
      {"rel/c.nfo", true, "0", "other", "OTH", "544"},
      {"rel/B.DIZ", true, "0", "", "", std::nullopt},      // no entry yet
      {"rel/A.DIZ", false, "0", "", "", std::nullopt},     // names are exact on this file system
      {"rel/Sample/x", false, "0", "", "", std::nullopt},  // a folder without a record
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control.selectPath(site.path(c.path)), c.exists) << c.path;
    EXPECT_EQ(control.pathStatus(), c.status) << c.path;
    EXPECT_EQ(control.pathOwner(), c.owner) << c.path;
    EXPECT_EQ(control.pathGroup(), c.group) << c.path;
    EXPECT_EQ(control.pathMode(), c.mode) << c.path;
  }
  AclFileServerControl fresh;
  EXPECT_EQ(fresh.pathStatus(), std::nullopt);  // nothing selected
}

TEST_F(ServerControlTest, RecordFieldsStayOnTheirLine) {
  ASSERT_TRUE(control.setPathAccess("766", "us\ter", "gr\r\np", site.path("rel/c.nfo"), 1, 0));
  EXPECT_EQ(record(), "c.nfo\tus er\tgr  p\t766\t0\r\n");
  // A row no change touches is copied as it is (a section's record holds thousands), ending in CR LF;
  // a row a change touches is written with its five fields.
  site.write("rel/.raidenftpd.acl", "c.nfo\tu\tg\t766\t1\nshort\tline\r\nmore\tu\tg\t766\t1\tnext\r\n");
  ASSERT_TRUE(control.setPathAccess("544", "v", "h", site.path("rel/a.diz"), 1, 0));
  EXPECT_EQ(record(), "c.nfo\tu\tg\t766\t1\r\nshort\tline\r\nmore\tu\tg\t766\t1\tnext\r\na.diz\tv\th\t544\t0\r\n");
  site.write("rel/short", "");
  ASSERT_TRUE(control.setPathAccess("766", "w", "k", site.path("rel/short"), 1, 0));
  EXPECT_EQ(record(), "c.nfo\tu\tg\t766\t1\r\nshort\tw\tk\t766\t0\r\nmore\tu\tg\t766\t1\tnext\r\na.diz\tv\th\t544\t0\r\n");
  EXPECT_EQ(AclFileServerControl::entryOf(site.path("rel/more"))->status, "1");
}

TEST_F(ServerControlTest, NamesAreKeptRawAndANameTheRecordCannotHoldGetsNoLine) {
  // As the server writes them: a "\" is a character of a Linux name, and "\t" is no tab.
  site.write("rel/.raidenftpd.acl", "old\\new.r00\tracer2\tRacers\t766\t0\r\n\\t\tu\tg\t766\t0\r\n");
  EXPECT_EQ(AclFileServerControl::entryOf(site.path("rel/old\\new.r00"))->owner, "racer2");
  EXPECT_EQ(AclFileServerControl::entryOf(site.path("rel/old\new.r00"))->owner, "");
  EXPECT_EQ(AclFileServerControl::entryOf(site.path("rel/\\t"))->owner, "u");
  site.write("rel/back\\slash", "");
  ASSERT_TRUE(control.setPathAccess("766", "bob", "Crew", site.path("rel/back\\slash"), 1, 0));
  EXPECT_EQ(record(), "old\\new.r00\tracer2\tRacers\t766\t0\r\n\\t\tu\tg\t766\t0\r\nback\\slash\tbob\tCrew\t766\t0\r\n");

  // TAB, CR and LF split the record's fields and lines: such a name gets no row, however it comes.
  const std::string before = record();
  for (const std::string name : {"a\ttab", "c\r\nd", "line\n"}) {
    site.write("rel/" + name, "");
    EXPECT_FALSE(control.setPathAccess("000", "nuker", "Nukers", site.path("rel/" + name), 1, 0)) << name;
    EXPECT_FALSE(AclFileServerControl::storeEntry(site.path("rel/" + name), {"", "u", "g", "766", "0"})) << name;
    EXPECT_FALSE(control.setAccessOfEntries("766", "u", "g", site.path("rel/"), {name}, 1, 0)) << name;
    control.selectPath(site.path("rel/" + name));
    EXPECT_EQ(control.pathOwner(), "") << name;
  }
  ASSERT_TRUE(control.setPathAccess("766", "u", "g", site.path("rel/*tab"), 1, 0));
  EXPECT_EQ(record(), before);
  // A recorded entry renamed to such a name loses its row, and its old name too.
  ASSERT_TRUE(control.movePath(site.path("rel/back\\slash"), site.path("rel/a\ttab")));
  EXPECT_EQ(record(), "old\\new.r00\tracer2\tRacers\t766\t0\r\n\\t\tu\tg\t766\t0\r\n");
  // What a record holds is kept as written, also a CR inside a line.
  site.write("rel/.raidenftpd.acl", "odd\rname\tu\tg\t766\t0\r\n");
  ASSERT_TRUE(control.setPathAccess("766", "bob", "Crew", site.path("rel/c.nfo"), 1, 0));
  EXPECT_EQ(record(), "odd\rname\tu\tg\t766\t0\r\nc.nfo\tbob\tCrew\t766\t0\r\n");
}

TEST_F(ServerControlTest, RenamedEntriesOfAFolderKeepTheirRowsInOneChange) {
  site.write("rel/.raidenftpd.acl",
             "a.r00-not_tested\tracer2\tCrew\t766\t0\r\n"  // waits, tests good
             "a.r00\tstale\tx\t766\t0\r\n"                 // a row of a file gone since
             "a.r01-not_tested\tracer3\tCrew\t766\t0\r\n"  // tests bad
             "c.nfo\tbob\tCrew\t766\t1\r\n");
  ASSERT_TRUE(control.moveEntries(site.path("rel/"), {{"a.r00-not_tested", "a.r00"},
                                                      {"a.r01-not_tested", "a.r01-bad"},
                                                      {"a.r02-not_tested", "a.r02"},  // no row: none comes
                                                      {"c.nfo", "bad\tname"}}));     // cannot be recorded
  EXPECT_EQ(record(), "a.r00\tracer2\tCrew\t766\t0\r\na.r01-bad\tracer3\tCrew\t766\t0\r\n");
}

// A check's changes of a record wait, in order, for one rewrite; what the control reads of a folder
// includes what it was told of it.
TEST_F(ServerControlTest, GatheredChangesWaitForOneRewriteAndAreReadBack) {
  site.write("rel/w.r00", "");  // back from waiting
  const std::string before = "c.nfo\tbob\tCrew\t766\t1\r\ngone.r00\tamy\tRacers\t766\t0\r\nw.r00-not_tested\tcarol\tCrew\t766\t0\r\n";
  site.write("rel/.raidenftpd.acl", before);
  const auto inode = [&] {
    struct stat info{};
    return ::stat(site.path("rel/.raidenftpd.acl").c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const auto first = inode();
  control.gatherChanges();
  EXPECT_TRUE(control.setPathAccess("766", "user", "grp", site.path("rel/a.diz"), 1, 0));
  EXPECT_TRUE(control.forgetPath(site.path("rel/gone.r00")));
  EXPECT_TRUE(control.moveEntries(site.path("rel/"), {{"w.r00-not_tested", "w.r00"}}));
  EXPECT_TRUE(control.setAccessOfEntries("544", "u2", "g2", site.path("rel/"), {"c.nfo"}, 1, 0));
  EXPECT_EQ(record(), before);
  EXPECT_EQ(inode(), first);

  ASSERT_TRUE(control.applyGathered());
  EXPECT_EQ(record(), "c.nfo\tu2\tg2\t544\t1\r\nw.r00\tcarol\tCrew\t766\t0\r\na.diz\tuser\tgrp\t766\t0\r\n");
  const auto second = inode();
  EXPECT_NE(second, first);
  ASSERT_TRUE(control.applyGathered());  // nothing left
  EXPECT_EQ(inode(), second);

  // Read back before it is made: the read makes it.
  EXPECT_TRUE(control.setPathAccess("766", "carol", "Crew", site.path("rel/B.DIZ"), 1, 0));
  ASSERT_TRUE(control.selectPath(site.path("rel/B.DIZ")));
  EXPECT_EQ(control.pathOwner(), "carol");
}

// The modes as the record is written are read without making what was gathered: nothing is rewritten.
TEST_F(ServerControlTest, WrittenModesLeaveTheGatheredChangesGathered) {
  const std::string before = "c.nfo\tbob\tCrew\t777\t0\r\nSample\talice\tRacers\t544\t0\r\n";
  site.write("rel/.raidenftpd.acl", before);
  control.gatherChanges();
  EXPECT_TRUE(control.setPathAccess("544", "user", "grp", site.path("rel/c.nfo"), 1, 0));
  using Modes = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(control.writtenModes(site.path("rel/")), (Modes{{"c.nfo", "777"}, {"Sample", "544"}}));
  EXPECT_EQ(record(), before);
  EXPECT_EQ(control.recordedModes(site.path("rel/")), (Modes{{"c.nfo", "544"}, {"Sample", "544"}}));
  EXPECT_EQ(control.writtenModes(site.path("rel/Sample/")), std::nullopt);
}

// A release folder is the users': a record there that is a link is replaced, never written through,
// also by the one rewrite of gathered changes.
TEST_F(ServerControlTest, GatheredChangesNeverWriteWhereALinkedRecordLeads) {
  site.write("outside.txt", "keep\r\n");
  site.write("rel/a.diz", "");
  std::filesystem::create_symlink(site.path("outside.txt"), site.path("rel/.raidenftpd.acl"));
  control.gatherChanges();
  EXPECT_TRUE(control.setPathAccess("766", "user", "grp", site.path("rel/a.diz"), 1, 0));
  control.applyGathered();
  EXPECT_EQ(site.read("outside.txt"), "keep\r\n");
}

TEST_F(ServerControlTest, OwnersOfSeveralEntriesFromOneRead) {
  site.write("rel/.raidenftpd.acl", "c.nfo\tbob\tCrew\t766\t0\r\nB.DIZ\tamy\tRacers\t766\t0\r\nc.nfo\tlate\tx\t766\t0\r\n");
  using Owners = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(control.ownersOfEntries(site.path("rel/"), {"c.nfo", "missing", "b.diz", "B.DIZ"}),
            (Owners{{"bob", "Crew"}, {"", ""}, {"", ""}, {"amy", "Racers"}}));
  EXPECT_EQ(control.ownersOfEntries(site.path("rel/Sample/"), {"x"}), (Owners{{"", ""}}));
}

// A row with an empty owner is a row all the same; a folder without a record tells nothing.
TEST_F(ServerControlTest, RecordedNamesOfAFolderFromOneRead) {
  site.write("rel/.raidenftpd.acl", "c.nfo\tbob\tCrew\t766\t0\r\n..message.00001234abcdef00\t\t\t\t0\r\n");
  using Names = std::unordered_set<std::string>;
  EXPECT_EQ(control.recordedNames(site.path("rel/")), (Names{"c.nfo", "..message.00001234abcdef00"}));
  EXPECT_EQ(control.recordedNames(site.path("rel/Sample/")), std::nullopt);
}

TEST_F(ServerControlTest, EntriesFollowARenamedFolderAndGoWithADeletedOne) {
  site.write(".raidenftpd.acl", "rel\tbob\tCouriers\t777\t0\r\nother\tu\tg\t766\t1\r\n[N]-rel\told\to\t000\t0\r\n");
  ASSERT_TRUE(control.movePath(site.path("rel"), site.path("[N]-rel")));
  EXPECT_EQ(site.read(".raidenftpd.acl"), "[N]-rel\tbob\tCouriers\t777\t0\r\nother\tu\tg\t766\t1\r\n");
  // Into another folder; the record inside the folder travels with the folder itself.
  site.makeFolder("archive");
  ASSERT_TRUE(control.movePath(site.path("[N]-rel"), site.path("archive/rel")));
  EXPECT_EQ(site.read(".raidenftpd.acl"), "other\tu\tg\t766\t1\r\n");
  EXPECT_EQ(site.read("archive/.raidenftpd.acl"), "rel\tbob\tCouriers\t777\t0\r\n");
  // A folder without an entry moves without one.
  EXPECT_TRUE(control.movePath(site.path("none"), site.path("still-none")));
  EXPECT_EQ(site.read(".raidenftpd.acl"), "other\tu\tg\t766\t1\r\n");

  ASSERT_TRUE(control.forgetPath(site.path("archive/rel")));
  EXPECT_EQ(site.read("archive/.raidenftpd.acl"), "");
  EXPECT_TRUE(control.forgetPath(site.path("no-record-here/x")));
  EXPECT_FALSE(site.exists("no-record-here/.raidenftpd.acl"));
  // A path the record never named leaves the record as it was, not rewritten.
  site.write("kept/.raidenftpd.acl", "a\tu\tg\t766\t0\n");
  EXPECT_TRUE(control.forgetPath(site.path("kept/never-recorded")));
  EXPECT_EQ(site.read("kept/.raidenftpd.acl"), "a\tu\tg\t766\t0\n");
  // Several entries of one folder go in one change; names the record lacks change nothing.
  site.write("kept/.raidenftpd.acl", "a\tu\tg\t766\t0\r\nb\tu\tg\t766\t0\r\nc\tu\tg\t766\t0\r\n");
  EXPECT_TRUE(control.forgetEntries(site.path("kept/"), {"a", "c", "never"}));
  EXPECT_EQ(site.read("kept/.raidenftpd.acl"), "b\tu\tg\t766\t0\r\n");
}

TEST_F(ServerControlTest, ConcurrentRunsKeepEachOthersEntries) {
  constexpr int kRuns = 6, kFiles = 10;
  auto fileOf = [](int run, int file) { return "rel/f" + std::to_string(run) + "_" + std::to_string(file); };
  for (int run = 0; run < kRuns; ++run) {
    for (int file = 0; file < kFiles; ++file) site.write(fileOf(run, file), "");
  }
  std::vector<std::thread> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run] {
      AclFileServerControl own;
      for (int file = 0; file < kFiles; ++file) {
        own.setPathAccess("766", "u" + std::to_string(run), "g", site.path(fileOf(run, file)), 1, 0);
      }
    });
  }
  for (auto& run : runs) run.join();
  for (int run = 0; run < kRuns; ++run) {
    for (int file = 0; file < kFiles; ++file) {
      auto entry = AclFileServerControl::entryOf(site.path(fileOf(run, file)));
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->owner, "u" + std::to_string(run));
    }
  }
}

}  // namespace

namespace {

TEST(ServerControlRenameTest, ARenamedFolderTakesItsEntryAlong) {
  testsite::TemporaryFolder site;
  site.makeFolder("requests/REQUEST-x");
  site.makeFolder("requests/REQUEST-y");
  AclFileServerControl control;
  ASSERT_TRUE(control.setPathAccess("766", "bob", "Racers", site.path("requests/REQUEST-x"), 1, 0));
  ASSERT_TRUE(control.setPathAccess("766", "joe", "Staff", site.path("requests/REQUEST-y"), 1, 0));

  EXPECT_TRUE(control.movePath(site.path("requests/REQUEST-x"), site.path("requests/FILLED-x")));
  EXPECT_EQ(site.read("requests/.raidenftpd.acl"), "FILLED-x\tbob\tRacers\t766\t0\r\nREQUEST-y\tjoe\tStaff\t766\t0\r\n");
  // Nothing recorded for the old name: nothing to move, and nothing else changes.
  EXPECT_TRUE(control.movePath(site.path("requests/REQUEST-z"), site.path("requests/FILLED-z")));
  EXPECT_EQ(site.read("requests/.raidenftpd.acl"), "FILLED-x\tbob\tRacers\t766\t0\r\nREQUEST-y\tjoe\tStaff\t766\t0\r\n");
  EXPECT_TRUE(AclFileServerControl::isRecordFile(".raidenftpd.acl"));
  EXPECT_TRUE(AclFileServerControl::isRecordFile("..raidenftpd.acl.Ab12Cd"));
  EXPECT_FALSE(AclFileServerControl::isRecordFile("raidenftpd.acl.nfo"));
}

}  // namespace

namespace {

std::optional<ino_t> inodeOf(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

// A section's record holds a row for each release and its marker; a check changes one or two of
// them. Every other row is copied as it is (only its line end made CR LF), and a change the record
// already says rewrites nothing.
// A hook's or command's change made at once marks the record before it writes its copy, as a check's
// gathered change does, and a change that finds the record marked (its writer was killed before the
// rename) sweeps the copies left there by the record's rules: one left a while without a row goes,
// one without the mark is not looked for.
TEST_F(ServerControlTest, AChangeMadeAtOnceSweepsTheCopyAKilledWriterLeftBesideAMarkedRecord) {
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const std::string copy = "rel/" + testsite::temporaryCopyName(AclFileServerControl::kRecordName, ended);
  const auto leftLongAgo = [&] {
    std::filesystem::last_write_time(site.path(copy), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  site.write("rel/.raidenftpd.acl", "a.diz\tu\tg\t766\t0\r\ngone.r00\tu\tg\t766\t0\r\nother.r00\tu\tg\t766\t0\r\n");
  site.write(copy, "half");
  leftLongAgo();

  ASSERT_TRUE(control.forgetPath(site.path("rel/gone.r00")));
  EXPECT_TRUE(site.exists(copy)) << "no mark: the folder is not looked at";
  platform::fs::markCopyMayBeLeft(site.path("rel/.raidenftpd.acl"));
  ASSERT_TRUE(control.forgetPath(site.path("rel/other.r00")));
  EXPECT_FALSE(site.exists(copy));
  EXPECT_EQ(record(), "a.diz\tu\tg\t766\t0\r\n");
  const int descriptor = ::open(site.path("rel/.raidenftpd.acl").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  EXPECT_FALSE(platform::fs::copyMayBeLeft(descriptor)) << "the new record bears no mark";
  ::close(descriptor);
}

TEST_F(ServerControlTest, GatheredChangesOfSomeRowsCopyEveryOtherAsItIs) {
  site.write("rel/.raidenftpd.acl",
             "a.diz\tu\tg\t766\t1\r\nshort\trow\r\nmore\tu\tg\t766\t1\tnext\r\nlf\tu\tg\t766\t0\n\tno name\r\n"
             "gone.r00\tu\tg\t766\t0\r\nc.nfo\told\tOld\t544\t0\r\nlast\tu\tg\t766\t0");
  AclFileServerControl gathering;
  gathering.gatherChanges();
  ASSERT_TRUE(gathering.setPathAccess("544", "bob", "Couriers", site.path("rel/c.nfo"), 1, 0));
  ASSERT_TRUE(gathering.forgetPath(site.path("rel/gone.r00")));
  ASSERT_TRUE(gathering.setPathAccess("766", "carol", "Crew", site.path("rel/x.dizzy"), 1, 0));
  ASSERT_TRUE(gathering.applyGathered());
  const std::string expected =
      "a.diz\tu\tg\t766\t1\r\nshort\trow\r\nmore\tu\tg\t766\t1\tnext\r\nlf\tu\tg\t766\t0\r\n"
      "c.nfo\tbob\tCouriers\t544\t0\r\nlast\tu\tg\t766\t0\r\nx.dizzy\tcarol\tCrew\t766\t0\r\n";
  EXPECT_EQ(record(), expected);

  const auto before = inodeOf(site.path("rel/.raidenftpd.acl"));
  ASSERT_TRUE(gathering.setPathAccess("544", "bob", "Couriers", site.path("rel/c.nfo"), 1, 0));
  ASSERT_TRUE(gathering.applyGathered());
  EXPECT_EQ(record(), expected);
  EXPECT_EQ(inodeOf(site.path("rel/.raidenftpd.acl")), before) << "the record says it already: not rewritten";

  // The record is all rows ending in CR LF now: copied between the rows changed without a look at them.
  ASSERT_TRUE(gathering.setPathAccess("766", "dave", "Dealers", site.path("rel/a.diz"), 1, 0));
  ASSERT_TRUE(gathering.forgetPath(site.path("rel/last")));
  ASSERT_TRUE(gathering.setPathAccess("000", "nuker", "Nukers", site.path("rel/c.nfo"), 1, 0));
  ASSERT_TRUE(gathering.applyGathered());
  EXPECT_EQ(record(),
            "a.diz\tdave\tDealers\t766\t1\r\nshort\trow\r\nmore\tu\tg\t766\t1\tnext\r\nlf\tu\tg\t766\t0\r\n"
            "c.nfo\tnuker\tNukers\t000\t0\r\nx.dizzy\tcarol\tCrew\t766\t0\r\n");
}

}  // namespace

namespace {

// Rows of other entries, each ending in CR LF, `size` bytes in all (at least 40): what lies before a
// row that must begin at a given place of the record.
std::string fillerRows(std::size_t size) {
  const std::string fields = "\tu\tg\t766\t0\r\n";
  std::string rows;
  for (int n = 0; rows.size() + 64 <= size; ++n) rows += "filler" + std::to_string(n) + fields;
  return rows + std::string(size - rows.size() - fields.size(), 'f') + fields;
}

// Gathered changes of a few names, made once as they are and once among the changes of more names
// than a pass looks for (rows of entries gone that no row names), which read the record whole: both
// leave the record the rows give, byte for byte, wherever and however the rows lie in it; a change the
// record already says rewrites nothing.
TEST(ServerControlGatheredRows, AFewNamesChangeTheSameRowsAsManyWhereverTheyLie) {
  const std::string kFields = "\tu\tg\t766\t0\r\n", kGiven = "\tbob\tCouriers\t544\t0\r\n";
  struct Case {
    std::string name;
    std::string record;
    std::vector<std::string> given;  // access 544 for bob of Couriers; their files are there
    std::vector<std::string> forgotten;                       // their files are not
    std::vector<std::pair<std::string, std::string>> moved;  // one path each, the new name there
    std::string expected;
  };
  std::vector<Case> cases = {
      {"a name twice", "Rel" + kFields + "Other" + kFields + "Rel\tx\ty\t777\t1\r\n", {"Rel"}, {}, {},
       "Rel" + kGiven + "Other" + kFields + "Rel\tbob\tCouriers\t544\t1\r\n"},
      {"a name inside others' names and fields",
       "Rel2" + kFields + "[NUKED]-Rel-[NUKED]" + kFields + "xRel" + kFields + "A\tRel\tRel\t766\t0\r\nRel.--INCOMPLETE" + kFields +
           "Rel" + kFields + "Rel\rX" + kFields + "Rel\r\r\n",
       {"Rel"}, {}, {},
       "Rel2" + kFields + "[NUKED]-Rel-[NUKED]" + kFields + "xRel" + kFields + "A\tRel\tRel\t766\t0\r\nRel.--INCOMPLETE" + kFields +
           "Rel" + kGiven + "Rel\rX" + kFields + "Rel\r\r\n"},
      {"rows at the start and the end", "First" + kFields + "Middle" + kFields + "Last" + kFields, {"First", "Last"}, {}, {},
       "First" + kGiven + "Middle" + kFields + "Last" + kGiven},
      {"the only row, without fields", "Rel\r\n", {"Rel"}, {}, {}, "Rel" + kGiven},
      {"no final line end", "A" + kFields + "Rel\tu\tg\t766\t0", {"Rel"}, {}, {}, "A" + kFields + "Rel" + kGiven},
      {"no final line end after a CR", "A" + kFields + "Rel\tu\tg\t766\t0\r", {"Rel"}, {}, {}, "A" + kFields + "Rel" + kGiven},
      {"no final line end on another row", "Rel" + kFields + "A\tu\tg\t766\t0", {"Rel"}, {}, {}, "Rel" + kGiven + "A" + kFields},
      {"rows ending in LF", "A\tu\tg\t766\t0\nRel\tu\tg\t766\t0\nB\tu\tg\t766\t0\n", {"Rel"}, {}, {},
       "A" + kFields + "Rel" + kGiven + "B" + kFields},
      {"empty and nameless lines", "\r\nA" + kFields + "\tRel" + kFields + "\nRel" + kFields, {"Rel"}, {}, {},
       "A" + kFields + "Rel" + kGiven},
      {"an empty record", "", {"Rel"}, {}, {}, "Rel" + kGiven},
      {"a row added", "A" + kFields, {"Rel"}, {}, {}, "A" + kFields + "Rel" + kGiven},
      {"letter case", "REL" + kFields + "rel" + kFields, {"Rel"}, {}, {}, "REL" + kFields + "rel" + kFields + "Rel" + kGiven},
      {"pattern and special bytes", "Rel.*+?[x](y)|^$\\" + kFields + "Rel.x" + kFields, {"Rel.*+?[x](y)|^$\\"}, {}, {},
       "Rel.*+?[x](y)|^$\\" + kGiven + "Rel.x" + kFields},
      {"bytes over 127", "R\xc3\xa9l" + kFields + "R\xc3\xa9l\xff" + kFields + "\xff\x80" + kFields, {"\xff\x80", "R\xc3\xa9l"}, {}, {},
       "R\xc3\xa9l" + kGiven + "R\xc3\xa9l\xff" + kFields + "\xff\x80" + kGiven},
      {"a row already right", "A" + kFields + "Rel" + kGiven + "B" + kFields, {"Rel"}, {}, {}, "A" + kFields + "Rel" + kGiven + "B" + kFields},
      {"a row already right in LF rows", "A\tu\tg\t766\t0\nRel\tbob\tCouriers\t544\t0\n", {"Rel"}, {}, {},
       "A\tu\tg\t766\t0\nRel\tbob\tCouriers\t544\t0\n"},
      {"rows forgotten", "gone" + kFields + "A" + kFields + "gone\tx\ty\t1\t0\r\ngone2" + kFields, {}, {"gone"}, {},
       "A" + kFields + "gone2" + kFields},
      {"a row moved over another", "Old" + kFields + "New\tx\ty\t1\t0\r\nNewer" + kFields, {}, {}, {{"Old", "New"}},
       "New" + kFields + "Newer" + kFields},
      {"a move without a row", "New\tx\ty\t1\t0\r\n", {}, {}, {{"Old", "New"}}, "New\tx\ty\t1\t0\r\n"},
      {"a row longer than a piece", "A" + kFields + "Rel\tu\t" + std::string(70000, 'g') + "\t766\t0\r\nB\tu\t" +
                                        std::string(70000, 'h') + "\t766\t0\r\n",
       {"Rel"}, {}, {}, "A" + kFields + "Rel" + kGiven + "B\tu\t" + std::string(70000, 'h') + "\t766\t0\r\n"},
  };
  // The rows of two names lying across the end of a piece read, and of the one after, byte by byte.
  for (const std::size_t end : {std::size_t{65536}, std::size_t{131072}}) {
    for (std::size_t before = 0; before <= 24; ++before) {
      const std::string filler = fillerRows(end - before);
      cases.push_back({"across " + std::to_string(end) + ", " + std::to_string(before) + " bytes before",
                       filler + "Release.Name-GRP" + kFields + "Rel" + kFields + "Tail" + kFields, {"Release.Name-GRP", "Rel"}, {}, {},
                       filler + "Release.Name-GRP" + kGiven + "Rel" + kGiven + "Tail" + kFields});
    }
  }
  std::vector<std::string> manyGone;
  for (int n = 0; n < 17; ++n) manyGone.push_back("never" + std::to_string(n));
  for (const Case& c : cases) {
    for (const bool many : {false, true}) {
      SCOPED_TRACE(c.name + (many ? ", among many names" : ""));
      testsite::TemporaryFolder site;
      site.write("rel/.raidenftpd.acl", c.record);
      for (const auto& name : c.given) site.write("rel/" + name, "");
      for (const auto& move : c.moved) site.write("rel/" + move.second, "");
      const auto before = inodeOf(site.path("rel/.raidenftpd.acl"));
      AclFileServerControl control;
      control.gatherChanges();
      for (const auto& name : c.given) ASSERT_TRUE(control.setPathAccess("544", "bob", "Couriers", site.path("rel/" + name), 1, 0));
      if (!c.forgotten.empty()) {
        ASSERT_TRUE(control.forgetEntries(site.path("rel/"), c.forgotten));
      }
      if (many) {
        ASSERT_TRUE(control.forgetEntries(site.path("rel/"), manyGone));
      }
      for (const auto& [from, to] : c.moved) ASSERT_TRUE(control.movePath(site.path("rel/" + from), site.path("rel/" + to)));
      ASSERT_TRUE(control.applyGathered());
      const std::string after = site.read("rel/.raidenftpd.acl");
      EXPECT_TRUE(after == c.expected) << "\n" << ::testing::PrintToString(after.size() > 300 ? after.substr(after.size() - 300) : after);
      if (c.expected == c.record) {
        EXPECT_EQ(inodeOf(site.path("rel/.raidenftpd.acl")), before) << "rewritten";
      }
      EXPECT_EQ(platform::fs::listFiles(site.path("rel")).value_or(std::vector<std::string>{}).size(),
                c.given.size() + c.moved.size() + 1);
    }
  }
}

}  // namespace

namespace {

using testsite::record_passes::Change;

// The same changes made by a control that gathers them, whose pass searches the record piece by piece,
// by one that makes each at once (a command's) and by the pass over the record's whole text leave the
// same record, wherever the changed rows lie around
// the edges of the pieces: a row given access, one forgotten and one moved side by side (and one
// added), beginning at every offset from two rows' length before an edge to past it, in a record of
// rows ending in CR LF and in one with a row ending in LF alone (which every row's rewrite makes CR LF).
TEST(ServerControlPasses, TheStreamedAndTheWholeTextPassLeaveTheSameRecordWhereverTheRowsLie) {
  testsite::TemporaryFolder scratch;
  const std::string rows = "Given-GRP\talice\tRacers\t777\t0\r\nGone-GRP\talice\tRacers\t777\t0\r\n"
                           "Moved-GRP\talice\tRacers\t777\t0\r\n";
  const std::vector<Change> changes = {{Change::Kind::kSetAccess, "Given-GRP", ""},
                                       {Change::Kind::kForget, "Gone-GRP", ""},
                                       {Change::Kind::kMove, "Moved-GRP", "Moved-GRP-[NUKED]"},
                                       {Change::Kind::kSetAccess, "New-GRP", ""}};
  int compared = 0;
  for (const std::string& placed : {rows, "Odd-GRP\tbob\tCrew\t777\t0\n" + rows}) {
    for (const std::size_t edge : {testsite::record_passes::kPiece, 2 * testsite::record_passes::kPiece}) {
      for (std::size_t offset = edge - 64; offset <= edge + 8; ++offset) {
        const std::string record = testsite::record_passes::recordWithPlaced(offset, placed);
        ASSERT_EQ(record.substr(offset, placed.size()), placed);
        const auto [streamed, atOnce, atOnceExpected, whole] = testsite::record_passes::allPasses(scratch.root(), record, changes);
        ASSERT_EQ(streamed, whole) << "rows from " << offset;
        ASSERT_EQ(atOnce, whole) << "rows from " << offset;
        ASSERT_EQ(atOnceExpected, whole) << "rows from " << offset;
        ASSERT_NE(streamed, record);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 2 * 2 * 73);
}

// A nuke's steps in a section's record (the release's owner looked up, its row moved with the rename,
// the nuked folder's mode set, its mode looked up) by a control told of both names ahead, which searches
// the record once and lets each step take what the step before found or wrote, and by one that is not:
// the same answers and the same record, wherever the rows lie around a piece's edge. Also when another
// writer replaces the record between the steps: the release's own row changed before the move, or
// another row of the same length changed before the mode is set.
TEST(ServerControlPasses, StepsToldOfTheirNamesAheadGiveWhatStepsThatAreNotGive) {
  testsite::TemporaryFolder scratch;
  using Entry = AclFileServerControl::Entry;
  const std::string release = "Rel-GRP", nuked = "[NUKED]-Rel-GRP-[NUKED]";
  const std::string placed = "Rel-GRP\talice\tRacers\t777\t0\r\n[NUKED]-Rel-GRP-[NUKED]\tbob\tCrew\t444\t0\r\n"
                             "Rel-GRP\tcarol\tCrew\t777\t0\r\n";
  enum class Between { kNothing, kReleaseRowChanged, kOtherRowChanged };
  struct Outcome {
    std::pair<std::string, std::string> owner;
    std::optional<std::string> mode;
    std::string record;
    bool operator==(const Outcome&) const = default;
  };
  const auto steps = [&](bool told, const std::string& record, Between between) {
    const std::string folder = scratch.root() + (told ? "told/" : "not-told/");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + release);
    testsite::record_passes::writeFile(folder + AclFileServerControl::kRecordName, record);
    AclFileServerControl control(platform::LeftCopies::kSwept);
    if (told) control.expectNames(folder, {release, nuked});
    Outcome outcome;
    control.selectPath(folder + release);
    outcome.owner = control.pathOwnerAndGroup();
    if (between == Between::kReleaseRowChanged) {
      EXPECT_TRUE(AclFileServerControl::storeEntry(folder + release, Entry{release, "dave", "Crew", "777", "0"}));
    }
    std::filesystem::rename(folder + release, folder + nuked);
    EXPECT_TRUE(control.movePath(folder + release, folder + nuked));
    if (between == Between::kOtherRowChanged) {
      EXPECT_TRUE(AclFileServerControl::storeEntry(folder + "F00003-GRP", Entry{"F00003-GRP", "eve", "Crew", "777", "0"}));
    }
    EXPECT_TRUE(control.setPathAccess("444", outcome.owner.first, outcome.owner.second, folder + nuked, 1, 0));
    control.selectPath(folder + nuked);
    outcome.mode = control.pathMode();
    outcome.record = testsite::record_passes::fileText(folder + AclFileServerControl::kRecordName);
    return outcome;
  };
  int compared = 0;
  for (const Between between : {Between::kNothing, Between::kReleaseRowChanged, Between::kOtherRowChanged}) {
    for (std::size_t offset = testsite::record_passes::kPiece - 96; offset <= testsite::record_passes::kPiece + 8; offset += 4) {
      const std::string record = testsite::record_passes::recordWithPlaced(offset, placed);
      const Outcome told = steps(true, record, between), notTold = steps(false, record, between);
      ASSERT_EQ(told, notTold) << "rows from " << offset << ", " << static_cast<int>(between);
      ASSERT_NE(told.record, record);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3 * 27);
}

}  // namespace
