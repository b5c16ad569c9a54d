// Ardwyn, the configuration wizard: takes no command line; the folder it is installed in is the
// script folder that it configures.
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/qt_dialogs.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// How the wizard reaches an administrator on a server: its window served to a VNC viewer.
constexpr const char* kVncCommand = "  QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn\n";

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
  // A server has no desktop: without one Qt only aborts, so say how to reach the wizard instead.
  if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    std::fputs("Ardwyn: no desktop to show the wizard on (DISPLAY is not set). On a server, serve it to a VNC\n"
               "viewer and reach it through an SSH tunnel (README.md, the administrator's path, step 2):\n",
               stderr);
    std::fputs(kVncCommand, stderr);
    return 1;
  }
  // The offscreen platform draws the window nowhere: the wizard would wait for an answer nobody can give.
  if (std::string_view platform = isSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
      platform.starts_with("offscreen")) {
    std::fputs("Ardwyn: the offscreen platform shows the wizard nowhere and nobody can answer it; to reach it\n"
               "from a VNC viewer instead:\n",
               stderr);
    std::fputs(kVncCommand, stderr);
  }
  QApplication application(argc, argv);
  // A page switch closes one window before the next opens; the wizard ends only when it says so.
  QApplication::setQuitOnLastWindowClosed(false);
  wizard::qt::QtDialogs dialogs;
  wizard::qt::ArdwynWizard ardwyn(dialogs, QCoreApplication::applicationDirPath().toStdString());
  ardwyn.session().setEndHandler([] { QCoreApplication::quit(); });
  ardwyn.start();
  return QApplication::exec();
}
