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
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QCompleter>
#include <QAbstractItemView>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <climits>
#include <memory>
#include <stdexcept>

using namespace wizard;
using wizard::qt::ArdwynWizard;
using wizard::qt::PageWindow;
using wizard::qt::PathBox;
using wizard::qt::whenShown;

namespace {

// The screen the wizard must fit: a VNC viewer's usual size.
constexpr QSize kScreen(1024, 768);
// What a line edit takes beside its text: the frame and the margins at both sides.
constexpr int kLineEditChrome = 12;
// What a push button takes beside its caption: the frame and the margins at both sides.
constexpr int kPushButtonChrome = 8;

// The controls of `window` whose text does not show whole, each with the width it needs and has.
QStringList cutTexts(QWidget* window) {
  QStringList cut;
  for (auto* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
    const QRect room = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
    const QSize needed =
        metrics.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : INT_MAX, INT_MAX), flags, label->text()).size();
    if (needed.width() > room.width() || needed.height() > room.height())
      cut << QString("%1 \"%2\" needs %3x%4, has %5x%6")
                 .arg(label->objectName(), label->text())
                 .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
  }
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
    // A push button's size hint holds a least width of the style's; check and option boxes need theirs whole.
    const int needed = qobject_cast<QPushButton*>(button) != nullptr
                           ? button->fontMetrics().horizontalAdvance(button->text()) + kPushButtonChrome
                           : button->sizeHint().width();
    if (needed > button->width())
      cut << QString("%1 \"%2\" needs %3, has %4").arg(button->objectName(), button->text()).arg(needed).arg(button->width());
  }
  for (auto* box : window->findChildren<QLineEdit*>()) {
    if (!box->isVisibleTo(window) || box->text().isEmpty() || box->echoMode() != QLineEdit::Normal) continue;
    // A path box fits what it shows to its room: the path whole, or its end with the path as tooltip.
    if (const auto* path = dynamic_cast<const PathBox*>(box)) {
      if (path->shownText() != box->text() && path->toolTip() != box->text())
        cut << QString("%1 \"%2\" shown as \"%3\", tooltip \"%4\"").arg(box->objectName(), box->text(), path->shownText(), path->toolTip());
      continue;
    }
    if (box->fontMetrics().horizontalAdvance(box->text()) + kLineEditChrome > box->width())
      cut << QString("%1 \"%2\" in %3").arg(box->objectName(), box->text()).arg(box->width());
  }
  return cut;
}

}  // namespace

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
  // Keyboard alone: the page takes the keys as the window on top; Tab and Shift+Tab go from the control
  // that has the focus, and each returns the name of the control the focus went to.
  void activate() const {
    page()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page()));
    settle();
  }
  static QString focused() {
    const QWidget* widget = QApplication::focusWidget();
    return widget != nullptr ? widget->objectName() : QString("(none)");
  }
  static QStringList tabs(int count, bool backward = false) {
    QStringList went;
    for (int i = 0; i < count; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
      settle();
      went << focused();
    }
    return went;
  }
  static void keys(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
    settle();
  }
  static void press(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    settle();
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
    QCOMPARE(page()->windowTitle(), QString("Brenvik Step-by-Step Configuration Tool - STEP 1 - FTPD Configuration (Select your FTP Deamon)"));
    // No window manager draws a title bar on the offscreen and VNC platforms: the page shows its own.
    QCOMPARE(find<QLabel>("lblTitle")->text(), page()->windowTitle());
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

  // One page of each kind by keyboard alone: Tab and Shift+Tab go through the controls in the order
  // they stand, from number boxes and past path boxes as from any other, the keys typed land in the box
  // that has the focus, Space presses the focused button and Enter the default one.
  void keyboardAloneFillsEveryKindOfPage() {
    activate();
    QCOMPARE(focused(), QString("optRaidenFTPD"));
    press(Qt::Key_Space);
    QVERIFY(enabled("cmdAction1"));
    press(Qt::Key_Return);

    QCOMPARE(form(), QString("frmStep1_2_1"));
    activate();
    QCOMPARE(focused(), QString("cmdBrowseINI"));
    // Next is disabled until every file is picked: Tab passes it by.
    QCOMPARE(tabs(5), QStringList({"cmdBrowseFTPD", "cmdBrowseUSER", "cmdAction0", "cmdAction1", "cmdBrowseINI"}));
    QCOMPARE(tabs(4, true), QStringList({"cmdAction1", "cmdAction0", "cmdBrowseUSER", "cmdBrowseFTPD"}));
    QCOMPARE(tabs(1, true), QStringList({"cmdBrowseINI"}));
    dialogs_->files = {"/srv/raiden/RaidenFTPD.ini", "/srv/raiden/Site.ftpd", "/srv/raiden/users.user"};
    press(Qt::Key_Space);
    QCOMPARE(tabs(1), QStringList({"cmdBrowseFTPD"}));
    press(Qt::Key_Space);
    QCOMPARE(tabs(1), QStringList({"cmdBrowseUSER"}));
    press(Qt::Key_Space);
    QCOMPARE(textOf("txtPathUSER"), QString("/srv/raiden/users.user"));
    // A focused button is the default while it has the focus: it shows so, and Enter presses it.
    QVERIFY(find<QPushButton>("cmdBrowseUSER")->isDefault());
    QVERIFY(!find<QPushButton>("cmdAction2")->isDefault());
    dialogs_->files = {"/srv/raiden/site.user"};
    press(Qt::Key_Return);
    QCOMPARE(textOf("txtPathUSER"), QString("/srv/raiden/site.user"));
    QCOMPARE(tabs(3), QStringList({"cmdAction0", "cmdAction1", "cmdAction2"}));
    QVERIFY(find<QPushButton>("cmdAction2")->isDefault());
    QVERIFY(!find<QPushButton>("cmdBrowseUSER")->isDefault());
    press(Qt::Key_Return);

    QCOMPARE(form(), QString("frmStep2_1"));
    activate();
    QCOMPARE(focused(), QString("txtSiteName"));
    keys("GS");
    QCOMPARE(tabs(1), QStringList({"txtSiteFullName"}));
    keys("Good Site");
    QVERIFY(find<QPushButton>("cmdAction2")->isDefault());
    QCOMPARE(tabs(2), QStringList({"cmdBrowseNFO", "cmdAction0"}));
    QVERIFY(find<QPushButton>("cmdAction0")->isDefault());
    QVERIFY(!find<QPushButton>("cmdAction2")->isDefault());
    QCOMPARE(tabs(3, true), QStringList({"cmdBrowseNFO", "txtSiteFullName", "txtSiteName"}));
    QVERIFY(find<QPushButton>("cmdAction2")->isDefault());
    QCOMPARE(textOf("txtSiteName"), QString("GS"));
    QCOMPARE(textOf("txtSiteFullName"), QString("Good Site"));
    press(Qt::Key_Return);

    // The sitebot page's two number boxes: Tab leaves them, and "9" typed after Tab goes to the next box.
    QCOMPARE(form(), QString("frmStep2_2"));
    activate();
    QCOMPARE(focused(), QString("chkEnableSitebot"));
    const std::pair<const char*, const char*> typed[] = {{"txtEggHost", "irc.example.net"},
                                                         {"txtEggPort", "3333"},
                                                         {"txtEggLogin", "bot"},
                                                         {"txtEggPass", "secret"},
                                                         {"txtChannel", "#site"}};
    for (const auto& [name, text] : typed) {
      QCOMPARE(tabs(1), QStringList({name}));
      keys(text);
    }
    QCOMPARE(tabs(4), QStringList({"chkNewRacer", "chkFullRace", "chkHalfway", "txtHalfwayLimit"}));
    keys("9");
    QCOMPARE(tabs(1), QStringList({"cmdAction0"}));
    QCOMPARE(tabs(6, true), QStringList({"txtHalfwayLimit", "chkHalfway", "chkFullRace", "chkNewRacer", "txtChannel", "txtEggPass"}));
    QCOMPARE(tabs(2, true), QStringList({"txtEggLogin", "txtEggPort"}));
    QCOMPARE(tabs(1), QStringList({"txtEggLogin"}));
    QCOMPARE(textOf("txtEggPort"), QString("3333"));
    QCOMPARE(textOf("txtEggLogin"), QString("bot"));
    QCOMPARE(textOf("txtHalfwayLimit"), QString("9"));
    QCOMPARE(dialogs_->beeps, 0);
    press(Qt::Key_Return);
    QCOMPARE(settings().number("EggdropPort"), 3333);
    QCOMPARE(settings().number("AnnounceHalfwayLimit"), 9);

    // The options page: the arrow keys choose an option; Tab goes through its controls.
    QCOMPARE(form(), QString("frmStep2_3"));
    activate();
    QCOMPARE(focused(), QString("cmdAction2"));
    QCOMPARE(tabs(1), QStringList({"lstOptions"}));
    auto* list = find<QListWidget>("lstOptions");
    for (int i = 0; i < list->count() && (list->currentItem() == nullptr || list->currentItem()->text() != "Dupe"); ++i)
      press(Qt::Key_Down);
    QCOMPARE(list->currentItem()->text(), QString("Dupe"));
    QCOMPARE(tabs(3), QStringList({"chk1", "cbo1", "txt1"}));
    QCOMPARE(textOf("txt1"), QString("100"));
    keys("50");
    QCOMPARE(tabs(1), QStringList({"txt2"}));
    keys("9");
    QCOMPARE(textOf("txt1"), QString("50"));
    QCOMPARE(textOf("txt2"), QString("9"));
    QCOMPARE(tabs(1), QStringList({"cmdAction0"}));
    QCOMPARE(tabs(2, true), QStringList({"txt2", "txt1"}));
    press(Qt::Key_Return);
    QCOMPARE(settings().number("DupeMax"), 50);
    QCOMPARE(settings().number("DupeDefault"), 9);

    // The server paths page: three number boxes and a path box among the rest.
    QCOMPARE(form(), QString("frmStep2_4"));
    activate();
    QCOMPARE(focused(), QString("tvPaths"));
    QCOMPARE(tabs(5), QStringList({"chkISOList", "chkMP3List", "chkRIPList", "chkM3U", "txtListNewISOs"}));
    keys("7");
    QCOMPARE(tabs(3), QStringList({"txtListNewMP3s", "txtListNewRIPs", "cboType"}));
    press(Qt::Key_Down);
    QCOMPARE(find<QComboBox>("cboType")->currentText(), QString("ISO"));
    QCOMPARE(tabs(1), QStringList({"cmdBrowse"}));
    dialogs_->folders = {"/srv/ftp/games"};
    press(Qt::Key_Space);
    QCOMPARE(tabs(1), QStringList({"txtSection"}));
    keys("GAMES");
    QCOMPARE(tabs(1), QStringList({"cmdAction3"}));
    press(Qt::Key_Space);
    QCOMPARE(find<QTreeWidget>("tvPaths")->topLevelItem(0)->child(0)->text(0), QString("GAMES"));
    // Add has disabled itself: the focus is where the next section begins, not on Cancel.
    QCOMPARE(focused(), QString("cboType"));
    QCOMPARE(tabs(3, true), QStringList({"txtListNewRIPs", "txtListNewMP3s", "txtListNewISOs"}));
    QCOMPARE(textOf("txtListNewISOs"), QString("7"));
    press(Qt::Key_Return);
    QVERIFY(dialogs_->asked.empty());
    QCOMPARE(settings().number("ListNewISOs"), 7);

    // The apply page: the focus on Finish, the button Enter presses.
    QCOMPARE(form(), QString("frmStep3_1"));
    activate();
    QCOMPARE(focused(), QString("cmdAction2"));
    QVERIFY(find<QPushButton>("cmdAction2")->isDefault());
    press(Qt::Key_Return);
    QCOMPARE(writes_, 1);
    QVERIFY(wizard_->session().ended());
  }

  void everyPageShowsItsTextsWhole_data() {
    QTest::addColumn<int>("server");
    QTest::newRow("RaidenFTPD") << kRaidenFtpd;
    QTest::newRow("G6 FTP Server") << kG6FtpServer;
  }
  // At 1024x768, every page and every option: the window fits the screen, every label and caption
  // shows its whole text, and a path box shows its whole path or the path's end with the whole path
  // in its tooltip.
  void everyPageShowsItsTextsWhole() {
    QFETCH(int, server);
    QStringList problems;
    const auto check = [&](const QString& where) {
      settle();
      if (page()->frameGeometry().width() > kScreen.width() || page()->frameGeometry().height() > kScreen.height())
        problems << QString("%1: the window is %2x%3").arg(where).arg(page()->frameGeometry().width()).arg(page()->frameGeometry().height());
      for (const auto& cut : cutTexts(page())) problems << where + ": " + cut;
    };
    const QString deep = "/srv/ftp/sections/" + QString("subfolder/").repeated(12);
    check(form());
    chooseServer(server);
    while (page()->page() != PageId::Apply) {
      const PageId here = page()->page();
      if (here == PageId::RaidenFiles || here == PageId::G6Files) {
        dialogs_->files = {(deep + (server == kRaidenFtpd ? "raidenftpd.ini" : "ftpsrv.ini")).toStdString()};
        click("cmdBrowseINI");
      } else if (here == PageId::SiteInformation) {
        dialogs_->files = {(deep + "site.nfo_").toStdString()};
        click("cmdBrowseNFO");
      } else if (here == PageId::ScriptOptions) {
        auto* list = find<QListWidget>("lstOptions");
        for (int row = 0; row < list->count(); ++row) {
          const QString option = list->item(row)->text();
          chooseOption(qPrintable(option));
          if (option == "Request") {
            dialogs_->folders = {(deep + "requests").toStdString()};
            click("cmdBrowse");
          }
          if (option == "Miscellaneous") retype("txt2", "--INCOMPLETE");
          check(form() + " " + option);
          if (server == kRaidenFtpd) picture("frmStep2_3_" + QString(option).remove(' '));
        }
      } else if (here == PageId::ServerPaths) {
        find<QComboBox>("cboType")->setCurrentIndex(0);
        dialogs_->folders = {(deep + "games").toStdString()};
        click("cmdBrowse");
        type("txtSection", "ISO");
        click("cmdAction3");  // refused: the reason shows under the tree
        QVERIFY(!find<QLabel>("lblRefused")->text().isEmpty());
      }
      check(form());
      picture(QString("%1_%2_whole").arg(form()).arg(server));
      fillPage();
      next();
    }
    check(form());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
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

  // Sections by keyboard alone: the arrow keys choose a section as a click does (its type, folder and
  // name in the boxes, Delete enabled); Delete by Space or Escape removes it, and the focus stays on
  // the page. After Add and Delete, Enter presses Next; it never asks whether to quit.
  void sectionsAreChosenAndDeletedByKeyboard() {
    chooseServer(kRaidenFtpd);
    settings().isoPaths().add(sectionItem("/srv/ftp/iso", "DVD"), sectionKey("/srv/ftp/iso", "DVD"));
    settings().ripPaths().add(sectionItem("/srv/ftp/apps", "APPS"), sectionKey("/srv/ftp/apps", "APPS"));
    settings().ripPaths().add(sectionItem("/srv/ftp/games", "GAMES"), sectionKey("/srv/ftp/games", "GAMES"));
    open(PageId::ServerPaths);
    activate();
    auto* tree = find<QTreeWidget>("tvPaths");
    QCOMPARE(focused(), QString("tvPaths"));
    // Down the tree as it shows (a section's folder folded) to the node named so; at most one press
    // per node.
    const auto downTo = [&](const QString& name) {
      for (int presses = 0; presses < 8 && (tree->currentItem() == nullptr || tree->currentItem()->text(0) != name); ++presses)
        press(Qt::Key_Down);
      return tree->currentItem() != nullptr ? tree->currentItem()->text(0) : QString("(none)");
    };
    QCOMPARE(downTo("DVD"), QString("DVD"));
    QCOMPARE(find<QComboBox>("cboType")->currentText(), QString("ISO"));
    QCOMPARE(textOf("txtPath"), QString("/srv/ftp/iso"));
    QCOMPARE(textOf("txtSection"), QString("DVD"));
    QVERIFY(enabled("cmdAction4"));
    QCOMPARE(downTo("APPS"), QString("APPS"));
    QCOMPARE(find<QComboBox>("cboType")->currentText(), QString("RIP"));
    QCOMPARE(textOf("txtPath"), QString("/srv/ftp/apps"));
    press(Qt::Key_Escape);  // Delete
    QCOMPARE(tree->topLevelItem(2)->childCount(), 1);
    QCOMPARE(tree->topLevelItem(2)->child(0)->text(0), QString("GAMES"));
    QCOMPARE(textOf("txtSection"), QString(""));
    QVERIFY(!enabled("cmdAction4"));

    // Delete pressed by Space on the button: the focus goes back to the tree.
    tree->setFocus();
    settle();
    QCOMPARE(downTo("GAMES"), QString("GAMES"));
    QCOMPARE(textOf("txtSection"), QString("GAMES"));
    QCOMPARE(tabs(12), QStringList({"chkISOList", "chkMP3List", "chkRIPList", "chkM3U", "txtListNewISOs",
                                    "txtListNewMP3s", "txtListNewRIPs", "cboType", "cmdBrowse", "txtSection",
                                    "cmdAction3", "cmdAction4"}));
    press(Qt::Key_Space);
    QCOMPARE(tree->topLevelItem(2)->childCount(), 0);
    QCOMPARE(focused(), QString("tvPaths"));
    press(Qt::Key_Return);
    QVERIFY(dialogs_->asked.empty());
    QCOMPARE(form(), QString("frmStep3_1"));
    QCOMPARE(settings().ripPaths().count(), 0);
    QCOMPARE(settings().isoPaths().item(1), std::string("/srv/ftp/iso;DVD"));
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

  // A message box opens below the page's header, so the step it belongs to stays in sight; without a
  // window frame its title heads its text. A long text centred over the page would hide the header.
  void messageBoxOpensBelowThePageHeader() {
    activate();
    const auto* header = find<QLabel>("lblHeader");
    const int headerBottom = header->mapToGlobal(QPoint(0, header->height())).y();
    QRect shownAt;
    QString heading;
    // Once the box is shown and placed (its own placement waits for no time).
    whenShown<QMessageBox>(page(), [&](QMessageBox* box) {
      shownAt = box->frameGeometry();
      heading = box->text();
      box->accept();
    });
    qt::QtDialogs().tell("Finish", QString("line\r\n").repeated(24).toStdString());
    QVERIFY(shownAt.isValid());
    QVERIFY2(shownAt.top() > headerBottom, qPrintable(QString("box at %1, header ends at %2").arg(shownAt.top()).arg(headerBottom)));
    QCOMPARE(heading, QString("<b>Finish</b>"));
  }

  // The real file dialog over a page, a file typed and Enter: the path is picked, and once the dialog
  // is gone the page's default button shows as such again.
  void aFileTypedIntoTheFileDialogIsPicked() {
    chooseServer(kRaidenFtpd);
    activate();
    const QString typed = folder_.path() + "/raidenftpd.ini";
    whenShown<QFileDialog>(page(), [typed](QFileDialog* dialog) {
      // Into the name box, where the focus starts (the folder view may take it while it loads).
      auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
      QWidget* target = nameBox != nullptr ? nameBox : QApplication::focusWidget();
      target->setFocus();
      QTest::keyClicks(target, typed);
      // Enter, again while the dialog stays open: the name box's completion list may open over it once
      // the dialog has read the folder (late on a loaded machine) and take an Enter, as it does a user's.
      auto* presser = new QTimer(dialog);
      const auto press = [nameBox, target] {
        // (no list where the name box completes in place)
        if (nameBox != nullptr && nameBox->completer() != nullptr && nameBox->completer()->popup() != nullptr)
          nameBox->completer()->popup()->hide();
        QTest::keyClick(target, Qt::Key_Return);
      };
      QObject::connect(presser, &QTimer::timeout, dialog, press);
      press();
      presser->start(500);
    });
    const std::string picked =
        qt::QtDialogs().pickFile("RaidenFTPD Configuration File | raidenftpd.ini", folder_.path().toStdString());
    settle();
    QCOMPARE(QString::fromStdString(picked), typed);
    QCOMPARE(form(), QString("frmStep1_2_1"));
    QVERIFY(find<QPushButton>("cmdAction2")->isDefault());
  }

  void fileFiltersBecomeQtNameFilters() {
    QCOMPARE(qt::nameFilter("RaidenFTPD Configuration File | raidenftpd.ini"),
             QString("RaidenFTPD Configuration File (raidenftpd.ini)"));
    QCOMPARE(qt::nameFilter("RaidenFTPD Server File (*.ftpd) | *.ftpd"), QString("RaidenFTPD Server File (*.ftpd)"));
    QCOMPARE(qt::nameFilter("NFO File (*.nfo_) | *.nfo_"), QString("NFO File (*.nfo_)"));
  }

  // A deep folder opened in the picker shows its end, as a path box does, and the picker keeps its
  // width: a long path does not push Ok and Cancel off the screen.
  void folderPickerKeepsItsWidthForADeepFolder() {
    const QString deep = QDir::cleanPath(folder_.path() + "/" + QString("subfolder%1/").repeated(12).arg(0));
    QVERIFY(deep.size() >= 126);
    QVERIFY(QDir().mkpath(deep));
    qt::FolderPicker picker("ISO Directory");
    picker.show();
    settle();
    const int width = picker.frameGeometry().width();
    QVERIFY(picker.openFolderAt(deep));
    settle();
    QCOMPARE(picker.frameGeometry().width(), width);
    auto* shown = dynamic_cast<qt::PathLabel*>(picker.findChild<QLabel*>("lblOpenFolder"));
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->text(), deep);
    QCOMPARE(shown->toolTip(), deep);
    QVERIFY2(shown->shownText().startsWith(QString::fromUtf8("…")) && shown->shownText().endsWith("/subfolder0"),
             qPrintable(shown->shownText()));
    QVERIFY(picker.grab().save(QString(PICTURE_DIR) + "/frmPath_deep.png"));
  }

  // A dialog that grows once it is shown (to show a long path or message) is moved so that it stays on
  // the screen.
  void aDialogThatGrowsStaysOnTheScreen() {
    activate();
    QRect room, grown;
    whenShown<QDialog>(page(), [&](QDialog* picker) {
      room = picker->screen()->availableGeometry();
      picker->resize(room.width() * 9 / 10, picker->height());
      settle();
      grown = picker->frameGeometry();
      picker->reject();
    });
    qt::QtDialogs().pickFolder("ISO Directory");
    QVERIFY(grown.isValid());
    QVERIFY2(room.contains(grown), qPrintable(QString("the picker is at %1,%2 %3x%4 on a screen of %5x%6")
                                                  .arg(grown.left()).arg(grown.top()).arg(grown.width())
                                                  .arg(grown.height()).arg(room.width()).arg(room.height())));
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
