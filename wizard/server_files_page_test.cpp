/*
 * Tests the ending rule on its own, then both server files pages on fake boxes and a fake dialog
 * that hands out queued file names in order and records each filter and initial folder it was
 * given.
 */
#include "wizard/server_files_page.h"

#include "wizard/page_test_support.h"

namespace wizard {
namespace {

// Matching is by suffix only, so "my_raidenftpd.ini" passes. A trailing ".bak", a name one letter
// short, or an empty path fails.
TEST(ServerFileEndings, OnlyTheEndCountsLetterCaseAside) {
  struct Case {
    std::string_view path, ending;
    bool passes;
  };
  const Case cases[] = {
      {"/srv/raiden/raidenftpd.ini", "raidenftpd.ini", true},
      {"/srv/raiden/RaidenFTPD.INI", "raidenftpd.ini", true},
      {"/srv/raiden/my_raidenftpd.ini", "raidenftpd.ini", true},
      {"/srv/raiden/raidenftpd.ini.bak", "raidenftpd.ini", false},
      {"/srv/raiden/raidenftpd.in", "raidenftpd.ini", false},
      {"raidenftpd.in", "raidenftpd.ini", false},
      {"", ".ftpd", false},
      {"/srv/raiden/site.FTPD", ".ftpd", true},
      {"/srv/raiden/users.user", ".user", true},
      {"/srv/g6/ftpsrv.ini", "ftpsrv.ini", true},
      {"/usr/bin/WScript.exe", "wscript.exe", true},
      {"/usr/bin/cscript.exe", "wscript.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathHasEnding(c.path, c.ending), c.passes) << c.path;
}

struct RaidenFilesTest : fake::PageTest {
  fake::Text ini, ftpd, user;
  // The boxes are listed in row order, ini, then ftpd, then user, as the constructor pairs them by
  // position.
  ServerFilesPage page{session, PageId::RaidenFiles, {&ini, &ftpd, &user}, next, status};
};

// Picks run in reverse row order. Next stays off until the last missing row passes, and the
// cancelled pick leaves the ini box empty.
TEST_F(RaidenFilesTest, NextOnceEveryRowPassesInAnyOrderOfPicking) {
  page.load();
  EXPECT_EQ(settings().text("ScriptPath"), "/opt/site/bin");
  EXPECT_FALSE(next.isEnabled());
  EXPECT_EQ(status.message, versionLine());

  dialogs.files = {"/srv/raiden/users.user", "/srv/raiden/site.ftpd", "", "/srv/raiden/RaidenFTPD.ini"};
  page.browse(2);
  page.browse(1);
  EXPECT_FALSE(next.isEnabled());
  page.browse(0);  // the dialog was cancelled: nothing changes
  EXPECT_EQ(ini.text(), "");
  EXPECT_FALSE(next.isEnabled());
  page.browse(0);
  EXPECT_TRUE(next.isEnabled());
  // Every browse call reaches the dialog, the cancelled one included, so four calls record four
  // filters.
  EXPECT_EQ(dialogs.fileFilters,
            (std::vector<std::string>{"RaidenFTPD Users File (*.user) | *.user",
                                      "RaidenFTPD Server File (*.ftpd) | *.ftpd",
                                      "RaidenFTPD Configuration File | raidenftpd.ini",
                                      "RaidenFTPD Configuration File | raidenftpd.ini"}));
  EXPECT_EQ(dialogs.lastInitialFolder, "/opt/site/bin");

  // A later pick of the wrong kind takes Next away again.
  dialogs.files = {"/srv/raiden/users.txt"};
  // One failing row is enough for checkFiles to disable Next again.
  page.browse(2);
  EXPECT_FALSE(next.isEnabled());
}

// Typed text counts only once checkFiles runs. The trailing blank keeps the user box from ending
// in ".user".
TEST_F(RaidenFilesTest, NextStoresThePathsAndMovesOn) {
  page.load();
  ini.setText("/srv/raiden/raidenftpd.ini");
  ftpd.setText("C:\\raiden\\site.ftpd");
  user.setText("/srv/raiden/users.user ");
  page.checkFiles();
  EXPECT_FALSE(next.isEnabled());  // a trailing blank is part of the name
  user.setText("/srv/raiden/users.user");
  page.checkFiles();
  page.action(kNext);
  EXPECT_EQ(settings().text("PathINI"), "/srv/raiden/raidenftpd.ini");
  // The path typed with backslashes reads back with forward slashes.
  EXPECT_EQ(settings().text("RaidenFTPDFilePath"), "C:/raiden/site.ftpd");
  EXPECT_EQ(settings().text("RaidenUserFilePath"), "/srv/raiden/users.user");
  EXPECT_EQ(session.currentPage(), PageId::SiteInformation);
}

// With all three paths stored, load runs checkFiles for each one, so Next is already enabled when
// the page shows.
TEST_F(RaidenFilesTest, StoredPathsShowAgainWithNextEnabled) {
  settings().setText("PathINI", "/srv/raiden/raidenftpd.ini");
  settings().setText("RaidenFTPDFilePath", "C:\\raiden\\site.ftpd");
  settings().setText("RaidenUserFilePath", "/srv/raiden/users.user");
  page.load();
  EXPECT_EQ(ftpd.text(), "C:/raiden/site.ftpd");
  EXPECT_TRUE(next.isEnabled());
}

// Back leaves PathINI unset even though a valid path was picked.
TEST_F(RaidenFilesTest, BackStoresNothing) {
  page.load();
  dialogs.files = {"/srv/raiden/raidenftpd.ini"};
  page.browse(0);
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::ServerChoice);
  EXPECT_EQ(settings().text("PathINI"), "");
}

struct G6FilesTest : fake::PageTest {
  // The fixture is built with the G6 server argument for these tests.
  G6FilesTest() : fake::PageTest(kG6FtpServer) {}
  fake::Text ini, wscript;
  ServerFilesPage page{session, PageId::G6Files, {&ini, &wscript}, next, status};
};

TEST_F(G6FilesTest, StoresTheIniAndWScript) {
  page.load();
  dialogs.files = {"/srv/g6/ftpsrv.ini", "/srv/g6/wscript.exe"};
  page.browse(0);
  page.browse(1);
  ASSERT_TRUE(next.isEnabled());
  // The last filter recorded comes from the second row's browse.
  EXPECT_EQ(dialogs.fileFilters.back(), "WScript executable | wscript.exe");
  page.action(kNext);
  EXPECT_EQ(settings().text("PathINI"), "/srv/g6/ftpsrv.ini");
  EXPECT_EQ(settings().text("PathWScript"), "/srv/g6/wscript.exe");
  EXPECT_EQ(session.currentPage(), PageId::SiteInformation);
}

}  // namespace
}  // namespace wizard
