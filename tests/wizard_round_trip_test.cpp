// What the wizard writes must work at once: a site configured by it, read by the real Brenvik.
#include "platform/database.h"
#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"
#include "wizard/configuration_writer.h"
#include "wizard/new_site_values.h"

#include <gtest/gtest.h>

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
  wizard::ScriptSettings settings = testsite::filledSettings(site.base());
  ASSERT_TRUE(settings.setText("RequestEnabled", "1"));
  ASSERT_TRUE(settings.setText("NukeEnabled", "1"));
  ASSERT_TRUE(settings.setText("RequestPath", site.path("ftp/requests")));
  std::string failure;
  ASSERT_TRUE(wizard::applyConfiguration(settings, &failure)) << failure;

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
