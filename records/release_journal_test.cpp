#include "records/release_journal.h"

#include "platform/file_system.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace stdfs = std::filesystem;
using records::AclFileServerControl;

// A check folder and an ISO section (iso/), whose releases' incomplete markers lie in the section
// folder; the release iso/Rel with its upload record and its marker, each with its row.
class ReleaseJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                                 {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
    checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
    ASSERT_TRUE(checker.has_value());
    site.makeFolder("iso/Rel");
    site.write("check/Rel.crc", "bob|v.r00|1|Crew|100|1:3\r\n");
    marker = checker->incompleteMarkerOf(site.path("iso/Rel")).value_or("");
    ASSERT_FALSE(marker.empty());
    platform::fs::writeText(marker, "");
    for (const std::string& path : {site.path("iso/Rel"), marker}) {
      ASSERT_TRUE(AclFileServerControl::storeEntry(path, {"", "bob", "Crew", "777", "0"}));
    }
  }

  bool hasRow(const std::string& path) const {
    const std::optional<AclFileServerControl::Entry> entry = AclFileServerControl::entryOf(path);
    return entry && !entry->owner.empty();
  }
  // A copy of the section's record that a writer killed a while ago left.
  std::string leaveOldCopy() const {
    const std::string copy = "iso/" + testsite::temporaryCopyName(AclFileServerControl::kRecordName, testsite::endedProcessId());
    site.write(copy, "half");
    stdfs::last_write_time(site.path(copy), stdfs::file_time_type::clock::now() - std::chrono::hours(1));
    return copy;
  }

  testsite::TemporaryFolder site;
  std::optional<records::CheckerFiles> checker;
  std::string marker;
};

// A removal killed once the folder was gone, before its row, its marker (or the marker's row) went and
// its rewrite of the section's record was in place: the next run of the path takes them all. A new
// folder of the name keeps the row and the marker, which are its own now; the old race's files go.
TEST_F(ReleaseJournalTest, AKilledRemovalLeavesNothingOfTheFolderOnceSettled) {
  struct Case {
    const char* what;
    bool markerFileLeft, newFolder;
  };
  const Case cases[] = {
      {"killed before the marker went", true, false},
      {"killed between the marker and its row", false, false},
      {"a new folder of the name came", true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    const records::ReleaseJournal removal{site.path("iso/Rel"), site.path("iso/Rel"),
                                           platform::fs::folderIdentity(site.path("iso/Rel")).value(), {}, {}, {}};
    ASSERT_TRUE(records::beginReleaseJournal(*checker, removal)) << c.what;
    stdfs::remove(site.path("iso/Rel"));
    if (!c.markerFileLeft) stdfs::remove(marker);
    if (c.newFolder) site.makeFolder("iso/Rel");
    const std::string copy = leaveOldCopy();

    AclFileServerControl control;
    EXPECT_TRUE(records::settleReleaseJournal(*checker, &control, site.path("iso/Rel")).has_value()) << c.what;
    EXPECT_FALSE(site.exists("check/Rel.crc")) << c.what;
    EXPECT_FALSE(site.exists("check/Rel.journal")) << c.what;
    EXPECT_FALSE(site.exists(copy)) << c.what;
    EXPECT_EQ(hasRow(site.path("iso/Rel")), c.newFolder) << c.what;
    EXPECT_EQ(platform::fs::exists(marker), c.newFolder) << c.what;
    EXPECT_EQ(hasRow(marker), c.newFolder) << c.what;
    stdfs::remove_all(site.path("iso"));
    stdfs::remove_all(site.path("check"));
  }
}

// A rename killed after it, before the old path's marker and the entries it removes in the folder had
// their rows taken: the rows of those that are gone go, the rest keep theirs; the journal is found in
// the check folder too.
TEST_F(ReleaseJournalTest, AKilledRenameLeavesNoRowOfWhatItRemoved) {
  site.makeFolder("iso/Rel/NUKED 3x by joe - bad");
  site.makeFolder("iso/Rel/NUKED 1x by joe - old");
  for (const char* name : {"NUKED 3x by joe - bad", "NUKED 1x by joe - old"}) {
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("iso/Rel/") + name, {"", "joe", "Nukers", "000", "0"}));
  }
  records::ReleaseJournal move{site.path("iso/Rel"), site.path("iso/New"),
                                platform::fs::folderIdentity(site.path("iso/Rel")).value(), {}, {}, {}};
  move.removed = {"NUKED 3x by joe - bad", "NUKED 1x by joe - old"};
  ASSERT_TRUE(records::beginReleaseJournal(*checker, move));
  ASSERT_EQ(records::findReleaseJournals(*checker).size(), 2u);  // under the names of both paths
  for (const records::ReleaseJournal& found : records::findReleaseJournals(*checker)) {
    EXPECT_EQ(found.removed, move.removed);
  }
  stdfs::rename(site.path("iso/Rel"), site.path("iso/New"));
  stdfs::remove(site.path("iso/New/NUKED 3x by joe - bad"));
  stdfs::remove(marker);

  AclFileServerControl control;
  ASSERT_TRUE(records::settleReleaseJournal(*checker, &control, site.path("iso/New")).has_value());
  EXPECT_TRUE(site.exists("check/New.crc"));
  EXPECT_TRUE(hasRow(site.path("iso/New")));
  EXPECT_FALSE(hasRow(site.path("iso/Rel")));
  EXPECT_FALSE(hasRow(marker));
  EXPECT_FALSE(hasRow(site.path("iso/New/NUKED 3x by joe - bad")));
  EXPECT_TRUE(hasRow(site.path("iso/New/NUKED 1x by joe - old")));
  EXPECT_TRUE(records::findReleaseJournals(*checker).empty());
}

}  // namespace
