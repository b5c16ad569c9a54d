// Ardwyn served by Qt's VNC platform, as the administrator's path reaches it on a server without a
// desktop, worked by keyboard alone through a VNC viewer that keeps asking for the screen's updates.
#include "tests/support/background_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/sanitizer_allowance.h"
#include "tests/support/site_fixture.h"
#include "tests/support/vnc_viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsite::VncViewer;
namespace keysym = testsite::keysym;

// A loaded machine starts Qt slowly: the time its VNC server may take to answer, and how often the
// viewer knocks meanwhile.
constexpr std::chrono::seconds kVncStartLimit{60};
constexpr std::chrono::milliseconds kKnockInterval{200};
// What the viewer waits between steps for the wizard to show a page or a dialog, and what Ardwyn has
// to end after the last key.
constexpr std::chrono::milliseconds kStepPause{1500 * testsite::kSanitizerSlowdown};
constexpr std::chrono::seconds kEndLimit{20};
// The fault shows only now and then: the walk is tried this often, each time with a fresh wizard.
constexpr int kTries = 8;
// A folder as large as a busy site's: the file dialog reads it while the name is typed.
constexpr int kLargeFolderFiles = 30000;

// Starts Ardwyn (installed in `folder`) on the VNC platform at a free port and connects `viewer`.
// The process id, or -1 with the reason in `failure`.
int startServed(const std::string& ardwyn, const std::string& folder, const std::string& log, VncViewer& viewer,
                std::string& failure) {
  const int port = testsite::unusedLoopbackPort();
  // In a sanitized build: Qt's VNC platform leaves its screen buffers to the end; they are not ours.
  const std::string suppressions = folder + "/leaks.supp";
  std::ofstream(suppressions) << "leak:libqvnc.so\n";
  const int process = testsite::startLogged({"env", "QT_QPA_PLATFORM=vnc:size=1024x768:port=" + std::to_string(port),
                                             "LSAN_OPTIONS=suppressions=" + suppressions, ardwyn},
                                            folder, log);
  if (process <= 0) {
    failure = "Ardwyn could not be started";
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kVncStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!testsite::running(process)) {
      failure = "Ardwyn ended before its VNC server answered";
      return -1;
    }
    if (viewer.connect(port, kVncStartLimit / 4)) return process;
    std::this_thread::sleep_for(kKnockInterval);
  }
  testsite::stop(process);
  failure = "no VNC server answered: " + viewer.failure();
  return -1;
}

}  // namespace

// On the server files page a path in another, large folder is typed into the file dialog's name box
// and Enter pressed at once, while the name box's completion may still be opening. The wizard goes on
// (it does not crash) and its page has the keys again: Shift+Tab twice from the browse button reaches
// Cancel, Enter asks whether to quit, and Enter on Yes ends the wizard (exit 0).
TEST(ArdwynOverVnc, AFileTypedIntoTheFileDialogLeavesThePageWorkingByKeyboard) {
  testsite::TemporarySite site;
  const std::string ardwyn = site.installProgram("Ardwyn");
  site.makeFolder("server");
  for (int i = 0; i < kLargeFolderFiles; ++i) std::ofstream(site.path("server/release" + std::to_string(i) + ".nfo"));
  const std::string typed = site.path("server/raidenftpd.ini");

  for (int attempt = 1; attempt <= kTries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt));
    VncViewer viewer;
    std::string failure;
    const std::string log = site.path("ardwyn.log");
    const int process = startServed(ardwyn, site.path("bin"), log, viewer, failure);
    if (process < 0) {
      if (site.read("ardwyn.log").find("platform plugin \"vnc\"") != std::string::npos) {
        GTEST_SKIP() << "Qt's vnc platform plugin (package qt6-qpa-plugins) is not installed";
      }
      FAIL() << failure << ": " << site.read("ardwyn.log");
    }
    viewer.watch(kStepPause);
    // RaidenFTPD, Next; on the server files page the focus is on the first browse button.
    viewer.key(keysym::kSpace);
    viewer.watch(kStepPause);
    viewer.key(keysym::kReturn);
    viewer.watch(kStepPause);
    viewer.key(keysym::kSpace);
    viewer.watch(kStepPause);
    viewer.type(typed);
    viewer.key(keysym::kReturn);
    viewer.watch(kStepPause);
    // Back, Cancel; the question; Yes.
    viewer.key(keysym::kTab, true);
    viewer.key(keysym::kTab, true);
    viewer.watch(kStepPause / 3);
    viewer.key(keysym::kReturn);
    viewer.watch(kStepPause);
    viewer.key(keysym::kReturn);
    viewer.watch(kStepPause / 3);

    const auto status = testsite::waitForEnd(process, kEndLimit);
    if (!status) testsite::stop(process);
    ASSERT_TRUE(status) << "Ardwyn still runs: the keys after the pick did not reach Cancel and Yes. "
                        << site.read("ardwyn.log");
    ASSERT_FALSE(WIFSIGNALED(*status)) << "Ardwyn crashed (signal " << WTERMSIG(*status) << "). " << site.read("ardwyn.log");
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << ". " << site.read("ardwyn.log");
  }
}
