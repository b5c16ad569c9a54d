#include "release_commands/wipes.h"

#include <gtest/gtest.h>

namespace {

TEST(Wipes, OnlyFoldersBelowASectionThatAreNotProtected) {
  tolmar::SiteConfig config;
  config.pathEntries = {{"/d/sections/mp3/", "", "MP3", 0}, {"/d/sections/apps/", "", "APPS", 0}};
  config.protectedSubDirs = "Archive, Old";
  struct Case {
    const char* folder;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"/d/sections/mp3/Some.Release", true},
      {"/d/sections/mp3/Some.Release/CD1", true},
      {"/d/sections/mp3", false},          // the section folder itself
      {"/d/sections/MP3/", false},
      {"/d/sections", false},              // above a section
      {"/d", false},
      {"/d/sections/mp3/Archive", false},  // protected
      {"/d/sections/mp3/archive", false},
      {"/d/sections/mp3/Archive/Old.Release", true},
      {"/d/sections/mp3/ Old", false},     // the name after ", " keeps its blank
      {"/d/sections/mp3/Old", true},
      {"/d/sections/mp3-old/Release", false},  // a text prefix, not a folder prefix
      {"/other/Some.Release", false},
      {"/x/d/sections/mp3/Some.Release", false},  // the section's text inside another path
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tolmar::isWipeAllowed(config, c.folder), c.allowed) << c.folder;
}

}  // namespace
