#include "wizard/configuration_writer.h"

#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"
#include "wizard/bot_script.h"
#include "wizard/brenvik_ini.h"
#include "wizard/tolmar_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using wizard::ScriptSettings;

const char* const kBotScript = "set monitor_file \"x\"\r\nset approved_chans \"#x\"\r\nputlog \"qBot loaded\"\r\n";

// A RaidenFTPD site laid out for the writer: the server's folder with its two files, the script folder
// with the bot script.
struct RaidenSite : testsite::TemporarySite {
  RaidenSite() {
    write("raiden/RaidenFTPD.ini", "[DEFAULTS]\r\nPORT=21\r\n");
    write("raiden/Site.ftpd", "[FTPD]\r\nNAME=site\r\n");
    write("bin/qBot.tcl", kBotScript);
  }
  std::string base() const { return root().substr(0, root().size() - 1); }
};

unsigned modeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ConfigurationWriter, RaidenSiteGetsEveryFile) {
  RaidenSite site;
  site.write("bin/Tolmar.ini", "[TOLMAR]\r\ndebug=1\r\n");
  ASSERT_EQ(::chmod(site.path("bin/Tolmar.ini").c_str(), 0644), 0);
  const ScriptSettings settings = testsite::filledSettings(site.base());

  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;

  platform::IniStore read;
  read.load(site.path("raiden/RaidenFTPD.ini"));
  EXPECT_EQ(read.read("DEFAULTS", "FLY_CRC32"), "1");
  read.load(site.path("raiden/Site.ftpd"));
  EXPECT_EQ(read.read("FTPD", "Corvek"), "ask://" + site.root() + "bin/Corvek \"%S\"|\"%g\"|\"%m\"|\"%@\"");
  EXPECT_EQ(read.read("FTPD", "NAME"), "site");

  // Named as their readers open them, the password file owner-only although it was wider before.
  EXPECT_EQ(site.read("bin/Tolmar.ini"), "[TOLMAR]\r\ndebug=1\r\n" +
                                             testsite::newIniText(wizard::tolmarIniEntries(settings)).substr(10));
  EXPECT_EQ(modeOf(site.path("bin/Tolmar.ini")), 0600u);
  EXPECT_EQ(site.read("bin/Brenvik.ini"), testsite::newIniText(wizard::brenvikIniEntries(settings)));
  EXPECT_FALSE(site.exists("bin/tolmar.ini"));
  EXPECT_FALSE(site.exists("bin/brenvik.ini"));
  EXPECT_EQ(site.read("bin/qBot.tcl"), wizard::botScriptHeader(settings) + "putlog \"qBot loaded\"\r\n");
  EXPECT_EQ(platform::fs::listFiles(site.path("bin"))->size(), 3u) << "a temporary file was left";
}

// A settings or server file that is a link is rewritten where the link leads; the link stays.
TEST(ConfigurationWriter, FilesThatAreLinksStayLinks) {
  RaidenSite site;
  site.write("config/Tolmar.ini", "[TOLMAR]\r\ndebug=1\r\n");
  site.write("config/Site.ftpd", "[FTPD]\r\nNAME=site\r\n");
  std::filesystem::remove(site.path("raiden/Site.ftpd"));
  ASSERT_EQ(::symlink(site.path("config/Tolmar.ini").c_str(), site.path("bin/Tolmar.ini").c_str()), 0);
  ASSERT_EQ(::symlink(site.path("config/Site.ftpd").c_str(), site.path("raiden/Site.ftpd").c_str()), 0);
  const ScriptSettings settings = testsite::filledSettings(site.base());
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  for (const char* link : {"bin/Tolmar.ini", "raiden/Site.ftpd"}) {
    struct stat info{};
    ASSERT_EQ(::lstat(site.path(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << link << " was replaced by a plain file";
  }
  platform::IniStore read;
  read.load(site.path("config/Site.ftpd"));
  EXPECT_EQ(read.read("FTPD", "NAME"), "site");
  EXPECT_EQ(read.read("FTPD", "Corvek"), "ask://" + site.root() + "bin/Corvek \"%S\"|\"%g\"|\"%m\"|\"%@\"");
  read.load(site.path("config/Tolmar.ini"));
  EXPECT_EQ(read.read("TOLMAR", "debug"), "1");
  EXPECT_EQ(modeOf(site.path("config/Tolmar.ini")), 0600u);
}

TEST(ConfigurationWriter, G6SiteWithoutBotWritesOnlyTheServerIniAndBrenvikIni) {
  testsite::TemporarySite site;
  site.write("g6/ftpsrv.ini", "[Main]\r\nPort=21\r\n");
  site.write("bin/qBot.tcl", kBotScript);
  ScriptSettings settings;
  settings.setNumber("SelectedFTPD", wizard::kG6FtpServer);
  settings.setText("ScriptPath", site.root() + "bin");
  settings.setText("PathINI", site.path("g6/ftpsrv.ini"));
  settings.setText("PathWScript", "/usr/bin/wscript");
  settings.setNumber("EnableSitebot", 0);

  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  platform::IniStore read;
  read.load(site.path("g6/ftpsrv.ini"));
  EXPECT_EQ(read.read("OnEvery05mins", "ExecutePath"), "/usr/bin/wscript " + site.root() + "bin/Vorlane.vbs freespace");
  read.load(site.path("bin/Brenvik.ini"));
  EXPECT_EQ(read.read("RAIDENFTPD", "raidenFTPd"), "0");
  EXPECT_FALSE(site.exists("bin/Tolmar.ini"));
  EXPECT_EQ(site.read("bin/qBot.tcl"), kBotScript);
  EXPECT_FALSE(site.exists("bin/temp.tcl"));
}

// A Finish that a check refuses (a script folder the server's command line cannot carry, a missing
// bot script, a server file without a path) says why and leaves every file as it was: the checks run
// before the first write.
TEST(ConfigurationWriter, RefusedFinishWritesNothing) {
  const struct {
    const char* name;
    std::function<void(RaidenSite&, ScriptSettings&)> change;
    const char* failure;
  } cases[] = {
      {"script folder with a percent sign",
       [](RaidenSite& site, ScriptSettings& settings) {
         site.write("bad%dir/qBot.tcl", kBotScript);
         settings.setText("ScriptPath", site.root() + "bad%dir");
       },
       "the script folder cannot be named"},
      {"script folder with a double quote",
       [](RaidenSite& site, ScriptSettings& settings) {
         site.write("bin\"x/qBot.tcl", kBotScript);
         settings.setText("ScriptPath", site.root() + "bin\"x");
       },
       "the script folder cannot be named"},
      {"bot script missing",
       [](RaidenSite& site, ScriptSettings&) { platform::fs::removeFile(site.path("bin/qBot.tcl")); },
       "qBot.tcl is missing"},
      {"no server file", [](RaidenSite&, ScriptSettings& settings) { settings.setText("RaidenFTPDFilePath", ""); },
       "no path was given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaidenSite site;
    ScriptSettings settings = testsite::filledSettings(site.base());
    c.change(site, settings);
    const std::string serverIni = site.read("raiden/RaidenFTPD.ini"), serverFile = site.read("raiden/Site.ftpd");
    std::string failure;
    EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    EXPECT_EQ(site.read("raiden/RaidenFTPD.ini"), serverIni);
    EXPECT_EQ(site.read("raiden/Site.ftpd"), serverFile);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name != "Tolmar.ini" && name != "Brenvik.ini" && name != "temp.tcl") << entry.path();
    }
  }

  // Finish again once the bot script is there: everything is written from the start.
  RaidenSite site;
  platform::fs::removeFile(site.path("bin/qBot.tcl"));
  const ScriptSettings settings = testsite::filledSettings(site.base());
  std::string failure;
  EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
  site.write("bin/qBot.tcl", kBotScript);
  EXPECT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  EXPECT_EQ(site.read("bin/Brenvik.ini"), testsite::newIniText(wizard::brenvikIniEntries(settings)));
  EXPECT_EQ(site.read("bin/qBot.tcl"), wizard::botScriptHeader(settings) + "putlog \"qBot loaded\"\r\n");
}

TEST(ConfigurationWriter, FailingServerFileStopsBeforeTheScriptFiles) {
  RaidenSite site;
  site.write("bin/Brenvik.ini", "[SITE]\r\nSiteName=OLD\r\n");
  ScriptSettings settings = testsite::filledSettings(site.base());
  settings.setText("RaidenFTPDFilePath", site.path("no/such/folder/Site.ftpd"));
  std::string failure;
  EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
  EXPECT_NE(failure.find("no/such/folder/Site.ftpd"), std::string::npos) << failure;
  platform::IniStore read;
  read.load(site.path("raiden/RaidenFTPD.ini"));
  EXPECT_EQ(read.read("DEFAULTS", "AUTO_DEL_GCID"), "1");  // the step before stays written
  EXPECT_FALSE(site.exists("bin/Tolmar.ini"));
  EXPECT_EQ(site.read("bin/Brenvik.ini"), "[SITE]\r\nSiteName=OLD\r\n");
  EXPECT_EQ(site.read("bin/qBot.tcl"), kBotScript);

  // A script folder the server's command line cannot carry fails before the server file changes.
  settings = testsite::filledSettings(site.base());
  settings.setText("ScriptPath", site.root() + "bin\"x");
  EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
  EXPECT_EQ(site.read("raiden/Site.ftpd"), "[FTPD]\r\nNAME=site\r\n");

  EXPECT_FALSE(wizard::applyConfiguration(ScriptSettings{}, &failure));
  EXPECT_EQ(failure, "no script folder was set");
}

}  // namespace
