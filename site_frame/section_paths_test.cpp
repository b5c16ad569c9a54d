/*
 * Table tests for the section path helpers. They check both path builders against fixed names
 * below "/site/mp3", the letter case each builder gives a name, insideSection on a temporary tree
 * with links into and out of a section, and sectionNameOf's choice among overlapping entries.
 */
#include "site_frame/section_paths.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace stdfs = std::filesystem;
using tolmar::insideSection;
using tolmar::userFolderPath;

TEST(SectionPaths, UserFolderPathRefusesClimbingAndAbsoluteNames) {
  struct Case {
    std::string name;
    bool oneName;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases{
      {"Rel-GRP", true, "/site/mp3/Rel-GRP"},
      {"Rel GRP", true, "/site/mp3/Rel GRP"},
      {"sub/Rel", false, "/site/mp3/sub/Rel"},
      {"sub\\Rel", false, "/site/mp3/sub/Rel"},
      {"sub/./Rel/", false, "/site/mp3/sub/Rel"},
      {"sub/Rel", true, std::nullopt},
      {"..", false, std::nullopt},
      {"sub/../../apps", false, std::nullopt},
      {"/etc", false, std::nullopt},
      {"\\etc", false, std::nullopt},
      {"", true, std::nullopt},
      {".", true, std::nullopt},
  };
  // "/site/mp3" has no entries here, so the expected paths keep each name's typed spelling.
  for (const Case& c : cases) EXPECT_EQ(userFolderPath("/site/mp3", c.name, c.oneName), c.path) << c.name;
  // The typed spelling refuses the same names (no entry of /site/mp3 exists to spell them otherwise).
  for (const Case& c : cases) EXPECT_EQ(tolmar::typedFolderPath("/site/mp3", c.name, c.oneName), c.path) << c.name;
}

// Only userFolderPath takes the disk's spelling of a name typed in another letter case.
TEST(SectionPaths, TypedFolderPathKeepsTheNameAsTyped) {
  testsite::TemporaryFolder site("section-paths");
  site.makeFolder("mp3/Rel-GRP");
  const std::string section = site.path("mp3");
  // The typed "rel-grp" takes the disk's "Rel-GRP" through userFolderPath, while typedFolderPath
  // keeps the typed letters.
  EXPECT_EQ(userFolderPath(section, "rel-grp", true), section + "/Rel-GRP");
  EXPECT_EQ(tolmar::typedFolderPath(section, "rel-grp", true), section + "/rel-grp");
}

TEST(SectionPaths, InsideSectionIsAPrefixTestOnWholeNamesAndResolvedLinks) {
  testsite::TemporaryFolder site("section-paths");
  for (const char* folder : {"ftp/mp3/Rel", "ftp/mp3-old/Rel", "ftp/mp3/sub/Deep", "elsewhere/Rel", "ftp/apps"}) {
    site.makeFolder(folder);
  }
  // "out" leads from the section to a folder outside it, "RelLink" is itself a link to an outside
  // folder, and "mp3link" leads into the section from outside.
  stdfs::create_symlink(site.path("elsewhere"), site.path("ftp/mp3/out"));
  stdfs::create_symlink(site.path("elsewhere/Rel"), site.path("ftp/mp3/RelLink"));
  stdfs::create_symlink(site.path("ftp/mp3"), site.path("mp3link"));
  tolmar::SiteConfig config;
  // insideSection reads only the section folder of each entry; the other fields do not affect
  // these cases.
  config.pathEntries = {{site.path("ftp/apps/"), "/apps", "APPS", 3}, {site.path("ftp/mp3/"), "/mp3", "MP3", 3}};
  struct Case {
    const char* path;
    bool inside;
  };
  // "mp3link/Rel" is inside because its link resolves into ftp/mp3. The section folder itself,
  // with or without "/", is not inside.
  const std::vector<Case> cases{
      {"ftp/mp3/Rel", true},        {"ftp/mp3/sub/Deep", true},     {"mp3link/Rel", true},
      {"ftp/mp3", false},           {"ftp/mp3/", false},            {"ftp", false},
      {"ftp/mp3-old/Rel", false},   // "ftp/mp3" is a prefix of its text, not of its folders
      {"ftp/mp3/out/Rel", false},   // a link out of the site
      {"ftp/mp3/RelLink", false},   // the folder itself a link
      {"elsewhere/Rel", false},     {"ftp/mp3/missing", false},
  };
  // Each path is joined onto the temporary folder, so "ftp/mp3/missing" fails the real-folder
  // test.
  for (const Case& c : cases) EXPECT_EQ(insideSection(config, site.path(c.path)), c.inside) << c.path;
}

TEST(SectionPaths, SectionNameIsTheLastEntryFoundInTheFolder) {
  tolmar::SiteConfig config;
  config.pathEntries = {{"/site/mp3/", "", "MP3", 0}, {"/site/MP3/new/", "", "NEW", 0}, {"/site/apps/", "", "APPS", 0}};
  EXPECT_EQ(tolmar::sectionNameOf(config, "/site/mp3"), "MP3");
  // The entry "/site/MP3/new/" upper-cases to "/SITE/MP3/NEW/", which the folder also holds, and
  // being later it overrides MP3.
  EXPECT_EQ(tolmar::sectionNameOf(config, "/site/mp3/new/x"), "NEW");
  // No entry's folder occurs in "/SITE/ISO/", so the name stays empty.
  EXPECT_EQ(tolmar::sectionNameOf(config, "/site/iso"), "");
}

}  // namespace
