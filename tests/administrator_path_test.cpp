// The administrator's path, as docs/administrator.md tells it: the script folder laid out by the
// installer in an empty folder, the wizard applied with its default options through the real writer,
// then one event for each program, started as the server starts them (the script folder as working
// folder).
#include "platform/database.h"
#include "platform/ini_store.h"
#include "platform/tcp_client.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/site_fixture.h"
#include "tests/support/x_server.h"
#include "wizard/configuration_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using testsite::ProgramRun;

const std::string kBuildFolder = stdfs::path(BUILD_BIN_DIR).parent_path().string();

// Ardwyn on Qt's VNC platform: the time its server may take to answer a viewer (a loaded machine
// starts Qt slowly), how often the test knocks meanwhile, and how long one knock waits for the
// server's greeting, the first line of the VNC protocol.
constexpr std::chrono::seconds kVncStartLimit{60};
constexpr std::chrono::milliseconds kVncKnockInterval{200};
constexpr std::chrono::seconds kVncGreetingWait{10};
constexpr const char* kVncGreeting = "RFB 003.003\n";

// The missing and misconfigured keys the runs named, each message once.
std::set<std::string> keyMessages(const std::string& errors) {
  std::set<std::string> messages;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" is missing") != std::string::npos || line.find(" is misconfigured") != std::string::npos) {
      messages.insert(line);
    }
  }
  return messages;
}

// A server host before the install: the server's files (the stand-ins of examples/site/server, which
// docs/administrator.md offers to try the wizard with) and its Output/ folder, a user, three sections.
struct AdministratorSite : testsite::TemporaryFolder {
  AdministratorSite() : TemporaryFolder("admin") {
    for (const char* folder : {"raiden/Output", "g6", "ftp/apps", "ftp/iso", "ftp/mp3"}) makeFolder(folder);
    write("raiden/RaidenFTPD.ini", testsite::exampleFile("server/raidenftpd.ini"));
    write("raiden/Site.ftpd", testsite::exampleFile("server/site.ftpd"));
    write("raiden/site.user", testsite::exampleFile("server/site.user"));
    write("g6/ftpsrv.ini", "[Main]\r\nPort=21\r\n");
  }
  std::string script() const { return path("script"); }
  std::string inScript(const std::string& name) const { return path("script/" + name); }

  // The installer with the build's programs; the databases as `make databases` makes them.
  ProgramRun install() const {
    auto run = testsite::runToolOutput({"bash", std::string(SOURCE_DIR) + "/tools/install_site.sh", kBuildFolder, script()});
    for (const char* database : {"Tolmar.mdb", "dupeDB.mdb"}) {
      if (!exists("script/" + std::string(database)) && !platform::createDatabase(inScript(database))) {
        throw std::runtime_error(std::string("cannot make ") + database);
      }
    }
    return run;
  }

  // A program of the script folder, with the script folder as working folder.
  ProgramRun run(const std::string& program, const std::vector<std::string>& arguments = {}) const {
    std::vector<std::string> argv{inScript(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsite::runToolOutput(argv, script());
  }
};

enum class Server { Raiden, RaidenWithoutBot, G6 };

// The wizard's pages as an administrator passes them: only what a page requires is typed in (server
// files, site names, the bot's link while the bot is on, one section of each kind); every option
// keeps its default. The script folder is the wizard's own folder.
wizard::ScriptSettings wizardDefaults(const AdministratorSite& site, Server server) {
  wizard::ScriptSettings settings;
  settings.setNumber("SelectedFTPD", server == Server::G6 ? wizard::kG6FtpServer : wizard::kRaidenFtpd);
  std::vector<std::pair<const char*, std::string>> typed = {
      {"ScriptPath", site.script()}, {"SiteName", "SITE"}, {"SiteFullName", "TheSite"}};
  if (server == Server::G6) {
    typed.insert(typed.end(), {{"PathINI", site.path("g6/ftpsrv.ini")}, {"PathWScript", "/usr/bin/wscript"}});
  } else {
    typed.insert(typed.end(), {{"PathINI", site.path("raiden/RaidenFTPD.ini")},
                               {"RaidenFTPDFilePath", site.path("raiden/Site.ftpd")},
                               {"RaidenUserFilePath", site.path("raiden/site.user")}});
  }
  if (server == Server::RaidenWithoutBot) {
    typed.push_back({"EnableSitebot", "0"});
  } else {
    typed.insert(typed.end(), {{"EggdropHost", "127.0.0.1"}, {"EggdropPort", "3333"}, {"EggdropLogin", "sitebot"},
                               {"EggdropPass", "s3cret"}, {"AnnounceChannel", "site"}});
  }
  for (const auto& [name, value] : typed) {
    if (!settings.setText(name, value)) throw std::runtime_error(std::string("cannot set ") + name);
  }
  auto add = [&](wizard::SectionList& list, const std::string& folder, const std::string& section) {
    list.add(wizard::sectionItem(site.path(folder), section), wizard::sectionKey(site.path(folder), section));
  };
  add(settings.ripPaths(), "ftp/apps", "APPS");
  add(settings.isoPaths(), "ftp/iso", "ISO");
  add(settings.mp3Paths(), "ftp/mp3", "MP3");
  return settings;
}

TEST(AdministratorPath, InstallLaysOutAScriptFolderThatRunsBeforeTheWizard) {
  AdministratorSite site;
  auto installed = site.install();
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

  for (const char* program : {"Brenvik", "Tolmar", "Corvek", "Pelvane", "Sundrel", "Mirrat", "Ardwyn", "site_media_reader"}) {
    EXPECT_EQ(::access(site.inScript(program).c_str(), X_OK), 0) << program;
  }
  EXPECT_EQ(stdfs::read_symlink(site.inScript("tolmarMsg")), "Tolmar");
  for (const char* folder : {"check", "dupelist", "pre", "temp"}) EXPECT_TRUE(stdfs::is_directory(site.inScript(folder))) << folder;
  // The wizard's folder picker opens in the script folder: a request folder there would be picked in
  // place of the site's.
  EXPECT_FALSE(stdfs::exists(site.inScript("requests")));
  for (const char* ini : {"Brenvik.ini", "Tolmar.ini"}) {
    struct stat info{};
    ASSERT_EQ(::stat(site.inScript(ini).c_str(), &info), 0) << ini;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << ini;
  }
  // Brenvik starts zip from its script folder to add the site NFO to a ZIP release; nothing starts an
  // outside unzip (the programs read archives themselves), so none is linked.
  if (auto zip = testsite::runToolOutput({"sh", "-c", "command -v zip"}); zip.exitCode == 0) {
    EXPECT_EQ(stdfs::canonical(site.inScript("zip")), stdfs::canonical(zip.out.substr(0, zip.out.find('\n'))));
  }
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(site.inScript("unzip"))));

  // Before the wizard, Brenvik names only what the wizard's pages must give.
  auto brenvik = site.run("Brenvik");
  EXPECT_EQ(brenvik.exitCode, 0);
  EXPECT_EQ(keyMessages(brenvik.err), (std::set<std::string>{"the parameter SiteName is missing in config file",
                                                             "the parameter FullName is missing in config file",
                                                             "the parameter raidenPath is missing in config file",
                                                             "the parameter userFile is missing in config file"}));
  // tolmarMsg is Tolmar under the name the login, logout and pre-cwd registrations start.
  auto tolmar = site.run("Tolmar");
  auto tolmarMsg = site.run("tolmarMsg");
  EXPECT_EQ(tolmarMsg.exitCode, 0);
  EXPECT_NE(tolmarMsg.out, "");
  EXPECT_EQ(tolmarMsg.out, tolmar.out);
}

TEST(AdministratorPath, ASecondInstallUpdatesTheProgramsAndKeepsTheAdministratorsFiles) {
  AdministratorSite site;
  ASSERT_EQ(site.install().exitCode, 0);
  platform::IniStore ini;
  ini.load(site.inScript("Brenvik.ini"));
  ASSERT_TRUE(ini.write("ISO", "noCRC", ".nfo,.sfv"));
  const std::string edited = site.read("script/Brenvik.ini");
  const std::string tolmarIni = site.read("script/Tolmar.ini");
  {
    auto database = testsite::openDatabase(site.inScript("Tolmar.mdb"));
    ASSERT_TRUE(database.execute("INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'd', 'bob', 'X*')"));
  }
  site.write("script/Brenvik", "an old program");
  site.write("script/check/a.crc", "alice|a.rar|1|Racers\r\n");

  auto again = site.install();
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(site.read("script/Brenvik.ini"), edited);
  EXPECT_EQ(site.read("script/Tolmar.ini"), tolmarIni);
  EXPECT_NE(again.out.find("kept " + site.inScript("Brenvik.ini")), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("kept " + site.inScript("Tolmar.ini")), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("kept " + site.inScript("tolmarMsg")), std::string::npos) << again.out;
  EXPECT_EQ(site.read("script/check/a.crc"), "alice|a.rar|1|Racers\r\n");
  EXPECT_EQ(site.read("script/Brenvik"), testsite::runToolOutput({"cat", std::string(BUILD_BIN_DIR) + "/Brenvik"}).out);
  auto rows = testsite::openDatabase(site.inScript("Tolmar.mdb")).query("SELECT alertUser FROM alerts");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

// After the wizard, one event for each program of the chosen server. The only key named is the one
// a default page leaves empty: the Request option's folder (requestPath), which Tolmar reads.
TEST(AdministratorPath, EveryProgramRunsOnTheWizardsDefaultsWithoutAMissingKey) {
  const struct {
    const char* name;
    Server server;
  } cases[] = {{"RaidenFTPD with the sitebot", Server::Raiden},
               {"RaidenFTPD without the sitebot", Server::RaidenWithoutBot},
               {"G6 FTP Server", Server::G6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdministratorSite site;
    ASSERT_EQ(site.install().exitCode, 0);
    const std::string botScript = "set monitor_file \"\"\r\nset approved_chans \"\"\r\nputlog \"qBot loaded\"\r\n";
    const bool bot = c.server != Server::RaidenWithoutBot;
    if (bot) site.write("script/qBot.tcl", botScript);  // the bot's script, which the wizard needs with the bot on
    std::string failure;
    ASSERT_TRUE(wizard::applyConfiguration(wizardDefaults(site, c.server), &failure)) << failure;
    if (bot) {
      EXPECT_EQ(site.read("script/qBot.tcl"), "set monitor_file \"" + site.inScript("announce.txt") +
                                                  "\"\r\nset approved_chans \"#site\"\r\nputlog \"qBot loaded\"\r\n");
    }

    if (c.server != Server::G6) {
      // The stand-ins keep their lines; the wizard's keys join their sections.
      const std::string settings = site.read("raiden/RaidenFTPD.ini");
      EXPECT_EQ(settings.rfind(testsite::exampleFile("server/raidenftpd.ini"), 0), 0u) << settings;
      EXPECT_NE(settings.find("FLY_CRC32=1\r\n"), std::string::npos) << settings;
      const std::string registrations = site.read("raiden/Site.ftpd");
      EXPECT_NE(registrations.find("\r\n[FTPD]\r\n"), std::string::npos) << registrations;
      EXPECT_NE(registrations.find("onTolmar=exec://" + site.inScript("Tolmar")), std::string::npos) << registrations;
    }

    std::string errors;
    auto event = [&](const std::string& program, const std::vector<std::string>& fields) {
      auto run = site.run(program, {testsite::serverLine(fields)});
      EXPECT_EQ(run.exitCode, 0) << program << ": " << run.err;
      errors += run.err;
      return run;
    };
    const std::string release = site.path("ftp/iso/Some.Release-GRP");
    site.makeFolder("ftp/iso/Some.Release-GRP");
    site.write("ftp/iso/Some.Release-GRP/a.nfo", "the release\r\n");
    if (c.server == Server::G6) {
      event("Brenvik", {release + "/a.nfo", release + "/", ".NFO", "a.nfo", "alice", "Racers"});
    } else {
      event("Brenvik", {release + "/a.nfo", release + "/", ".NFO", "a.nfo", "alice", "Racers", "100", "11", "1:3"});
    }
    // An NFO needs no CRC check: it stays as it is, never "-not_tested".
    EXPECT_TRUE(site.exists("ftp/iso/Some.Release-GRP/a.nfo"));

    std::set<std::string> expected;
    if (c.server != Server::G6) {
      const std::string other = site.path("ftp/iso/Other.Release-GRP");
      event("tolmarMsg", {"alice", "Racers", "2", "racing", "12", "/", "LASTON LOGIN"});
      event("Tolmar", {"alice", "Racers", "2", "racing", "13", "/", "TIME"});
      event("Corvek", {"alice", "Racers", other, "14"});
      site.makeFolder("ftp/iso/Other.Release-GRP");
      event("Pelvane", {"alice", "Racers", other + "/b.rar", "b.rar", ".rar", "15"});
      event("Mirrat", {"alice", "Racers", release + "/a.nfo", "a.nfo", ".nfo", "16", "1", "1:3"});
      stdfs::remove_all(other);
      event("Sundrel", {"alice", "Racers", other, "17"});
      EXPECT_EQ(site.read("raiden/Output/ask-Corvek.14").substr(0, 1), "1");
      EXPECT_EQ(site.read("raiden/Output/ask-Pelvane.15").substr(0, 1), "1");
      EXPECT_NE(site.read("raiden/Output/site-TIME.13"), "");
      auto laston = testsite::openDatabase(site.inScript("Tolmar.mdb")).query("SELECT lastonUser FROM laston");
      ASSERT_TRUE(laston);
      EXPECT_EQ(laston->size(), 1u);  // the login reached Tolmar through tolmarMsg
      expected.insert("the parameter requestPath is missing in config file");
    }
    EXPECT_EQ(keyMessages(errors), expected) << errors;
  }
}

// A server has no desktop. Ardwyn says so, and on Qt's VNC platform it serves its window to a VNC
// viewer (which the administrator reaches through an SSH tunnel): started from a fresh install as the
// docs/administrator.md says, it answers a viewer on the port given, and ends on a signal.
TEST(AdministratorPath, WithoutADesktopArdwynServesItsWindowToAVncViewer) {
  AdministratorSite site;
  ASSERT_EQ(site.install().exitCode, 0);

  auto bare = testsite::runToolOutput(
      {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", site.inScript("Ardwyn")}, site.script());
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_NE(bare.err.find("QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn"), std::string::npos) << bare.err;

  // On the offscreen platform nobody can answer the wizard: it says so at once, and how to reach it;
  // the platform named by Qt's own argument as well, which Qt takes over the variable.
  const std::vector<std::string> offscreenStarts[] = {
      {"env", "QT_QPA_PLATFORM=offscreen", site.inScript("Ardwyn")},
      {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", site.inScript("Ardwyn"), "-platform", "offscreen"},
      {"env", "-u", "DISPLAY", "QT_QPA_PLATFORM=xcb", site.inScript("Ardwyn"), "--platform", "offscreen"},
  };
  for (const auto& argv : offscreenStarts) {
    SCOPED_TRACE(argv.back());
    const int hidden = testsite::startLogged(argv, site.script(), site.path("offscreen.log"));
    ASSERT_GT(hidden, 0);
    const auto warned = std::chrono::steady_clock::now() + kVncStartLimit;
    while (site.read("offscreen.log").find("./Ardwyn") == std::string::npos && testsite::running(hidden) &&
           std::chrono::steady_clock::now() < warned) {
      std::this_thread::sleep_for(kVncKnockInterval);
    }
    testsite::stop(hidden);
    EXPECT_NE(site.read("offscreen.log").find("offscreen platform shows the wizard nowhere"), std::string::npos)
        << site.read("offscreen.log");
    EXPECT_NE(site.read("offscreen.log").find("waits until it is stopped (Ctrl-C)"), std::string::npos)
        << site.read("offscreen.log");
  }

  const int port = testsite::unusedLoopbackPort();
  const int ardwyn = testsite::startLogged(
      {"env", "QT_QPA_PLATFORM=vnc:size=1024x768:port=" + std::to_string(port), site.inScript("Ardwyn")}, site.script(),
      site.path("ardwyn.log"));
  ASSERT_GT(ardwyn, 0);
  std::string greeting;
  bool alive = true;
  const auto deadline = std::chrono::steady_clock::now() + kVncStartLimit;
  while (greeting.empty() && (alive = testsite::running(ardwyn)) && std::chrono::steady_clock::now() < deadline) {
    platform::TcpClient viewer;
    if (viewer.connect("127.0.0.1", std::to_string(port))) {
      greeting = viewer.receive(kVncGreetingWait);
    } else {
      std::this_thread::sleep_for(kVncKnockInterval);
    }
  }
  if (!alive) {
    const std::string output = site.read("ardwyn.log");
    if (output.find("platform plugin \"vnc\"") != std::string::npos) {
      GTEST_SKIP() << "Qt's vnc platform plugin (package qt6-qpa-plugins) is not installed: " << output;
    }
    FAIL() << "Ardwyn ended before its VNC server answered: " << output;
  }
  const int status = testsite::stop(ardwyn);
  EXPECT_EQ(greeting, kVncGreeting) << site.read("ardwyn.log");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_NE(site.read("ardwyn.log").find("QVncServer created on port " + std::to_string(port)), std::string::npos);
  // Nothing is written before Finish.
  EXPECT_FALSE(site.exists("script/temp.tcl"));
}

// Where Ardwyn cannot show its window it says why with its own message and ends (exit 1), in bounded
// time: a DISPLAY no X server answers at (Qt would abort), and a VNC port another program listens on
// (Qt's VNC server would only complain and go on serving nobody).
TEST(AdministratorPath, ArdwynEndsWithItsOwnMessageWhereItCannotShowTheWindow) {
  AdministratorSite site;
  ASSERT_EQ(site.install().exitCode, 0);
  testsite::LoopbackServer taken([](testsite::LoopbackConnection&, int) {});
  const std::string busyPort = std::to_string(taken.port());
  // A compositor that answers, where Qt has no Wayland platform to talk to it: Qt goes on to X.
  site.makeFolder("runtime");
  testsite::LocalListener compositor(site.path("runtime/wayland-live"));
  ASSERT_TRUE(compositor.listening());
  bool qtHasWayland = false;
  std::error_code error;
  for (const auto& plugin : std::filesystem::directory_iterator(QT_PLATFORM_PLUGINS, error))
    qtHasWayland = qtHasWayland || plugin.path().filename().string().starts_with("libqwayland");
  // An X server that answers, with one screen.
  testsite::TestXServer xServer(site.path(""));
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::string message;
    std::vector<std::string> arguments = {};
    std::string skipped = {};  // why this machine cannot try the case
  } cases[] = {
      {"stale DISPLAY", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:59123"},
       "no X server answers at DISPLAY=:59123"},
      {"xcb named, stale DISPLAY", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:59123"}, "no X server answers at DISPLAY=:59123"},
      {"DISPLAY no display name", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=desktop"},
       "DISPLAY=desktop names no X display"},
      // Qt tries Wayland, then X: a WAYLAND_DISPLAY nobody serves leaves the X check to say why.
      {"stale WAYLAND_DISPLAY, no DISPLAY",
       {"-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "WAYLAND_DISPLAY=wayland-59123", "XDG_RUNTIME_DIR=" + site.path("")},
       "no desktop to show the wizard on (DISPLAY is not set)"},
      {"stale WAYLAND_DISPLAY, stale DISPLAY",
       {"-u", "QT_QPA_PLATFORM", "DISPLAY=:59123", "WAYLAND_DISPLAY=wayland-59123", "XDG_RUNTIME_DIR=" + site.path("")},
       "no X server answers at DISPLAY=:59123"},
      {"VNC port taken", {"QT_QPA_PLATFORM=vnc:size=1024x768:port=" + busyPort}, "port " + busyPort + " is taken"},
      // Qt's own arguments name the platform and the display over the variables.
      {"-platform names VNC on a taken port",
       {"-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"},
       "port " + busyPort + " is taken",
       {"-platform", "vnc:size=1024x768:port=" + busyPort}},
      {"--platform xcb over offscreen, stale DISPLAY",
       {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:59123"},
       "no X server answers at DISPLAY=:59123",
       {"--platform", "xcb"}},
      {"-display stale", {"-u", "DISPLAY", "QT_QPA_PLATFORM=xcb"}, "no X server answers at DISPLAY=:59124",
       {"-display", ":59124"}},
      // Display names X does not take: Qt's X platform would abort on them.
      {"DISPLAY without a number", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:abc"},
       "DISPLAY=:abc names no X display"},
      {"DISPLAY host without a number", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=host:"},
       "DISPLAY=host: names no X display"},
      {"DISPLAY names a screen the server lacks",
       {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + xServer.display() + ".5"},
       "DISPLAY=" + xServer.display() + ".5 names screen 5, which the X server there does not have",
       {},
       xServer.whyNot()},
      {"live WAYLAND_DISPLAY without Qt's Wayland platform, stale DISPLAY",
       {"-u", "QT_QPA_PLATFORM", "DISPLAY=:59123", "WAYLAND_DISPLAY=wayland-live", "XDG_RUNTIME_DIR=" + site.path("runtime")},
       "no X server answers at DISPLAY=:59123",
       {},
       qtHasWayland ? "Qt's Wayland platform is installed here" : ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.skipped.empty()) {
      std::cout << "case left out: " << c.name << ": " << c.skipped << "\n";
      continue;
    }
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.push_back(site.inScript("Ardwyn"));
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const int ardwyn = testsite::startLogged(argv, site.script(), site.path("refused.log"));
    ASSERT_GT(ardwyn, 0);
    const auto status = testsite::waitForEnd(ardwyn, kVncStartLimit);
    if (!status) testsite::stop(ardwyn);
    ASSERT_TRUE(status) << "Ardwyn still runs: " << site.read("refused.log");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status << ": " << site.read("refused.log");
    EXPECT_NE(site.read("refused.log").find(c.message), std::string::npos) << site.read("refused.log");
    if (!c.message.starts_with("port ")) {  // every other case gives the VNC command
      EXPECT_NE(site.read("refused.log").find("QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn"), std::string::npos);
    }
  }
}

// The wizard starts from the factory defaults on every run: a second run puts back the default of
// every key it writes over the administrator's edits, and keeps the keys no page writes.
TEST(AdministratorPath, ASecondRunOfTheWizardPutsBackItsDefaultsAndKeepsTheOtherKeys) {
  AdministratorSite site;
  ASSERT_EQ(site.install().exitCode, 0);
  site.write("script/qBot.tcl", "set monitor_file \"\"\r\nset approved_chans \"\"\r\n");
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(wizardDefaults(site, Server::Raiden), &failure)) << failure;

  const struct {
    const char* file;
    const char* section;
    const char* key;
    const char* edited;
    const char* afterRerun;
  } keys[] = {
      {"Tolmar.ini", "REQUEST", "requestPath", "/srv/requests/", ""},
      {"Brenvik.ini", "SITEBOT", "halfwayLimit", "3", "6"},
      {"Brenvik.ini", "NEWDAY", "DaylyRiPStructure", "0", "1"},
      {"Brenvik.ini", "NEWDAY", "daylength", "4", "5"},
      {"Brenvik.ini", "ISO", "noCRC", ".nfo", ".nfo"},  // no page writes it
      {"Brenvik.ini", "NFOPARSER", "thePattern", "(genre)", "(genre)"},
  };
  platform::IniStore ini;
  for (const auto& k : keys) {
    ini.load(site.inScript(k.file));
    ASSERT_TRUE(ini.write(k.section, k.key, k.edited)) << k.key;
  }
  ASSERT_TRUE(wizard::applyConfiguration(wizardDefaults(site, Server::Raiden), &failure)) << failure;
  for (const auto& k : keys) {
    ini.load(site.inScript(k.file));
    EXPECT_EQ(ini.read(k.section, k.key), k.afterRerun) << k.file << " " << k.key;
  }
}

}  // namespace
