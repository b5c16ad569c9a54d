#include "event_hooks/pelvane.h"

#include <gtest/gtest.h>

namespace hooks {
namespace {

TEST(Pelvane, ArchiveNames) {
  struct Case {
    std::string name;
    bool archive, forced;
  } cases[] = {
      {"sg-grp.r05", true, false},   {"SG-GRP.R05", true, false},      {"sg-grp.rar", true, false},
      {"sg-grp.001", true, false},   {"sg-grp.zip", true, false},      {"01-track.mp3", true, false},
      {"sg-grp.rar.ok", true, true}, {"sg-grp.zip.good", true, true},  {"sg-grp.ok.r01", true, true},
      {"sg-grp.r05.OK", true, true}, {"sg-grp.nfo", false, false},     {"sg-grp.sfv", false, false},
      // Digits inside a release name are no extension.
      {"Some.Release.2004.nfo", false, false}, {"Some.Release.2004.jpg", false, false},
      {"sg-grp.rar.bak", false, false},
  };
  for (const auto& c : cases) {
    auto archive = archiveName(c.name);
    EXPECT_EQ(archive.has_value(), c.archive) << c.name;
    if (archive) {
      EXPECT_EQ(archive->forced, c.forced) << c.name;
    }
  }
}

TEST(Pelvane, OverwriteTargets) {
  EXPECT_EQ(overwriteTarget("/site/ISO/Game-GRP/sg-grp.r05.ok", "sg-grp.r05.ok"), "/site/ISO/Game-GRP/sg-grp.r05");
  EXPECT_EQ(overwriteTarget("/site/ISO/Game-GRP/sg-grp.zip.good", "sg-grp.zip.good"), "/site/ISO/Game-GRP/sg-grp.zip");
  // The upload checker takes the mark in any case, so the guard does too.
  EXPECT_EQ(overwriteTarget("/site/ISO/Game-GRP/sg-grp.r05.OK", "sg-grp.r05.OK"), "/site/ISO/Game-GRP/sg-grp.r05");
  EXPECT_EQ(overwriteTarget("/site/ISO/Game-GRP/sg-grp.sfv", "sg-grp.sfv"), "/site/ISO/Game-GRP/sg-grp.sfv");
  EXPECT_EQ(overwriteTarget("/site/ISO/Game-GRP/sg-grp.nfo.ok", "sg-grp.nfo.ok"), "/site/ISO/Game-GRP/sg-grp.nfo");
  // Only the end of the file name counts: not a folder above it, not a word inside the name.
  EXPECT_EQ(overwriteTarget("/site/ISO/Some.r00.ok-GRP/Some.r00.ok", "Some.r00.ok"), "/site/ISO/Some.r00.ok-GRP/Some.r00");
  EXPECT_EQ(overwriteTarget("/site/ISO/Rel-GRP/Rel.okay.r00.ok", "Rel.okay.r00.ok"), "/site/ISO/Rel-GRP/Rel.okay.r00");
  EXPECT_EQ(overwriteTarget("/site/ISO/x.good-GRP/x.good.txt", "x.good.txt"), "/site/ISO/x.good-GRP/x.good.txt");
}

}  // namespace
}  // namespace hooks
