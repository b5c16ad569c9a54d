/*
 * Tests the registration strings on their own and then writes them through platform::IniStore into
 * temporary server files, comparing the whole file text afterwards. The Raiden case runs the
 * writes twice to show that keys are set in place and added only once, and that an unusable script
 * folder yields no entries. The G6 case shows an existing section's keys updated and two new
 * sections appended.
 */
#include "wizard/server_registration.h"

#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

namespace {

using wizard::ScriptSettings;

TEST(ServerRegistration, ProgramPathsAreRealAndQuotedWhenTheyHoldABlank) {
  EXPECT_EQ(wizard::commandPath("/srv/site/bin/Corvek"), "/srv/site/bin/Corvek");
  EXPECT_EQ(wizard::commandPath("/srv/My Site Files/bin/Corvek"), "\"/srv/My Site Files/bin/Corvek\"");
  // A double quote or a newline cannot be carried on the command line, so both give nothing.
  EXPECT_EQ(wizard::commandPath("/srv/a\"b/Corvek"), std::nullopt);
  EXPECT_EQ(wizard::commandPath("/srv/a\nb/Corvek"), std::nullopt);
  // The server expands "%" in its registration lines: such a folder would name another program.
  EXPECT_EQ(wizard::commandPath("/srv/100%S/bin/Corvek"), std::nullopt);
  // Without fields the line is the scheme and the path, nothing after.
  EXPECT_EQ(wizard::registrationLine("exec://", "/x/tolmartool", {}), "exec:///x/tolmartool");
  EXPECT_EQ(wizard::registrationLine("ask://", "/x/Corvek", {"%S", "%g"}), "ask:///x/Corvek \"%S\"|\"%g\"");
}

// The server's own files hold far more than we set: every other line stays byte for byte, our keys
// are set in place or added, and a second run adds nothing twice.
TEST(ServerRegistration, RaidenFilesKeepTheServersOwnLines) {
  testsite::TemporarySite site;
  const std::string serverIni =
      "; RaidenFTPD settings\r\n"
      "[DEFAULTS]\r\n"
      "PORT=21\r\n"
      "SCRIPT_TIMEOUT=30\r\n"
      "MAX_USERS = 50\r\n"
      "[LOG]\r\n"
      "LEVEL=3\r\n";
  const std::string serverFile =
      "[FTPD]\r\n"
      "NAME=My Site\r\n"
      "Corvek=ask://C:\\Progra~1\\Raiden~1\\scripts\\Corvek.exe \"%S\"\r\n"
      "DIRMSG=0\r\n"
      "[VFS]\r\n"
      "/ftp=D:\\ftp\r\n";
  site.write("raiden/RaidenFTPD.ini", serverIni);
  site.write("raiden/Site.ftpd", serverFile);

  ScriptSettings settings;
  settings.setText("ScriptPath", site.root() + "My Site/bin");
  platform::IniStore store;
  // Each run reloads the files; the expected text holds every key once, so the second run adds
  // nothing.
  for (int run = 0; run < 2; ++run) {
    store.load(site.path("raiden/RaidenFTPD.ini"));
    ASSERT_TRUE(store.write(wizard::raidenDefaultsEntries()));
    store.load(site.path("raiden/Site.ftpd"));
    ASSERT_TRUE(store.write(*wizard::raidenServerFileEntries(settings)));
  }

  // SCRIPT_TIMEOUT is changed in place, MAX_USERS keeps its spacing, and the two missing keys go
  // to the end of [DEFAULTS], before [LOG].
  EXPECT_EQ(site.read("raiden/RaidenFTPD.ini"),
            "; RaidenFTPD settings\r\n"
            "[DEFAULTS]\r\n"
            "PORT=21\r\n"
            "SCRIPT_TIMEOUT=0\r\n"
            "MAX_USERS = 50\r\n"
            "AUTO_DEL_GCID=1\r\n"
            "FLY_CRC32=1\r\n"
            "[LOG]\r\n"
            "LEVEL=3\r\n");
  // The script folder holds a blank, so each program path opens with a double quote that closes
  // after the program name.
  const std::string bin = "\"" + site.root() + "My Site/bin/";
  const std::string user = "\"%S\"|\"%g\"|\"%$\"|\"%Y\"|\"%@\"|\"%^\"|";
  const std::string commands = "MSG,TIME,NUKE,UNNUKE,UNDUPE,DUPE";
  // The existing Corvek and DIRMSG lines are overwritten where they stand; the other keys follow
  // in table order at the end of [FTPD], and [VFS] is kept.
  EXPECT_EQ(site.read("raiden/Site.ftpd"),
            "[FTPD]\r\n"
            "NAME=My Site\r\n"
            "Corvek=ask://" + bin + "Corvek\" \"%S\"|\"%g\"|\"%m\"|\"%@\"\r\n"
            "DIRMSG=1\r\n"
            "onFileUploaded=ask://" + bin + "Brenvik\" \"%G\"|\"%m\"|\".%+\"|\"%Q\"|\"%S\"|\"%g\"|\"%V\"|\"%@\"|\"%E\"\r\n"
            "Sundrel=file://" + bin + "Sundrel\" \"%S\"|\"%g\"|\"%m\"|\"%@\"\r\n"
            "onUserLogin=exec://" + bin + "tolmarMsg\" " + user + "\"LASTON LOGIN\"\r\n"
            "onUserLogout=exec://" + bin + "tolmarMsg\" " + user + "\"LASTON LOGOUT\"\r\n"
            "Pelvane=ask://" + bin + "Pelvane\" \"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\"\r\n"
            "Mirrat=ask://" + bin + "Mirrat\" \"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\"|\"%M\"|\"%E\"\r\n"
            "onPreCwd=ask://" + bin + "tolmarMsg\" " + user + "\"MSG INCOMING\"\r\n"
            "onTolmar=exec://" + bin + "Tolmar\" " + user + "\"%!\"\r\n"
            "onEveryDay=exec://" + bin + "tolmartool\"\r\n"
            "DIRMSGFILE=.message\r\n"
            "USE_MEM_DB=0\r\n"
            "OVERWRITE_COMPLETE=0\r\n"
            "SFV_CHK=0\r\n"
            "ZIP_CHK=0\r\n"
            "EXCEPT_SITE_CMD_R=" + commands + "\r\n"
            "EXCEPT_SITE_CMD_S=" + commands + "\r\n"
            "EXCEPT_SITE_CMD_N=" + commands + "\r\n"
            "EXCEPT_SITE_CMD_G=" + commands + "\r\n"
            "[VFS]\r\n"
            "/ftp=D:\\ftp\r\n");

  // A double quote or a "%" in the script folder makes the builder return nothing.
  settings.setText("ScriptPath", site.root() + "bad\"folder");
  EXPECT_EQ(wizard::raidenServerFileEntries(settings), std::nullopt);
  settings.setText("ScriptPath", site.root() + "50%off");
  EXPECT_EQ(wizard::raidenServerFileEntries(settings), std::nullopt);
}

TEST(ServerRegistration, G6FileGetsItsThreeEvents) {
  testsite::TemporarySite site;
  site.write("g6/ftpsrv.ini", "[Main]\nPort=21\n[OnFileUploaded]\nExecuteMode=1\nNote=kept\n");
  ScriptSettings settings;
  settings.setNumber("SelectedFTPD", wizard::kG6FtpServer);
  // This backslashed ScriptPath appears as C:/Site/bin in the expected lines.
  settings.setText("ScriptPath", "C:\\Site\\bin");
  // Only the script host path holds a blank, so only it is quoted in the OnEvery05mins line.
  settings.setText("PathWScript", "/usr/bin/script host");
  platform::IniStore store;
  store.load(site.path("g6/ftpsrv.ini"));
  ASSERT_TRUE(store.write(*wizard::g6ServerEntries(settings)));
  const std::string uploaded =
      "C:/Site/bin/Brenvik \"%FILE\"|\"%FILEPATH\"|\"%FILEEXT\"|\"%FILENAME\"|\"%CLIENTLOGIN\"|\"%CLIENTGROUP\"";
  // The existing section keeps its LF line ends and its Note key and gets ExecuteMode 3, while the
  // added lines and sections end in CRLF.
  EXPECT_EQ(site.read("g6/ftpsrv.ini"),
            "[Main]\nPort=21\n"
            "[OnFileUploaded]\nExecuteMode=3\nNote=kept\n"
            "ExecutePath=" + uploaded + "\r\n"
            "ExecuteAction=1\r\n"
            "[OnFileUploadFailed]\r\n"
            "ExecutePath=" + uploaded + "\r\n"
            "ExecuteAction=1\r\n"
            "ExecuteMode=3\r\n"
            "[OnEvery05mins]\r\n"
            "ExecutePath=\"/usr/bin/script host\" C:/Site/bin/Vorlane.vbs freespace\r\n"
            "ExecuteAction=1\r\n"
            "ExecuteMode=3\r\n");
}

}  // namespace
