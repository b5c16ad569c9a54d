// What the wizard writes must work at once: a site configured by it, read by the real Brenvik.
#include "platform/database.h"
#include "platform/ini_store.h"
#include "platform/process.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"
#include "wizard/configuration_writer.h"
#include "wizard/new_site_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string B(1, '\x02');  // IRC bold

// A RaidenFTPD site as the administrator finds it before the wizard runs: the server's files, the
// programs in bin/ with the Brenvik.ini delivered with them (holding the keys the wizard never sets
// or sets only under a switch), the bot script, the site database and the section folders.
struct WizardSite : testsite::TemporarySite {
  WizardSite() {
    installProgram("Brenvik");
    for (const char* folder : {"raiden/Output", "bin/check", "ftp/apps", "ftp/iso", "ftp/games", "ftp/mp3"}) makeFolder(folder);
    write("raiden/RaidenFTPD.ini", "[DEFAULTS]\r\nPORT=21\r\n");
    write("raiden/Site.ftpd", "[FTPD]\r\n");
    write("raiden/users.txt", "");
    write("bin/qBot.tcl", "set monitor_file \"\"\r\nset approved_chans \"\"\r\nputlog \"loaded\"\r\n");
    platform::IniStore delivered;
    delivered.load(path("bin/Brenvik.ini"));
    if (!delivered.write(wizard::deliveredBrenvikIni(root() + "bin"))) throw std::runtime_error("cannot write Brenvik.ini");
    if (!platform::createDatabase(path("bin/Tolmar.mdb"))) throw std::runtime_error("cannot make Tolmar.mdb");
  }
  std::string base() const { return root().substr(0, root().size() - 1); }

  // Finish with every command on: a disabled command's other keys are written only while it is on,
  // and Tolmar asks for them.
  void finishWithEveryCommandOn() {
    wizard::ScriptSettings settings = testsite::filledSettings(base());
    ASSERT_TRUE(settings.setText("RequestEnabled", "1"));
    ASSERT_TRUE(settings.setText("NukeEnabled", "1"));
    ASSERT_TRUE(settings.setText("RequestPath", path("ftp/requests")));
    std::string failure;
    ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  }
};

TEST(WizardRoundTrip, BrenvikReadsTheWrittenBrenvikIniWithoutComplaintAndFindsEverySection) {
  WizardSite site;
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(testsite::filledSettings(site.base()), &failure)) << failure;

  auto usage = site.run("Brenvik", {});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.err, "");  // no missing file, missing key or misconfigured entry

  struct Case {
    const char* file;
    const char* section;
  };
  const Case cases[] = {{"ftp/apps/root.rar", "APPS"}, {"ftp/iso/root.iso", "ISO"}, {"ftp/games/root.iso", "GAMES"},
                        {"ftp/mp3/root.mp3", "MP3"}};
  int id = 20;
  std::string announced;
  for (const auto& c : cases) {
    site.write(c.file, "data");
    const std::string eventId = std::to_string(++id);
    auto run = site.run("Brenvik", {testsite::raidenLine(site.path(c.file), "alice", "Racers", eventId)});
    EXPECT_EQ(run.exitCode, 0) << c.file;
    EXPECT_EQ(run.err, "") << c.file;
    const std::string name = std::string(c.file).substr(std::string(c.file).rfind('/') + 1);
    // The reply lands in the server's Output/ folder, the announce line in the file the bot watches.
    EXPECT_EQ(site.read("raiden/Output/ask-onFileUploaded." + eventId),
              "1\r\n\r\n > " + name + " not accepted here... deleting...\r\n > this directory is a root section.\r\n\r\n")
        << c.file;
    announced += "TheSite .:BAD DIRECTORY:. " + B + "Hey alice!" + B + " you are uploading " + B + name + B + " in -" + B +
                 c.section + B + "- root directory... deleting...\r\n";
  }
  EXPECT_EQ(site.read("bin/announce.txt"), announced);
  EXPECT_EQ(site.read("bin/qBot.tcl"),
            "set monitor_file \"" + site.root() + "bin/announce.txt\"\r\nset approved_chans \"#site,#site-staff\"\r\n"
            "putlog \"loaded\"\r\n");
}

}  // namespace

namespace {

// G6 mode: Brenvik reads no RaidenFTPD path, so none is missing.
TEST(WizardRoundTrip, G6SiteBrenvikIniIsReadWithoutComplaint) {
  WizardSite site;
  site.write("g6/ftpsrv.ini", "[Main]\r\nPort=21\r\n");
  wizard::ScriptSettings settings = testsite::filledSettings(site.base());
  settings.setNumber("SelectedFTPD", wizard::kG6FtpServer);
  settings.setText("PathINI", site.path("g6/ftpsrv.ini"));
  settings.setText("PathWScript", "/usr/bin/wscript");
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;
  EXPECT_FALSE(site.exists("bin/Tolmar.ini"));
  auto usage = site.run("Brenvik", {});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.err, "");
}

}  // namespace

namespace {

// Tolmar and the hooks read the Tolmar.ini the wizard wrote: no missing or misconfigured key, and
// SCCONF shows the levels and switches as the wizard set them. (A disabled command's other keys are written only
// while it is on, so this site has every command on.)
TEST(WizardRoundTrip, TolmarReadsTheWrittenTolmarIniWithoutComplaint) {
  WizardSite site;
  site.installProgram("Tolmar");
  ASSERT_NO_FATAL_FAILURE(site.finishWithEveryCommandOn());

  auto usage = site.run("Tolmar", {});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.err, "");
  auto scconf = site.run("Tolmar", {"\"alice\"|\"Racers\"|\"0\"|\"tag\"|\"77\"|\"/\"|\"SCCONF\""});
  EXPECT_EQ(scconf.exitCode, 0);
  EXPECT_EQ(scconf.err, "");
  const std::string page = site.read("raiden/Output/site-SCCONF.77");
  EXPECT_NE(page.find(" | SITE NUKE        | root, super                | On     |"), std::string::npos) << page;
  EXPECT_NE(page.find(" | SITE DUPE        | root, super                | On     |"), std::string::npos) << page;

  // The hooks read their own keys of the same file.
  for (const char* hook : {"Corvek", "Pelvane", "Sundrel", "Mirrat"}) {
    site.installProgram(hook);
    auto usage = site.run(hook, {});
    EXPECT_EQ(usage.exitCode, 0) << hook;
    EXPECT_EQ(usage.err, "") << hook;
  }
}

}  // namespace

namespace {

// An administrator runs the wizard with sudo on a site the server's user owns: after Finish the
// server's files are still the server's, with their modes (the server file owner-only, Tolmar.ini made
// so), and Tolmar started as the server's user reads its password file without complaint.
TEST(WizardRoundTrip, FinishAsRootLeavesTheServerItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a site of another user and replace its files";
  const auto setpriv = platform::findInPath("setpriv");
  if (!setpriv) GTEST_SKIP() << "setpriv is missing (util-linux)";
  constexpr uid_t kServerUser = 65534;  // nobody:nogroup
  constexpr gid_t kServerGroup = 65534;
  WizardSite site;
  site.installProgram("Tolmar");
  site.write("bin/Tolmar.ini", "[TOLMAR]\r\n");
  ASSERT_EQ(::lchown(site.root().c_str(), kServerUser, kServerGroup), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site.root()))
    ASSERT_EQ(::lchown(entry.path().c_str(), kServerUser, kServerGroup), 0) << entry.path();
  ASSERT_EQ(::chmod(site.path("raiden/RaidenFTPD.ini").c_str(), 0600), 0);
  const std::map<std::string, unsigned> modes = {{"raiden/RaidenFTPD.ini", 0600}, {"raiden/Site.ftpd", 0644},
                                                 {"bin/Brenvik.ini", 0644},       {"bin/Tolmar.ini", 0600},
                                                 {"bin/qBot.tcl", 0644}};
  std::map<std::string, std::string> before;
  for (const auto& [file, mode] : modes) before[file] = site.read(file);

  ASSERT_NO_FATAL_FAILURE(site.finishWithEveryCommandOn());

  for (const auto& [file, mode] : modes) {
    SCOPED_TRACE(file);
    EXPECT_NE(site.read(file), before[file]) << "Finish wrote it";
    struct stat info{};
    ASSERT_EQ(::lstat(site.path(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kServerUser);
    EXPECT_EQ(info.st_gid, kServerGroup);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
  const auto asServer = testsite::runToolOutput(
      {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", site.path("bin/Tolmar")}, site.root());
  EXPECT_EQ(asServer.exitCode, 0);
  EXPECT_EQ(asServer.err, "");
}

}  // namespace
