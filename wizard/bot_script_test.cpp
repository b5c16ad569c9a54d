#include "wizard/bot_script.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using wizard::ScriptSettings;

// A bot script of our own: two header lines to replace, then Tcl with CR LF and LF lines, a tab and a
// last line without a line end.
const std::string kBotScript =
    "set monitor_file \"C:/old/announce.txt\"\r\n"
    "set approved_chans \"#old\"\r\n"
    "# announce lines from the site\r\n"
    "bind time - \"* * * * *\" qbot:check\n"
    "proc qbot:check {min hour day month year} {\r\n"
    "\tglobal monitor_file approved_chans\r\n"
    "\tforeach chan [split $approved_chans \",\"] { putserv \"PRIVMSG $chan :[read_line]\" }\r\n"
    "}";

TEST(BotScript, HeaderNamesTheAnnounceFileAndTheChannels) {
  ScriptSettings settings;
  settings.setText("ScriptPath", "C:\\Site");
  settings.setText("AnnounceChannel", "siteA,siteB");
  EXPECT_EQ(wizard::botScriptHeader(settings),
            "set monitor_file \"C:/Site/announce.txt\"\r\nset approved_chans \"#siteA,#siteB\"\r\n");
  settings.setText("AnnounceChannel", "");
  EXPECT_EQ(wizard::botScriptHeader(settings),
            "set monitor_file \"C:/Site/announce.txt\"\r\nset approved_chans \"\"\r\n");
}

// An entered channel or folder cannot run a command in the bot.
TEST(BotScript, EnteredTextIsQuotedForTcl) {
  EXPECT_EQ(wizard::tclQuoted("a[exec rm -rf ~]$x\\\"b\r\nc"), "a\\[exec rm -rf ~\\]\\$x\\\\\\\"bc");
  ScriptSettings settings;
  settings.setText("ScriptPath", "/srv/$HOME/[x]");
  settings.setText("AnnounceChannel", "ok,bad\"[exec id]");
  EXPECT_EQ(wizard::botScriptHeader(settings),
            "set monitor_file \"/srv/\\$HOME/\\[x\\]/announce.txt\"\r\n"
            "set approved_chans \"#ok,#bad\\\"\\[exec id\\]\"\r\n");
}

TEST(BotScript, FirstTwoLinesReplacedAndTheRestKeptByteForByte) {
  testsite::TemporarySite site;
  site.write("bin/qBot.tcl", kBotScript);
  ScriptSettings settings;
  settings.setText("ScriptPath", site.root() + "bin");
  settings.setText("AnnounceChannel", "site");
  std::string failure;
  ASSERT_TRUE(wizard::rewriteBotScript(settings, failure)) << failure;
  const std::string rest = kBotScript.substr(kBotScript.find("# announce"));
  EXPECT_EQ(site.read("bin/qBot.tcl"), "set monitor_file \"" + site.root() + "bin/announce.txt\"\r\n"
                                       "set approved_chans \"#site\"\r\n" + rest);
  EXPECT_FALSE(site.exists("bin/temp.tcl"));

  // Whatever the first two lines were, they go; a short script keeps nothing more.
  site.write("bin/qBot.tcl", "only one line");
  ASSERT_TRUE(wizard::rewriteBotScript(settings, failure));
  EXPECT_EQ(site.read("bin/qBot.tcl"), wizard::botScriptHeader(settings));
}

unsigned modeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isLink(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The script holds the bot's password. A temp.tcl link left in the script folder carries nothing out of
// it, the script keeps its mode, and a script that is itself a link is rewritten where it leads.
TEST(BotScript, LinksCarryNothingAwayAndTheModeStays) {
  testsite::TemporarySite site;
  site.write("bin/qBot.tcl", kBotScript);
  ASSERT_EQ(::chmod(site.path("bin/qBot.tcl").c_str(), 0600), 0);
  site.write("elsewhere/stolen.txt", "");
  ASSERT_EQ(::symlink(site.path("elsewhere/stolen.txt").c_str(), site.path("bin/temp.tcl").c_str()), 0);
  ScriptSettings settings;
  settings.setText("ScriptPath", site.root() + "bin");
  settings.setText("AnnounceChannel", "site");
  std::string failure;
  ASSERT_TRUE(wizard::rewriteBotScript(settings, failure)) << failure;
  EXPECT_EQ(site.read("elsewhere/stolen.txt"), "");
  EXPECT_FALSE(isLink(site.path("bin/qBot.tcl")));
  EXPECT_EQ(site.read("bin/qBot.tcl").substr(0, wizard::botScriptHeader(settings).size()), wizard::botScriptHeader(settings));
  EXPECT_EQ(modeOf(site.path("bin/qBot.tcl")), 0600u);
  EXPECT_FALSE(site.exists("bin/temp.tcl"));

  // The administrator keeps the bot's script elsewhere and links it in: the link stays.
  site.write("bot/qBot.tcl", kBotScript);
  ASSERT_EQ(::chmod(site.path("bot/qBot.tcl").c_str(), 0640), 0);
  std::filesystem::remove(site.path("bin/qBot.tcl"));
  ASSERT_EQ(::symlink(site.path("bot/qBot.tcl").c_str(), site.path("bin/qBot.tcl").c_str()), 0);
  ASSERT_TRUE(wizard::rewriteBotScript(settings, failure)) << failure;
  EXPECT_TRUE(isLink(site.path("bin/qBot.tcl")));
  EXPECT_EQ(site.read("bot/qBot.tcl").substr(0, wizard::botScriptHeader(settings).size()), wizard::botScriptHeader(settings));
  EXPECT_EQ(modeOf(site.path("bot/qBot.tcl")), 0640u);
}

TEST(BotScript, MissingScriptFailsNamingItAndLeavesNoTemporary) {
  testsite::TemporarySite site;
  site.makeFolder("bin");
  ScriptSettings settings;
  settings.setText("ScriptPath", site.root() + "bin");
  std::string failure;
  EXPECT_FALSE(wizard::rewriteBotScript(settings, failure));
  EXPECT_NE(failure.find(site.root() + "bin/qBot.tcl is missing"), std::string::npos) << failure;
  EXPECT_FALSE(site.exists("bin/qBot.tcl"));
  EXPECT_FALSE(site.exists("bin/temp.tcl"));
}

}  // namespace
