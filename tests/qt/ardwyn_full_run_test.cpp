// Ardwyn from the start page to Finish, driven through its real widgets on a temporary site: the
// files it writes equal those the configuration writer makes from the same entries given to a
// settings object directly, and the real Brenvik then races a release on the site so configured.
#include "platform/database.h"
#include "platform/file_system.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/sfv_files.h"
#include "tests/support/wizard_site.h"
#include "tests/support/race_files.h"
#include "wizard/configuration_writer.h"
#include "wizard/fake_controls.h"
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/page_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace wizard;

namespace {

// What the writer answers before it is built: the full run then has nothing to check.
constexpr const char* kWriterNotBuilt = "the configuration writer is not built yet";

const char* const kQBotBody = "# qBot: announces the site's races\r\nbind pub - !site site_info\r\n";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// A site as installed before the wizard runs: the Brenvik.ini shipped with the programs (the wizard
// sets its own keys in it and keeps the others), the server's files, the bot script, the section
// folders and the site database where the wizard points Brenvik (the programs' folder).
class WizardSite : public testsite::BrenvikSite {
 public:
  WizardSite() {
    write("raiden/RaidenFTPD.ini", "[DEFAULTS]\r\nport=21\r\n");
    write("raiden/Site.ftpd", "[FTPD]\r\nname=site\r\n");
    write("raiden/users.user", read("raiden/users.txt"));
    write("bin/qBot.tcl", std::string("set monitor_file \"\"\r\nset approved_chans \"\"\r\n") + kQBotBody);
    write("bin/site.nfo_", "This release came from TheSite.\r\n");
    makeFolder("ftp/games");
    makeFolder("bin/check");  // the race records, in the programs' folder as the wizard names it
    makeFolder("bin/dupelist");
    if (!platform::createDatabase(path("bin/Tolmar.mdb"))) throw std::runtime_error("cannot make Tolmar.mdb");
  }
  std::string root() const { return TemporaryFolder::root().substr(0, TemporaryFolder::root().size() - 1); }
};

// The entries of the full run as a settings object gets them without the pages.
ScriptSettings directSettings(const std::string& root) {
  testsite::FilledNames names;
  names.userFile = "users.user";  // the files page takes a user file by its ending
  names.iso = "IMAGES";           // and no section named like its own folder
  names.mp3 = "MUSIC";
  return testsite::filledSettings(root, names);
}

}  // namespace

class ArdwynFullRunTest : public QObject, public qt::PageDriver {
  Q_OBJECT

 public:
  ArdwynFullRunTest() : PageDriver(wizard_) {}

 private:
  std::unique_ptr<qt::ArdwynWizard> wizard_;

  void addSection(fake::Dialogs& dialogs, const QString& type, const std::string& folder, const QString& name) {
    find<QComboBox>("cboType")->setCurrentText(type);
    dialogs.folders = {folder};
    click("cmdBrowse");
    retype("txtSection", name);
    click("cmdAction3");
  }

 private slots:
  void aFullRunConfiguresASiteOnWhichBrenvikRaces() {
    {
      std::string failure;
      applyConfiguration(ScriptSettings{}, &failure);
      if (failure == kWriterNotBuilt) QSKIP("the configuration writer is not in this build");
    }
    WizardSite site;
    const std::string root = site.root();
    fake::Dialogs dialogs;
    wizard_ = std::make_unique<qt::ArdwynWizard>(dialogs, root + "/bin");
    wizard_->start();
    settle();

    click("optRaidenFTPD");
    click("cmdAction1");
    QCOMPARE(form(), QString("frmStep1_2_1"));
    dialogs.files = {root + "/raiden/RaidenFTPD.ini", root + "/raiden/Site.ftpd", root + "/raiden/users.user"};
    for (const char* browse : {"cmdBrowseINI", "cmdBrowseFTPD", "cmdBrowseUSER"}) click(browse);
    click("cmdAction2");

    QCOMPARE(form(), QString("frmStep2_1"));
    retype("txtSiteName", " SITE");
    retype("txtSiteFullName", "TheSite ");
    dialogs.files = {root + "/bin/site.nfo_"};
    click("cmdBrowseNFO");
    click("cmdAction2");

    QCOMPARE(form(), QString("frmStep2_2"));
    retype("txtEggHost", "127.0.0.1");
    retype("txtEggPort", "3333");
    retype("txtEggLogin", "sitebot");
    retype("txtEggPass", "s3cret pass");
    retype("txtChannel", "#site,#site-staff");
    click("chkHalfway");
    click("cmdAction2");

    QCOMPARE(form(), QString("frmStep2_3"));
    chooseOption("Request");
    click("chk1");
    chooseOption("Nuke");
    click("chk1");
    chooseOption("Recheck");
    click("chk2");
    chooseOption("Miscellaneous");
    find<QComboBox>("cbo1")->setCurrentText("File");
    retype("txt3", "admin,root");
    chooseOption("New Day");
    retype("txt1", "4");
    chooseOption("Wipe");
    retype("txt3", "Archive,Keep");
    chooseOption("UnDupe");
    retype("txt2", "alice,bob");
    click("cmdAction2");

    QCOMPARE(form(), QString("frmStep2_4"));
    addSection(dialogs, "RIP", root + "/ftp/apps", "APPS");
    addSection(dialogs, "ISO", root + "/ftp/iso", "IMAGES");
    addSection(dialogs, "ISO", root + "/ftp/games", "GAMES");
    addSection(dialogs, "MP3", root + "/ftp/mp3", "MUSIC");
    click("cmdAction2");

    QCOMPARE(form(), QString("frmStep3_1"));
    click("cmdAction2");
    if (!wizard_->session().ended()) QFAIL(qPrintable("Finish failed: " + find<QLabel>("sbConfig")->text()));
    QCOMPARE(dialogs.told.back(), std::string("Ardwyn|Please reload your server configuration,\r\nadd qBot.tcl to your "
                                              "eggdrop conf and rehash it.\r\nEnjoy !"));

    // The same entries given to a settings object directly, written on a copy of the fresh site.
    WizardSite direct;
    std::string failure;
    QVERIFY2(applyConfiguration(directSettings(direct.root()), &failure), failure.c_str());
    for (const char* file : {"bin/Brenvik.ini", "bin/Tolmar.ini", "bin/qBot.tcl", "raiden/RaidenFTPD.ini",
                             "raiden/Site.ftpd"}) {
      const auto written = site.read(file);
      QVERIFY2(!written.empty(), file);
      QVERIFY2(written == replaceAll(direct.read(file), direct.root(), root), file);
    }
    QVERIFY(site.read("bin/qBot.tcl").find(kQBotBody) != std::string::npos);
    QVERIFY(site.read("bin/Brenvik.ini").find("SiteName=SITE") != std::string::npos);

    // Brenvik races an ISO release in the section GAMES on the site the wizard configured.
    const std::string release = "ftp/games/Demo.Game-GRP/";
    std::vector<std::string> volumes;
    for (int volume = 0; volume < 3; ++volume) {
      const std::string name = "work/demo.r0" + std::to_string(volume);
      site.write(name, std::string(10240, static_cast<char>('a' + volume)));
      volumes.push_back(site.path(name));
    }
    testsite::makeSfv(site.path("work/demo.sfv"), volumes);
    int event = 0;
    for (const char* name : {"demo.sfv", "demo.r00", "demo.r01", "demo.r02"}) {
      site.write(release + name, site.read(std::string("work/") + name));
      const auto run = site.upload(release + name, std::to_string(++event));
      QVERIFY2(run.exitCode == 0, run.err.c_str());
      QVERIFY2(run.err.empty(), run.err.c_str());  // no message about a missing or bad setting
      QVERIFY2(site.askReply(std::to_string(event)).rfind("1", 0) == 0, name);
    }
    const auto tags = testsite::tagFolders(site.path("ftp/games/Demo.Game-GRP"), "SITE");
    QCOMPARE(tags.size(), std::size_t{1});
    QVERIFY2(tags.front().find("3F - COMPLETE") != std::string::npos, tags.front().c_str());
    const auto announced = site.read("bin/announce.txt");
    QVERIFY2(announced.find("TheSite .:COMPLETE:. -\x02GAMES\x02- ") != std::string::npos,
             testsite::readable(announced).c_str());
    for (const auto& listing : {platform::fs::listFiles(site.path("ftp/games")), platform::fs::listFolders(site.path("ftp/games"))})
      for (const auto& name : listing.value_or(std::vector<std::string>{}))
        QVERIFY2(name.find("INCOMPLETE") == std::string::npos, name.c_str());
  }
};

QTEST_MAIN(ArdwynFullRunTest)
#include "ardwyn_full_run_test.moc"
