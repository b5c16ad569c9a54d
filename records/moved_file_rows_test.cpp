#include "records/moved_file_rows.h"

#include "platform/file_system.h"
#include "records/moving_file_marks.h"
#include "records/server_control.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A check killed while it moved waiting files left their rows under the names they had: each file
// found, the same file, under a name the mark gives it takes its row; a file gone loses it; a file
// still under its name, and one of another upload under the new name, keep the rows as they are. The
// mark then goes; without one nothing changes.
TEST(MovedFileRows, MovedFilesTakeTheRowsOfTheNamesTheyHad) {
  testsite::TemporaryFolder folder;
  using records::AclFileServerControl;
  const std::string release = folder.path("Rel-GRP/");
  const auto row = [&](const std::string& name, const std::string& owner) {
    AclFileServerControl::storeEntry(release + name, {name, owner, "Crew", "766", "1"});
  };
  for (const char* name : {"a.r00", "a.r01-bad", "a.r02-not_tested", "a.r03"}) folder.write(std::string("Rel-GRP/") + name, name);
  row("a.r00-not_tested", "carol");
  row("a.r01-not_tested", "bob");
  row("a.r02-not_tested", "dave");
  row("a.r03-not_tested", "erin");
  row("a.r03", "frank");
  row("a.r04-not_tested", "gina");
  const auto fileOf = [&](const std::string& name) { return *platform::fs::fileStamp(release + name); };
  std::string mark;
  for (const auto& [from, file] : std::vector<std::pair<std::string, platform::fs::FileStamp>>{
           {"a.r00-not_tested", fileOf("a.r00")},
           {"a.r01-not_tested", fileOf("a.r01-bad")},
           {"a.r02-not_tested", fileOf("a.r02-not_tested")},
           {"a.r03-not_tested", platform::fs::FileStamp{1, 2, 3, 4}},  // a.r03 is another upload
           {"a.r04-not_tested", platform::fs::FileStamp{5, 6, 7, 8}}}) {
    const std::string name = from.substr(0, 5);
    mark += *records::movingFileText({from, file, {name, name + "-bad"}}) + "\r\n";
  }
  const std::string markPath = folder.path("Rel-GRP.moving");
  AclFileServerControl control;
  ASSERT_TRUE(records::settleMovedRowsAndApplyGathered(control, release, markPath));
  const std::string before = folder.read("Rel-GRP/.raidenftpd.acl");
  folder.write("Rel-GRP.moving", mark);
  ASSERT_TRUE(records::settleMovedRowsAndApplyGathered(control, release, markPath));
  EXPECT_FALSE(folder.exists("Rel-GRP.moving"));
  EXPECT_NE(folder.read("Rel-GRP/.raidenftpd.acl"), before);
  const auto ownerOf = [&](const std::string& name) { return AclFileServerControl::entryOf(release + name)->owner; };
  EXPECT_EQ(ownerOf("a.r00"), "carol");
  EXPECT_EQ(ownerOf("a.r01-bad"), "bob");
  EXPECT_EQ(ownerOf("a.r02-not_tested"), "dave");
  EXPECT_EQ(ownerOf("a.r03"), "frank");
  for (const char* gone : {"a.r00-not_tested", "a.r01-not_tested", "a.r03-not_tested", "a.r04-not_tested"}) {
    EXPECT_EQ(ownerOf(gone), "") << gone;
  }
}

}  // namespace
