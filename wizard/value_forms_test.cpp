/*
 * Checks the slash conversion, folder form, RaidenFTPD folder and script file texts.
 */
#include "wizard/value_forms.h"

#include "platform/text_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueForms, FoldersAndServerFolder) {
  EXPECT_EQ(platform::toForwardSlashes("C:\\a\\b/c"), "C:/a/b/c");
  EXPECT_EQ(wizard::folderForm("/srv/site"), "/srv/site/");
  EXPECT_EQ(wizard::folderForm("D:\\ftp\\"), "D:/ftp//");  // always one "/" more, as the readers expect

  struct Case {
    const char* pathIni;
    const char* folder;
  };
  // A name found at the start leaves an empty folder, and a path without "/" gives an empty folder
  // too.
  const Case cases[] = {
      {"C:\\Program Files\\RaidenFTPD\\raidenftpd.ini", "C:/Program Files/RaidenFTPD/"},
      {"/srv/RaidenFTPD/RaidenFTPD.INI", "/srv/RaidenFTPD/"},  // letters kept: Linux paths are case-sensitive
      {"/srv/raiden/server.ini", "/srv/raiden/"},              // another file name: its folder
      {"raidenftpd.ini", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wizard::raidenFolder(c.pathIni), c.folder) << c.pathIni;

  wizard::ScriptSettings settings;
  // Backslashes in ScriptPath become "/" before the tail is added.
  settings.setText("ScriptPath", "C:\\Site");
  EXPECT_EQ(wizard::scriptFile(settings, "/announce.txt"), "C:/Site/announce.txt");
}

}  // namespace
