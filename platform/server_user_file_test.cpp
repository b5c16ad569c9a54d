/*
 * Checks the user-file helpers on literal lines: line splitting with mixed line ends, field and
 * name lookup on a 16-field line, group matching, case-blind user search, and reading either a
 * real file or a missing one in a temporary folder.
 */
#include "platform/server_user_file.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(ServerUserFile, LinesTakeLfOrCrLfAndDropEmptyOnes) {
  // The CR LF line, the empty line and the unterminated last line together cover every line-end
  // form.
  EXPECT_EQ(splitUserLines("a:1\r\n\r\nb:2\nc:3"), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  EXPECT_TRUE(splitUserLines("").empty());
}

TEST(ServerUserFile, FieldsNamesAndGroups) {
  const std::string line = "Bob:pw:x:y:z:w:v:1:3:GRP:q:r:s:t:u:1500.25";
  EXPECT_EQ(userNameOf(line), "Bob");
  EXPECT_EQ(userNameOf("no colon"), "");
  EXPECT_EQ(userField(line, kUserRatioField), "1");
  EXPECT_EQ(userField(line, kUserCreditsField), "1500.25");
  EXPECT_EQ(userField(line, 40), "");
  EXPECT_TRUE(userLineInGroup(line, "grp"));
  // ":GR:" does not occur in ":GRP:", so a group's prefix does not match.
  EXPECT_FALSE(userLineInGroup(line, "GR"));
  EXPECT_EQ(findUserLine({"alice:1", line}, "BOB"), line);
  // Names are compared whole, so neither a longer name nor a shorter one matches.
  EXPECT_EQ(findUserLine({"bobby:1", "bo:2"}, "bob"), std::nullopt);
}

TEST(ServerUserFile, ReadsTheFileOrNothing) {
  testsite::TemporaryFolder folder("user-file");
  // A missing file gives nothing at all, not an empty list.
  EXPECT_EQ(readUserLines(folder.path("missing")), std::nullopt);
  folder.write("users", "a:1\r\nb:2\r\n");
  EXPECT_EQ(readUserLines(folder.path("users")), (std::vector<std::string>{"a:1", "b:2"}));
}

}  // namespace
