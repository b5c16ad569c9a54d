// The real widgets of every page, without a display: each page opens with its frame, its controls
// hold the settings' values, Next and Back move as the page order says, and the filters and dialogs
// act through the widgets. Every page leaves a picture of itself in the build folder.
#include "wizard/fake_controls.h"
#include "wizard/frame_pages.h"
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/folder_picker.h"
#include "wizard/qt/page_driver.h"
#include "wizard/qt/qt_dialogs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace wizard;
using wizard::qt::ArdwynWizard;
using wizard::qt::PageWindow;

class ArdwynPagesTest : public QObject, public qt::PageDriver {
  Q_OBJECT

 public:
  ArdwynPagesTest() : PageDriver(wizard_) {}

 private:
  QTemporaryDir folder_;
  std::unique_ptr<fake::Dialogs> dialogs_;
  std::unique_ptr<ArdwynWizard> wizard_;
  int writes_ = 0;
  bool writerResult_ = true;

  ScriptSettings& settings() { return wizard_->session().settings(); }
  QLineEdit* box(const char* name) const { return find<QLineEdit>(name); }
  QString textOf(const char* name) const { return box(name)->text(); }
  bool enabled(const char* name) const { return find<QWidget>(name)->isEnabled(); }
  bool shown(const char* name) const { return !find<QWidget>(name)->isHidden(); }

  void picture(const QString& name) const {
    QDir().mkpath(PICTURE_DIR);
    QVERIFY(page()->grab().save(QString(PICTURE_DIR) + "/" + name + ".png"));
  }

  // Fills what the page needs for Next, through its widgets.
  void fillPage() {
    const auto here = page()->page();
    if (here == PageId::RaidenFiles) {
      dialogs_->files = {"/srv/raiden/RaidenFTPD.ini", "/srv/raiden/Site.ftpd", "/srv/raiden/users.user"};
      for (const char* browse : {"cmdBrowseINI", "cmdBrowseFTPD", "cmdBrowseUSER"}) click(browse);
    } else if (here == PageId::G6Files) {
      dialogs_->files = {"/srv/g6/ftpsrv.ini", "/srv/g6/wscript.exe"};
      for (const char* browse : {"cmdBrowseINI", "cmdBrowseWScript"}) click(browse);
    } else if (here == PageId::SiteInformation) {
      retype("txtSiteName", "GS");
      retype("txtSiteFullName", "Good Site");
    } else if (here == PageId::Sitebot) {
      retype("txtEggHost", "irc.example.net");
      retype("txtEggPort", "3333");
      retype("txtEggLogin", "bot");
      retype("txtEggPass", "secret");
      retype("txtChannel", "#site");
    } else if (here == PageId::ServerPaths && page()->findChild<QTreeWidget*>("tvPaths")->topLevelItem(0)->childCount() == 0) {
      find<QComboBox>("cboType")->setCurrentIndex(0);
      dialogs_->folders = {"/srv/ftp/games"};
      click("cmdBrowse");
      type("txtSection", "GAMES");
      click("cmdAction3");
    }
  }
  void next() { click(page()->page() == PageId::ServerChoice ? "cmdAction1" : "cmdAction2"); }
  void back() { click("cmdAction1"); }
  void chooseServer(int server) {
    click(server == kRaidenFtpd ? "optRaidenFTPD" : "optBPFTPD");
    click("cmdAction1");
  }
  // Opens `target` with the settings as they stand, as a move there would.
  void open(PageId target) {
    wizard_->session().showStep(target);
    settle();
  }

 private slots:
  void init() {
    QVERIFY(folder_.isValid());
    dialogs_ = std::make_unique<fake::Dialogs>();
    writes_ = 0;
    writerResult_ = true;
    wizard_ = std::make_unique<ArdwynWizard>(*dialogs_, folder_.path().toStdString(), [this](const ScriptSettings&, std::string&) {
      ++writes_;
      return writerResult_;
    });
    wizard_->start();
    settle();
  }
  void cleanup() {
    wizard_.reset();
    settle();
  }

  void startPageOpensWithNothingChosen() {
    QCOMPARE(form(), QString("frmStep1_1"));
    QCOMPARE(page()->windowTitle(), QString("Brenvik Step-by-Step Configuration Tool"));
    QCOMPARE(find<QLabel>("lblHeader")->text(), QString("STEP 1 - FTPD Configuration"));
    QCOMPARE(find<QGroupBox>("frame")->title(), QString("Select your FTP Deamon"));
    QCOMPARE(find<QRadioButton>("optRaidenFTPD")->text(), QString("RaidenFTPD v2.2 Build 1267 +"));
    QCOMPARE(find<QRadioButton>("optBPFTPD")->text(), QString("BulletProof FTPD (G6) v2.15 +"));
    QVERIFY(!find<QRadioButton>("optRaidenFTPD")->isChecked());
    QVERIFY(!find<QRadioButton>("optBPFTPD")->isChecked());
    QCOMPARE(find<QPushButton>("cmdAction1")->text(), QString("Next"));
    QVERIFY(!enabled("cmdAction1"));
    QVERIFY(page()->findChild<QPushButton*>("cmdAction2") == nullptr);
    QCOMPARE(find<QLabel>("sbConfig")->text(), QString("Version 1.1.2 for Brenvik v2.1.935+"));
    picture("frmStep1_1");
    click("optRaidenFTPD");
    QVERIFY(enabled("cmdAction1"));
  }

  void cancelQuitsOnlyOnYes() {
    chooseServer(kG6FtpServer);
    click("cmdBrowseINI");  // cancelled dialog: nothing picked
    dialogs_->answers = {false};
    click("cmdAction0");
    QCOMPARE(dialogs_->asked.back(), std::string("Exit Configuration Tool|Do you really want to quit setup ?"));
    QCOMPARE(form(), QString("frmStep1_2_2"));
    QVERIFY(wizard_->session().hasSettings());
    dialogs_->answers = {true};
    click("cmdAction0");
    QVERIFY(wizard_->session().ended());
    QVERIFY(page() == nullptr);
    QVERIFY(!wizard_->session().hasSettings());
    QCOMPARE(writes_, 0);
  }

  void closingTheWindowEndsWithoutTheQuestion() {
    chooseServer(kRaidenFtpd);
    page()->close();
    settle();
    QVERIFY(wizard_->session().ended());
    QVERIFY(dialogs_->asked.empty());
    QCOMPARE(writes_, 0);
  }

  void nextAndBackFollowThePageOrder_data() {
    QTest::addColumn<int>("server");
    QTest::newRow("RaidenFTPD") << kRaidenFtpd;
    QTest::newRow("G6 FTP Server") << kG6FtpServer;
  }
  // At every page: Next is refused until the page is filled, Back leads to the page before and
  // forward again, and Next to the page after; what Next stored shows again on the way back.
  void nextAndBackFollowThePageOrder() {
    QFETCH(int, server);
    chooseServer(server);
    while (page()->page() != PageId::Apply) {
      const PageId here = page()->page();
      const auto& frame = pageFrame(here);
      QCOMPARE(form(), QString(frame.formName.data()));
      QCOMPARE(find<QLabel>("lblHeader")->text(), QString(frame.header.data()));
      QCOMPARE(find<QGroupBox>("frame")->title(), QString(frame.frameCaption.data()));
      QCOMPARE(find<QLabel>("sbConfig")->text(), QString::fromStdString(versionLine()));
      QCOMPARE(enabled("cmdAction2"), frame.nextEnabledAtOpen);
      picture(QString("%1_%2").arg(frame.formName.data()).arg(server));
      if (here != PageId::RaidenFiles && here != PageId::G6Files) {
        back();
        QCOMPARE(form(), QString(pageFrame(previousPage(here, server)).formName.data()));
        next();
        QCOMPARE(form(), QString(frame.formName.data()));
      }
      fillPage();
      QVERIFY2(enabled("cmdAction2"), qPrintable(form()));
      next();
      QCOMPARE(form(), QString(pageFrame(nextPage(here, server)).formName.data()));
      if (here == PageId::SiteInformation) {  // stored values show again after Back
        back();
        QCOMPARE(textOf("txtSiteName"), QString("GS"));
        QVERIFY(enabled("cmdAction2"));
        next();
      }
    }
    QCOMPARE(find<QPushButton>("cmdAction2")->text(), QString("Finish"));
    QCOMPARE(find<QLabel>("lblApply2")->text(), QString("new configuration.  Press Finish to complete the operation,"));
    picture(QString("frmStep3_1_%1").arg(server));
    back();
    QCOMPARE(form(), QString("frmStep2_4"));
    QCOMPARE(page()->findChild<QTreeWidget*>("tvPaths")->topLevelItem(0)->child(0)->text(0), QString("GAMES"));
    next();
    click("cmdAction2");
    QCOMPARE(writes_, 1);
    QVERIFY(wizard_->session().ended());
    QVERIFY(dialogs_->told.back().find(server == kRaidenFtpd ? "qBot.tcl" : "readme.txt") != std::string::npos);
    QVERIFY(page() == nullptr);
  }

  void enterPressesNextAndEscapePressesTheEscapeButton() {
    chooseServer(kRaidenFtpd);
    open(PageId::SiteInformation);
    QTest::keyClick(page(), Qt::Key_Return);  // Next is disabled: nothing happens
    QCOMPARE(form(), QString("frmStep2_1"));
    fillPage();
    QTest::keyClick(box("txtSiteName"), Qt::Key_Return);
    settle();
    QCOMPARE(form(), QString("frmStep2_2"));
    QTest::keyClick(page(), Qt::Key_Escape);
    settle();
    QCOMPARE(form(), QString("frmStep2_1"));
  }

  void serverFilesPagesShowTheStoredPaths() {
    chooseServer(kRaidenFtpd);
    QVERIFY(box("txtPathINI")->isReadOnly());
    settings().setText("PathINI", "/srv/raiden/raidenftpd.ini");
    settings().setText("RaidenFTPDFilePath", "C:\\raiden\\site.ftpd");
    settings().setText("RaidenUserFilePath", "/srv/raiden/users.user");
    open(PageId::RaidenFiles);
    QCOMPARE(textOf("txtPathFTPD"), QString("C:/raiden/site.ftpd"));
    QVERIFY(enabled("cmdAction2"));
    QCOMPARE(QString::fromStdString(settings().text("ScriptPath")), folder_.path());
    // The path box cannot be typed into: the focus goes on to its browse button.
    page()->activateWindow();
    box("txtPathUSER")->setFocus();
    settle();
    QCOMPARE(QApplication::focusWidget(), find<QWidget>("cmdBrowseUSER"));
    picture("frmStep1_2_1_filled");
    dialogs_->files = {"/srv/raiden/users.txt"};
    click("cmdBrowseUSER");
    QVERIFY(!enabled("cmdAction2"));
  }

  void siteNamesTakeFiftyCharacters() {
    chooseServer(kRaidenFtpd);
    open(PageId::SiteInformation);
    type("txtSiteName", QString(51, 'x'));
    QCOMPARE(textOf("txtSiteName").size(), 50);
    dialogs_->files = {"/elsewhere/site.nfo_"};
    click("cmdBrowseNFO");
    QCOMPARE(textOf("txtPathNFO"), QString("site.nfo"));
    type("txtSiteFullName", "  Good Site ");
    next();
    QCOMPARE(settings().text("SiteFullName"), std::string("Good Site"));
    QCOMPARE(settings().text("SiteNFO"), std::string("site.nfo"));
  }

  void sitebotPageShowsTheStoredLinkAndFilters() {
    chooseServer(kRaidenFtpd);
    settings().setText("EggdropHost", "irc.example.net");
    settings().setNumber("EggdropPort", 6667);
    settings().setText("AnnounceChannel", "site");
    settings().setNumber("AnnounceHalfway", 0);
    settings().setNumber("AnnounceHalfwayLimit", 8);
    open(PageId::Sitebot);
    QCOMPARE(textOf("txtEggHost"), QString("irc.example.net"));
    QCOMPARE(textOf("txtEggPort"), QString("6667"));
    QCOMPARE(textOf("txtHalfwayLimit"), QString("8"));
    QVERIFY(!find<QCheckBox>("chkHalfway")->isChecked());
    QVERIFY(!enabled("txtHalfwayLimit"));
    QCOMPARE(box("txtEggPass")->echoMode(), QLineEdit::Password);
    QVERIFY(!enabled("cmdAction2"));
    picture("frmStep2_2_filled");

    // Typed keys: letters beep and are dropped, digits are taken.
    retype("txtEggPort", "12ab3");
    QCOMPARE(textOf("txtEggPort"), QString("123"));
    QCOMPARE(dialogs_->beeps, 2);
    // Pasted text: the paste shortcut is refused like any control key, and text put in by other
    // means must be digits as a whole.
    QGuiApplication::clipboard()->setText("9x");
    QTest::keySequence(box("txtEggPort"), QKeySequence::Paste);
    QCOMPARE(textOf("txtEggPort"), QString("123"));
    QCOMPARE(dialogs_->beeps, 3);
    box("txtEggPort")->paste();
    QCOMPARE(textOf("txtEggPort"), QString("123"));
    QGuiApplication::clipboard()->setText("45");
    box("txtEggPort")->paste();
    QCOMPARE(textOf("txtEggPort"), QString("12345"));
    QCOMPARE(box("txtEggPort")->contextMenuPolicy(), Qt::NoContextMenu);

    click("chkHalfway");
    QVERIFY(enabled("txtHalfwayLimit"));
    retype("txtHalfwayLimit", "0125");
    QCOMPARE(textOf("txtHalfwayLimit"), QString("25"));
    box("txtHalfwayLimit")->clear();
    QGuiApplication::clipboard()->setText("21");
    box("txtHalfwayLimit")->paste();
    QCOMPARE(textOf("txtHalfwayLimit"), QString(""));

    click("chkEnableSitebot");
    QVERIFY(!enabled("txtEggHost"));
    QVERIFY(!enabled("chkNewRacer"));
    QVERIFY(enabled("cmdAction2"));
    next();
    QCOMPARE(settings().number("EnableSitebot"), 0);
    QCOMPARE(settings().number("EggdropPort"), 6667);
  }

  void scriptOptionsPageShowsOneOptionAtATime() {
    chooseServer(kRaidenFtpd);
    open(PageId::ScriptOptions);
    auto* list = find<QListWidget>("lstOptions");
    QCOMPARE(list->count(), 28);
    QVERIFY(list->selectedItems().isEmpty());
    QCOMPARE(find<QLabel>("Label1")->text(), QString("Select an option in the list"));
    QVERIFY(!shown("chk1"));
    QVERIFY(enabled("cmdAction2"));
    picture("frmStep2_3");

    chooseOption("Nuke");
    QCOMPARE(find<QLabel>("Label1")->text(), QString("Enabled"));
    QCOMPARE(find<QLabel>("Label5")->text(), QString("Max Factor"));
    QCOMPARE(find<QComboBox>("cbo2")->count(), 11);
    QCOMPARE(find<QComboBox>("cbo2")->currentText(), QString("10"));
    QCOMPARE(find<QComboBox>("cbo1")->currentText(), QString("1"));
    QCOMPARE(textOf("txt3"), QString("25000000"));
    QVERIFY(!box("txt3")->isReadOnly());
    QVERIFY(!shown("chk3"));
    QVERIFY(!shown("Label3"));
    QVERIFY(!shown("cmdBrowse"));
    picture("frmStep2_3_Nuke");
    type("txt3", "x");
    QCOMPARE(textOf("txt3"), QString("25000000"));
    QCOMPARE(dialogs_->beeps, 1);
    type("txt2", "x");  // Extend Users takes any text
    QCOMPARE(textOf("txt2"), QString("x"));
    click("chk1");
    for (const char* name : {"chk2", "cbo1", "cbo2", "txt1", "txt2", "txt3"}) QVERIFY2(!enabled(name), name);
    find<QComboBox>("cbo2")->setCurrentIndex(3);

    list->setCurrentRow(list->row(list->findItems("Request", Qt::MatchExactly).front()));
    settle();
    QCOMPARE(settings().number("NukeEnabled"), 0);
    QCOMPARE(settings().number("NukeMaxFactor"), 3);
    QCOMPARE(settings().text("NukeExtendUserList"), std::string("x"));
    QVERIFY(box("txt3")->isReadOnly());
    QVERIFY(shown("cmdBrowse"));
    dialogs_->folders = {"/srv/ftp/requests"};
    click("cmdBrowse");
    QCOMPARE(textOf("txt3"), QString("/srv/ftp/requests"));
    QCOMPARE(dialogs_->folderTitles.back(), std::string("Request Directory"));
    picture("frmStep2_3_Request");
    // A maximum that is no number keeps Request on show.
    retype("txt1", "many");
    list->setCurrentRow(0);
    settle();
    QCOMPARE(list->currentItem()->text(), QString("Request"));
    QCOMPARE(find<QLabel>("Label8")->text(), QString("Request Directory Path"));
    retype("txt1", "12");
    next();
    QCOMPARE(form(), QString("frmStep2_4"));
    QCOMPARE(settings().text("RequestPath"), std::string("/srv/ftp/requests"));
    QCOMPARE(settings().number("RequestMax"), 12);
  }

  void serverPathsPageBuildsTheTree() {
    chooseServer(kRaidenFtpd);
    settings().ripPaths().add(sectionItem("/srv/ftp/apps", "APPS"), sectionKey("/srv/ftp/apps", "APPS"));
    open(PageId::ServerPaths);
    auto* tree = find<QTreeWidget>("tvPaths");
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(2)->child(0)->text(0), QString("APPS"));
    QVERIFY(tree->topLevelItem(2)->isExpanded());
    QVERIFY(!tree->topLevelItem(2)->child(0)->isExpanded());
    QCOMPARE(textOf("txtListNewRIPs"), QString("20"));
    QVERIFY(enabled("cmdAction2"));
    QVERIFY(!enabled("cmdAction3"));
    QVERIFY(!enabled("cmdAction4"));

    find<QComboBox>("cboType")->setCurrentIndex(1);
    dialogs_->folders = {"/srv/ftp/mp3"};
    click("cmdBrowse");
    QCOMPARE(dialogs_->folderTitles.back(), std::string("MP3 Directory"));
    type("txtSection", "MP3S");
    click("cmdAction3");
    QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QString("MP3S"));
    QCOMPARE(tree->topLevelItem(1)->child(0)->child(0)->text(0), QString("/srv/ftp/mp3"));
    QCOMPARE(textOf("txtSection"), QString(""));
    tree->expandAll();
    picture("frmStep2_4_sections");

    // A section named like a content type is refused, and the page says so.
    dialogs_->folders = {"/srv/ftp/iso"};
    click("cmdBrowse");
    type("txtSection", "ISO");
    click("cmdAction3");
    QCOMPARE(tree->topLevelItem(1)->childCount(), 1);
    QCOMPARE(find<QLabel>("lblRefused")->text(),
             QString("\"ISO\" names a content type (ISO, MP3, RIP): give the section another name."));
    QVERIFY(!find<QLabel>("lblRefused")->isHidden());
    picture("frmStep2_4_refused");

    retype("txtListNewISOs", "a7");
    QCOMPARE(textOf("txtListNewISOs"), QString("7"));
    box("txtListNewISOs")->clear();
    QVERIFY(!enabled("cmdAction2"));
    type("txtListNewISOs", "07");

    auto* apps = tree->topLevelItem(2)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(apps).center());
    settle();
    QCOMPARE(find<QComboBox>("cboType")->currentText(), QString("RIP"));
    QCOMPARE(textOf("txtPath"), QString("/srv/ftp/apps"));
    QVERIFY(enabled("cmdAction4"));
    QTest::keyClick(page(), Qt::Key_Escape);  // Escape presses Delete on this page
    settle();
    QCOMPARE(tree->topLevelItem(2)->childCount(), 0);
    QVERIFY(!enabled("cmdAction4"));
    next();
    QCOMPARE(form(), QString("frmStep3_1"));
    QCOMPARE(settings().ripPaths().count(), 0);
    QCOMPARE(settings().mp3Paths().item(1), std::string("/srv/ftp/mp3;MP3S"));
    QCOMPARE(settings().number("ListNewISOs"), 7);
  }

  void failedFinishKeepsTheApplyPage() {
    chooseServer(kRaidenFtpd);
    open(PageId::Apply);
    writerResult_ = false;
    click("cmdAction2");
    QCOMPARE(find<QLabel>("sbConfig")->text(), QString("Operation failed !"));
    QCOMPARE(dialogs_->told.back(), std::string("Ardwyn|Please review your entries, then try applying configuration again."));
    QCOMPARE(form(), QString("frmStep3_1"));
    picture("frmStep3_1_failed");
    writerResult_ = true;
    click("cmdAction2");
    QCOMPARE(writes_, 2);
    QVERIFY(wizard_->session().ended());
  }

  void fileFiltersBecomeQtNameFilters() {
    QCOMPARE(qt::nameFilter("RaidenFTPD Configuration File | raidenftpd.ini"),
             QString("RaidenFTPD Configuration File (raidenftpd.ini)"));
    QCOMPARE(qt::nameFilter("RaidenFTPD Server File (*.ftpd) | *.ftpd"), QString("RaidenFTPD Server File (*.ftpd)"));
    QCOMPARE(qt::nameFilter("NFO File (*.nfo_) | *.nfo_"), QString("NFO File (*.nfo_)"));
  }

  void folderPickerHandsBackTheOpenFolderOnlyAfterOk() {
    QVERIFY(QDir(folder_.path()).mkpath("sections/games"));
    qt::FolderPicker picker("ISO Directory");
    QCOMPARE(picker.windowTitle(), QString("Select a path"));
    QCOMPARE(picker.findChild<QGroupBox*>("fraPath")->title(), QString("ISO Directory"));
    QVERIFY(picker.openFolderAt(folder_.path() + "/sections"));
    auto* folders = picker.findChild<QListWidget*>("dirlbPath");
    QCOMPARE(folders->item(1)->text(), QString("games"));
    folders->setCurrentRow(1);  // highlighted, not opened
    picker.show();
    QDir().mkpath(PICTURE_DIR);
    QVERIFY(picker.grab().save(QString(PICTURE_DIR) + "/frmPath.png"));
    picker.reject();  // a highlighted folder is not chosen
    QCOMPARE(picker.pickedPath(), QString());

    qt::FolderPicker second("ISO Directory");
    QVERIFY(second.openFolderAt(folder_.path() + "/sections"));
    second.show();
    auto* secondFolders = second.findChild<QListWidget*>("dirlbPath");
    secondFolders->setCurrentRow(1);
    QTest::keyClick(secondFolders, Qt::Key_Return);  // opens the highlighted folder, and only that
    QCOMPARE(second.openFolder(), QDir::cleanPath(folder_.path() + "/sections/games"));
    QCOMPARE(second.findChild<QLabel*>("lblOpenFolder")->text(), second.openFolder());
    QVERIFY(second.isVisible());
    QVERIFY(!second.openFolderAt(folder_.path() + "/missing"));
    second.accept();
    QCOMPARE(second.pickedPath(), QDir::cleanPath(folder_.path() + "/sections/games"));
  }
};

QTEST_MAIN(ArdwynPagesTest)
#include "ardwyn_pages_test.moc"
