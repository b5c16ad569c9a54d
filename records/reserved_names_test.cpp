/*
 * Checks the reserved-name tests against a table of names, each with the result expected as a file
 * and as a folder under one site's settings, then a few names with no settings known, then the two
 * tests of a nuke's marker word.
 */
#include "records/reserved_names.h"

#include "records/checker_files.h"

#include <gtest/gtest.h>

namespace records {
namespace {

TEST(ReservedNames, FilesAndFoldersByTheSuitesMarks) {
  // Site name "DEMO", site NFO "demosite.nfo", marker prefix "_" and an empty suffix, which the
  // header reads as the default suffix; the tag-folder, NFO and incomplete-marker rows below rest
  // on these.
  const SiteMarkNames site{"DEMO", "demosite.nfo", "_", ""};
  // Each row's two flags are the expected results of isReservedFileName and isReservedFolderName;
  // the upload suffixes differ between them because they mark files only.
  struct Case {
    const char* name;
    bool file, folder;
  } cases[] = {
      {".raidenftpd.acl", true, true},
      {".RAIDENFTPD.ACL", true, true},
      {".message", true, true},
      {"..message.1a2b3c", true, true},
      {"..raidenftpd.acl.00001234deadbeef", true, true},
      {".creds", true, true},
      {".creds.pending", true, true},
      {".creds.refunded", true, true},
      {".unnuke", true, true},
      {"..unnuke.0000abcd00000000", true, true},
      {"v.r01-not_tested", true, false},
      {"v.r01-bad", true, false},
      {"a1.zip-BAD", true, false},
      {"v.r01-missing", true, false},
      {".v.r01-bad.0000abcd00000000", true, false},
      {".V.R01-BAD.0000ABCD00000000", true, false},
      {"Some.Album-BAD", true, false},
      {"[NUKED]-Rel-GRP-[NUKED]", true, true},
      {"[nuked]-x", true, true},
      {"demosite.nfo", true, true},
      {"DemoSite.NFO", true, true},
      {"Sample ) - [DEMO]", true, true},
      {"_Rel-GRP--INCOMPLETE", true, true},
      {"_Rel-GRP.--INCOMPLETE", true, true},
      // Names that only look alike.
      {"v.r01", false, false},
      {"message", false, false},
      {".message.txt", false, false},
      {"..message.txt", false, false},   // a copy's form, but no digits after its last dot
      {".cover-bad.jpg", false, false},
      {"..message.1a2b3c-x", false, false},
      {"badlands.jpg", false, false},
      {"Sample ) - [OTHER]", false, false},
      {"Rel-GRP--INCOMPLETE", false, false},  // without the prefix
      {"_--INCOMPLETE", false, false},       // no release name between them
      {"NUKED 1x by alice - oops", false, false},
      {"Keep-[NUKED]-Me", false, false},
  };
  for (const Case& c : cases) {
    // The name is streamed into a failure so the failing row can be found.
    EXPECT_EQ(isReservedFileName(c.name, site), c.file) << c.name;
    EXPECT_EQ(isReservedFolderName(c.name, site), c.folder) << c.name;
  }
  // Without the site's settings only the fixed names and suffixes are known.
  EXPECT_TRUE(isReservedFileName(".message", std::nullopt));
  EXPECT_TRUE(isReservedFileName("v.r01-bad", std::nullopt));
  // The site NFO and tag-folder ending come only from settings, so with none they are not
  // reserved.
  EXPECT_FALSE(isReservedFileName("demosite.nfo", std::nullopt));
  EXPECT_FALSE(isReservedFolderName("Sample ) - [DEMO]", std::nullopt));
}

TEST(ReservedNames, MarkerFolders) {
  EXPECT_TRUE(beginsWithMarkerWord("NUKED 1x by alice - oops"));
  EXPECT_TRUE(beginsWithMarkerWord("nuked"));
  EXPECT_FALSE(beginsWithMarkerWord("Sample"));
  EXPECT_FALSE(beginsWithMarkerWord("[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_TRUE(hasMarkerForm("NUKED 1x by alice - oops"));
  EXPECT_TRUE(hasMarkerForm("nuked 3x"));
  // The name begins with the word but not "NUKED ", so it is a user's file.
  EXPECT_FALSE(hasMarkerForm("nuked.movie-grp.nfo"));
}

}  // namespace
}  // namespace records
