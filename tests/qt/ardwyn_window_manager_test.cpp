// Ardwyn's dialogs on X with a window manager (Xvfb and openbox of the test's own), where each dialog
// gets a title bar only once the window manager has framed it: every dialog's frame, title bar
// included, opens below the page's header. With --late-frames the window manager is one of the test's
// own that frames every window late and in two steps, a frame of 1x1 first, as openbox does (which a
// dialog sees only now and then, on a loaded machine). Skipped, with the reason, where the display
// cannot start.
#include "tests/support/late_frame_window_manager.h"
#include "tests/support/sanitizer_allowance.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/x_server.h"
#include "wizard/fake_controls.h"
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/page_driver.h"
#include "wizard/qt/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

using namespace wizard;
using wizard::qt::ArdwynWizard;
using wizard::qt::whenShown;

namespace {

// How long the window manager may take to frame a window (a loaded machine).
constexpr int kFrameWaitMilliseconds = 10000;
// How often a window is shown afresh while the window manager starts.
constexpr int kWindowManagerStartLooks = 5;
// How long the late window manager is busy before it takes a window, and again before it grows the
// window's frame: a window is framed in full this long after it is shown, twice over.
constexpr std::chrono::milliseconds kFrameLateness{300};
constexpr std::string_view kLateFramesArgument = "--late-frames";

// The window and its frame as the window system has them now, both from one account: a widget's own
// frameGeometry() is measured again only when the window moves or is resized, and may keep a frame
// the window manager had not finished; its geometry() may be ahead of or behind the window system's.
QRect insideOf(const QWidget* window) { return window->windowHandle()->geometry(); }
QRect frameOf(const QWidget* window) { return window->windowHandle()->frameGeometry(); }
// Framed with a title bar.
bool framed(const QWidget* window) {
  return window->windowHandle() != nullptr && frameOf(window).top() < insideOf(window).top();
}

}  // namespace

class ArdwynWindowManagerTest : public QObject, public qt::PageDriver {
  Q_OBJECT

 public:
  ArdwynWindowManagerTest() : PageDriver(wizard_) {}

 private:
  QTemporaryDir folder_;
  fake::Dialogs pageDialogs_;
  std::unique_ptr<ArdwynWizard> wizard_;

 private slots:
  // The window manager runs once it frames a window: one shown while it was still starting stays
  // unframed, so the probe is shown afresh until it is framed.
  void initTestCase() {
    QWidget probe;
    probe.resize(200, 100);
    bool managed = false;
    for (int attempt = 0; attempt < kWindowManagerStartLooks && !managed; ++attempt) {
      probe.show();
      managed = QTest::qWaitFor([&] { return framed(&probe); }, kFrameWaitMilliseconds / kWindowManagerStartLooks);
      probe.hide();
    }
    QVERIFY2(managed, "the window manager frames no window");
  }
  void init() {
    wizard_ = std::make_unique<ArdwynWizard>(pageDialogs_, folder_.path().toStdString());
    wizard_->start();
    settle();
    page()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page(), kFrameWaitMilliseconds));
    QTRY_VERIFY_WITH_TIMEOUT(framed(page()), kFrameWaitMilliseconds);
  }
  void cleanup() {
    wizard_.reset();
    settle();
  }

  void everyDialogsFrameOpensBelowThePageHeader_data() {
    QTest::addColumn<int>("dialog");
    QTest::newRow("message box") << 0;
    QTest::newRow("file dialog") << 1;
    QTest::newRow("folder picker") << 2;
  }
  void everyDialogsFrameOpensBelowThePageHeader() {
    QFETCH(int, dialog);
    const auto* header = find<QLabel>("lblHeader");
    const int headerBottom = header->mapToGlobal(QPoint(0, header->height())).y();
    QRect frame, inside;
    whenShown<QDialog>(page(), [&](QDialog* shown) {
      // Once framed, and placed again by its frame where it was placed before the frame was known.
      QTRY_VERIFY_WITH_TIMEOUT(framed(shown), kFrameWaitMilliseconds);
      QTRY_VERIFY2_WITH_TIMEOUT(frameOf(shown).top() > headerBottom,
                                qPrintable(QString("the frame is at %1,%2 around %3,%4; the header ends at %5")
                                               .arg(frameOf(shown).left()).arg(frameOf(shown).top())
                                               .arg(insideOf(shown).left()).arg(insideOf(shown).top())
                                               .arg(headerBottom)),
                                kFrameWaitMilliseconds);
      frame = frameOf(shown);
      inside = insideOf(shown);
      shown->reject();
    });
    qt::QtDialogs dialogs;
    if (dialog == 0) dialogs.tell("Finish", "The configuration was written.");
    if (dialog == 1) dialogs.pickFile("RaidenFTPD Configuration File | raidenftpd.ini", folder_.path().toStdString());
    if (dialog == 2) dialogs.pickFolder("ISO Directory");
    QVERIFY2(frame.isValid(), "the dialog did not show");
    QVERIFY2(frame.top() < inside.top(), "the window manager drew no title bar");
    QVERIFY2(frame.top() > headerBottom,
             qPrintable(QString("the dialog's frame starts at %1, the header ends at %2").arg(frame.top()).arg(headerBottom)));
  }
};

#if defined(SITE_ADDRESS_SANITIZER)
// Qt's X platform connects to the session bus; D-Bus keeps a buffer of its own to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
  const bool lateFrames = argc > 1 && argv[1] == kLateFramesArgument;
  if (lateFrames) {
    // Not an argument of QtTest's.
    std::copy(argv + 2, argv + argc + 1, argv + 1);
    --argc;
  }
  testsite::TemporaryFolder folder("window_manager");
  testsite::TestXServer display(folder.root(), !lateFrames);
  if (!display.running()) {
    std::printf("SKIP: %s\n", display.whyNot().c_str());
    return 0;
  }
  std::optional<testsite::LateFrameWindowManager> lateManager;
  if (lateFrames && !lateManager.emplace(display.display(), kFrameLateness).running()) {
    std::printf("SKIP: %s\n", lateManager->whyNot().c_str());
    return 0;
  }
  ::setenv("DISPLAY", display.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  QApplication application(argc, argv);
  ArdwynWindowManagerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ardwyn_window_manager_test.moc"
