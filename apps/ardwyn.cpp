// Ardwyn, the configuration wizard: takes no command line; the folder it is installed in is the
// script folder that it configures.
#include "platform/display_server.h"
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/qt_dialogs.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// How the wizard reaches an administrator on a server: its window served to a VNC viewer.
constexpr const char* kVncCommand = "  QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn\n";
// The port Qt's VNC server listens on when QT_QPA_PLATFORM names none.
constexpr int kDefaultVncPort = 5900;

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The port of "vnc:size=1024x768:port=5901" (options after the platform's name, each after a colon);
// nullopt when the option is given but holds no port number (Qt then decides).
std::optional<int> vncPort(std::string_view platform) {
  int port = kDefaultVncPort;
  for (std::size_t at = platform.find(':'); at != std::string_view::npos; at = platform.find(':', at + 1)) {
    std::string_view option = platform.substr(at + 1);
    option = option.substr(0, option.find(':'));
    if (!option.starts_with("port=")) continue;
    option.remove_prefix(5);
    if (option.empty() || option.size() > 5) return std::nullopt;
    port = 0;
    for (const char c : option) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

int noDesktop(const std::string& why) {
  std::fputs(("Ardwyn: " + why + ".\nOn a server, serve the wizard to a VNC viewer and reach it through an SSH tunnel\n"
              "(README.md, the administrator's path, step 2):\n").c_str(),
             stderr);
  std::fputs(kVncCommand, stderr);
  return 1;
}

// Says why the platform Qt would start cannot show the wizard, before Qt itself would abort or serve
// it where nobody can reach it; an exit code when Ardwyn must end.
std::optional<int> checkPlatform() {
  const std::string_view qpa = variable("QT_QPA_PLATFORM");
  const std::string_view display = variable("DISPLAY");
  // Without a platform named, Qt tries Wayland first where WAYLAND_DISPLAY is set, then X: only a
  // compositor that answers spares the X check.
  const std::string_view wayland = variable("WAYLAND_DISPLAY");
  const bool waylandAnswers =
      qpa.empty() && !wayland.empty() && platform::waylandDisplayAnswers(wayland, variable("XDG_RUNTIME_DIR"));
  // An X display that nobody serves (a DISPLAY left from an ended session): Qt would abort.
  if (qpa.starts_with("xcb") || (qpa.empty() && !waylandAnswers)) {
    if (display.empty()) return noDesktop("no desktop to show the wizard on (DISPLAY is not set)");
    // X names a display "[host]:number"; a path (a local socket) is left to Qt.
    if (display.find(':') == std::string_view::npos && !display.starts_with('/'))
      return noDesktop("DISPLAY=" + std::string(display) + " names no X display");
    if (const auto parsed = platform::parseXDisplay(display); parsed && !platform::xDisplayAnswers(*parsed)) {
      return noDesktop("no X server answers at DISPLAY=" + std::string(display) +
                       " (the desktop it named is gone, or it is not this machine's)");
    }
  }
  // A second wizard on a busy port: Qt's VNC server would only complain and go on serving nobody.
  if (qpa.starts_with("vnc")) {
    if (const auto port = vncPort(qpa); port && !platform::listenPortFree(*port)) {
      std::fprintf(stderr,
                   "Ardwyn: port %d is taken (another program listens on it, maybe another Ardwyn): the VNC\n"
                   "server cannot serve the wizard there. End that program, or give another port, e.g.:\n"
                   "  QT_QPA_PLATFORM=vnc:size=1024x768:port=%d ./Ardwyn\n",
                   *port, *port == 65535 ? *port - 1 : *port + 1);
      return 1;
    }
  }
  // The offscreen platform draws the window nowhere: the wizard waits for an answer nobody can give.
  if (qpa.starts_with("offscreen")) {
    std::fputs("Ardwyn: the offscreen platform shows the wizard nowhere and nobody can answer it; Ardwyn now\n"
               "waits until it is stopped (Ctrl-C). To reach it from a VNC viewer instead:\n",
               stderr);
    std::fputs(kVncCommand, stderr);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exitCode = checkPlatform()) return *exitCode;
  QApplication application(argc, argv);
  // A page switch closes one window before the next opens; the wizard ends only when it says so.
  QApplication::setQuitOnLastWindowClosed(false);
  wizard::qt::QtDialogs dialogs;
  wizard::qt::ArdwynWizard ardwyn(dialogs, QCoreApplication::applicationDirPath().toStdString());
  ardwyn.session().setEndHandler([] { QCoreApplication::quit(); });
  ardwyn.start();
  return QApplication::exec();
}
