#include "wizard/configuration_writer.h"

#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "platform/kill_point.h"
#include "tests/support/full_disk.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"
#include "wizard/bot_script.h"
#include "wizard/brenvik_ini.h"
#include "wizard/tolmar_ini.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <map>
#include <memory>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

TEST(ConfigurationWriter, FailingServerFileWritesNoFile) {
  RaidenSite site;
  site.write("bin/Brenvik.ini", "[SITE]\r\nSiteName=OLD\r\n");
  ScriptSettings settings = testsite::filledSettings(site.base());
  settings.setText("RaidenFTPDFilePath", site.path("no/such/folder/Site.ftpd"));
  std::string failure;
  EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
  EXPECT_NE(failure.find("no/such/folder/Site.ftpd"), std::string::npos) << failure;
  EXPECT_EQ(site.read("raiden/RaidenFTPD.ini"), "[DEFAULTS]\r\nPORT=21\r\n");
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

// Runs a Finish in a child process as an administrator who owns the site but is not root (root may
// write any file, whatever its mode): the site is given to that user first. Its exit code says
// whether Finish succeeded; its failure goes to stderr.
bool finishAsOwner(const testsite::TemporarySite& site, const ScriptSettings& settings) {
  constexpr uid_t kOwner = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chown(site.root().c_str(), kOwner, kOwner);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.root()))
      ::lchown(entry.path().c_str(), kOwner, kOwner);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kOwner) != 0 || ::setuid(kOwner) != 0)) ::_exit(2);
    std::string failure;
    const bool written = wizard::applyConfiguration(settings, &failure);
    if (!written) std::cerr << failure << "\n";
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file its owner made read-only: the bot script is replaced all the same, keeping its mode (its
// rename beside it never needed to write the file itself), while the INI files are refused as they
// always were, and nothing is written.
TEST(ConfigurationWriter, ReadOnlyFilesOfTheOwner) {
  const struct {
    const char* file;
    bool finished;
  } cases[] = {{"bin/qBot.tcl", true}, {"bin/Brenvik.ini", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RaidenSite site;
    site.write("bin/Brenvik.ini", "[SITE]\r\nSiteName=OLD\r\n");
    ASSERT_EQ(::chmod(site.path(c.file).c_str(), 0444), 0);
    const ScriptSettings settings = testsite::filledSettings(site.base());
    EXPECT_EQ(finishAsOwner(site, settings), c.finished);
    EXPECT_EQ(modeOf(site.path(c.file)), 0444u);
    if (c.finished) {
      EXPECT_EQ(site.read("bin/qBot.tcl"), wizard::botScriptHeader(settings) + "putlog \"qBot loaded\"\r\n");
    } else {
      EXPECT_EQ(site.read("bin/Brenvik.ini"), "[SITE]\r\nSiteName=OLD\r\n");
      EXPECT_EQ(site.read("bin/qBot.tcl"), kBotScript);
      EXPECT_FALSE(site.exists("bin/Tolmar.ini"));
    }
  }
}

// Every entry below a folder as a Finish could change it: kind, permission bits, where a link leads,
// bytes and time of the last change. Not the folders' own times, which a new file beside a file
// changes and its removal does not set back.
std::map<std::string, std::string> entriesBelow(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::string& state = entries[path.substr(root.size())];
    state = "mode " + std::to_string(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode)) {
      state += " link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      state += " changed " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
               " bytes " + platform::fs::readText(path).value_or("(unreadable)");
    } else if (!S_ISDIR(info.st_mode)) {
      state += " other";
    }
  }
  return entries;
}

// The entries that differ between two looks at a folder, named.
std::vector<std::string> changedEntries(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, state] : before)
    if (!after.count(name)) changed.push_back(name + " is gone");
    else if (after.at(name) != state) changed.push_back(name + " changed");
  for (const auto& [name, state] : after)
    if (!before.count(name)) changed.push_back(name + " is new");
  return changed;
}

// What a case changes on the machine beyond the site, taken back before the site goes.
struct Undo {
  std::vector<std::function<void()>> steps;
  std::vector<std::shared_ptr<void>> held;
  ~Undo() {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
  }
};

// Marks a file or folder immutable ("+i") or append-only ("+a") until the undo; false where the file
// system keeps no such marks.
bool markFor(Undo& undo, const std::string& path, const std::string& mark) {
  if (testsite::runTool({"chattr", mark, path}) != 0) return false;
  undo.steps.push_back([path, mark] { testsite::runTool({"chattr", "-" + mark.substr(1), path}); });
  return true;
}

// Mounts `file` over the name `over` (as a container binds a configuration file in) until the undo,
// in a mount namespace of the test's own where it can make one; false when mounting is refused.
bool bindFor(Undo& undo, const std::string& file, const std::string& over) {
  if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  undo.steps.push_back([over] { ::umount2(over.c_str(), MNT_DETACH); });
  return true;
}

// A Finish that cannot write one of its files writes none: after the failure every file of the site
// is as it was (bytes, mode, time), no temporary is left, and the failure names the file.
TEST(ConfigurationWriter, FailedFinishLeavesEveryFileAsItWas) {
  const struct {
    const char* name;
    // Makes the fault; the file the failure names, or nothing where this machine cannot make it.
    std::function<std::optional<std::string>(RaidenSite&, ScriptSettings&, Undo&)> make;
  } cases[] = {
      {"the server file typed in a folder that does not exist",
       [](RaidenSite& site, ScriptSettings& settings, Undo&) -> std::optional<std::string> {
         settings.setText("RaidenFTPDFilePath", site.path("raiden/new folder/Site.ftpd"));
         return site.path("raiden/new folder/Site.ftpd");
       }},
      {"the server file a link that leads nowhere",
       [](RaidenSite& site, ScriptSettings&, Undo&) -> std::optional<std::string> {
         std::filesystem::remove(site.path("raiden/Site.ftpd"));
         std::filesystem::create_symlink("Gone.ftpd", site.path("raiden/Site.ftpd"));
         return site.path("raiden/Site.ftpd");
       }},
      {"Tolmar.ini a link to a missing folder",
       [](RaidenSite& site, ScriptSettings&, Undo&) -> std::optional<std::string> {
         std::filesystem::create_symlink(site.path("config/gone/Tolmar.ini"), site.path("bin/Tolmar.ini"));
         return site.path("bin/Tolmar.ini");
       }},
      {"Brenvik.ini a link to a missing folder",
       [](RaidenSite& site, ScriptSettings&, Undo&) -> std::optional<std::string> {
         std::filesystem::create_symlink(site.path("config/gone/Brenvik.ini"), site.path("bin/Brenvik.ini"));
         return site.path("bin/Brenvik.ini");
       }},
      {"the bot script on a full disk",
       [](RaidenSite& site, ScriptSettings&, Undo& undo) -> std::optional<std::string> {
         undo.held.push_back(std::make_shared<testsite::FullDiskStandIn>(
             testsite::FullDiskStandIn::OneFile{site.path("bin/qBot.tcl")}));
         return site.path("bin/qBot.tcl");
       }},
      {"the bot script immutable",
       [](RaidenSite& site, ScriptSettings&, Undo& undo) -> std::optional<std::string> {
         if (!markFor(undo, site.path("bin/qBot.tcl"), "+i")) return std::nullopt;
         return site.path("bin/qBot.tcl");
       }},
      {"the bot script a link into a folder that takes no new file",
       [](RaidenSite& site, ScriptSettings&, Undo& undo) -> std::optional<std::string> {
         site.write("bot/qBot.tcl", kBotScript);
         std::filesystem::remove(site.path("bin/qBot.tcl"));
         std::filesystem::create_symlink(site.path("bot/qBot.tcl"), site.path("bin/qBot.tcl"));
         if (!markFor(undo, site.path("bot"), "+i")) return std::nullopt;
         return site.path("bin/qBot.tcl");
       }},
      {"Tolmar.ini a link into an append-only folder, which lets no replaced file go",
       [](RaidenSite& site, ScriptSettings&, Undo& undo) -> std::optional<std::string> {
         site.write("config/Tolmar.ini", "[TOLMAR]\r\ndebug=1\r\n");
         std::filesystem::create_symlink(site.path("config/Tolmar.ini"), site.path("bin/Tolmar.ini"));
         if (!markFor(undo, site.path("config"), "+a")) return std::nullopt;
         return site.path("bin/Tolmar.ini");
       }},
      {"the server file mounted over its name",
       [](RaidenSite& site, ScriptSettings&, Undo& undo) -> std::optional<std::string> {
         site.write("mounted/Site.ftpd", "[FTPD]\r\nNAME=mounted\r\n");
         if (!bindFor(undo, site.path("mounted/Site.ftpd"), site.path("raiden/Site.ftpd"))) return std::nullopt;
         return site.path("raiden/Site.ftpd");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaidenSite site;
    site.write("bin/temp.tcl", "left by an earlier writer");
    Undo undo;
    ScriptSettings settings = testsite::filledSettings(site.base());
    const std::optional<std::string> named = c.make(site, settings, undo);
    if (!named) {
      std::cout << "passed by (this machine cannot make the fault): " << c.name << "\n";
      continue;
    }
    const auto before = entriesBelow(site.root());
    std::string failure;
    EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
    EXPECT_NE(failure.find(*named), std::string::npos) << failure;
    EXPECT_THAT(changedEntries(before, entriesBelow(site.root())), testing::IsEmpty());
  }
}

// The order in which a Finish puts its files in place: the programs' files before the server's
// registrations that start them.
const char* const kPlacedInOrder[] = {"bin/Tolmar.ini", "bin/Brenvik.ini", "bin/qBot.tcl", "raiden/Site.ftpd",
                                      "raiden/RaidenFTPD.ini"};

struct OldFiles : RaidenSite {
  OldFiles() {
    write("bin/Tolmar.ini", "[TOLMAR]\r\ndebug=1\r\n");
    write("bin/Brenvik.ini", "[SITE]\r\nSiteName=OLD\r\n");
  }
};

int pointsToPass = 0;

void dieAtTheChosenPoint(const char* point) {
  if (std::string(point) == "file of several about to go into place" && --pointsToPass < 0) ::_exit(9);
}

// A Finish killed while its files go into place leaves each file whole, old or new, and the next
// Finish writes what is still old and takes away what the killed one left beside the files.
TEST(ConfigurationWriter, KilledFinishLeavesWholeFilesAndTheNextOneCompletes) {
  for (int placed = 0; placed < static_cast<int>(std::size(kPlacedInOrder)); ++placed) {
    SCOPED_TRACE("killed after " + std::to_string(placed) + " files in place");
    OldFiles site;
    const ScriptSettings settings = testsite::filledSettings(site.base());
    const auto before = entriesBelow(site.root());
    pointsToPass = placed;
    const pid_t child = ::fork();
    if (child == 0) {
      platform::setKillPointHook(&dieAtTheChosenPoint);
      wizard::applyConfiguration(settings);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the kill point was not reached";
    const auto killed = entriesBelow(site.root());

    std::string failure;
    ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
    const auto after = entriesBelow(site.root());
    for (int index = 0; index < static_cast<int>(std::size(kPlacedInOrder)); ++index) {
      const std::string name = kPlacedInOrder[index];
      // A file put in place before the kill is whole: the next Finish finds nothing to change in it.
      if (index < placed) EXPECT_EQ(killed.at(name), after.at(name)) << name;
      else EXPECT_EQ(killed.at(name), before.at(name)) << name;
    }
    EXPECT_EQ(site.read("bin/Brenvik.ini").find("SiteName=OLD"), std::string::npos);
    EXPECT_NE(site.read("raiden/RaidenFTPD.ini").find("FLY_CRC32=1"), std::string::npos);
    // Only the files themselves: nothing the killed Finish wrote beside them is left.
    std::set<std::string> names;
    for (const auto& [name, state] : after) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Output", "bin", "bin/Brenvik.ini", "bin/Tolmar.ini", "bin/qBot.tcl", "raiden",
                                            "raiden/RaidenFTPD.ini", "raiden/Site.ftpd"}));
  }
}

std::string blockedFile;

void blockTheSecondFile(const char* point) {
  if (std::string(point) != "file of several about to go into place" || --pointsToPass != 0) return;
  // A folder takes the file's name after it was written beside it: its rename cannot replace that.
  std::filesystem::remove(blockedFile);
  std::filesystem::create_directories(blockedFile + "/inside");
}

// Once every file is written beside its place only a change made meanwhile can stop a rename. The
// failure then says which files have their new text and which were left as they were.
TEST(ConfigurationWriter, RenameFailingPartWaySaysWhatWasWritten) {
  OldFiles site;
  const ScriptSettings settings = testsite::filledSettings(site.base());
  const auto before = entriesBelow(site.root());
  blockedFile = site.path("bin/Brenvik.ini");
  pointsToPass = 2;
  platform::setKillPointHook(&blockTheSecondFile);
  std::string failure;
  EXPECT_FALSE(wizard::applyConfiguration(settings, &failure));
  platform::setKillPointHook(nullptr);
  EXPECT_EQ(failure, "cannot write " + site.path("bin/Brenvik.ini") + " (already written: " + site.path("bin/Tolmar.ini") +
                         "; left as they were: " + site.path("bin/Brenvik.ini") + ", " + site.path("bin/qBot.tcl") + ", " +
                         site.path("raiden/Site.ftpd") + ", " + site.path("raiden/RaidenFTPD.ini") + ")");
  const auto after = entriesBelow(site.root());
  EXPECT_NE(site.read("bin/Tolmar.ini").find("externalExePath="), std::string::npos);
  for (const char* kept : {"bin/qBot.tcl", "raiden/Site.ftpd", "raiden/RaidenFTPD.ini"}) EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
  std::set<std::string> names;
  for (const auto& [name, state] : after) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Output", "bin", "bin/Brenvik.ini", "bin/Brenvik.ini/inside", "bin/Tolmar.ini", "bin/qBot.tcl",
                                          "raiden", "raiden/RaidenFTPD.ini", "raiden/Site.ftpd"}));
}

// Two settings naming one file (the server's ini chosen as its server file too) give it both sets of
// keys, as writing them one after the other did.
TEST(ConfigurationWriter, OneFileNamedTwiceGetsBothSetsOfKeys) {
  RaidenSite site;
  ScriptSettings settings = testsite::filledSettings(site.base());
  settings.setText("RaidenFTPDFilePath", site.path("raiden/RaidenFTPD.ini"));
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  platform::IniStore read;
  read.load(site.path("raiden/RaidenFTPD.ini"));
  EXPECT_EQ(read.read("DEFAULTS", "FLY_CRC32"), "1");
  EXPECT_EQ(read.read("DEFAULTS", "PORT"), "21");
  EXPECT_EQ(read.read("FTPD", "DIRMSGFILE"), ".message");
}

}  // namespace
