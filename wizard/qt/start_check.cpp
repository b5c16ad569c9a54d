#include "wizard/qt/start_check.h"

#include "platform/display_server.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace wizard::qt {
namespace {

// How the wizard reaches an administrator on a server: its window served to a VNC viewer.
constexpr const char* kVncCommand = "  QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn\n";
// The port Qt's VNC server listens on when QT_QPA_PLATFORM names none.
constexpr int kDefaultVncPort = 5900;

std::string variable(const char* name) {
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

// Whether Qt has its Wayland platform here: a plugin "libqwayland..." in the platforms folder of a
// plugin folder Qt looks in. Without it a compositor that answers is no use to Qt.
bool waylandPluginInstalled() {
  QStringList folders;
  for (const QString& pluginFolder : QCoreApplication::libraryPaths()) folders << pluginFolder + "/platforms";
  if (const QString named = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !named.isEmpty()) folders << named;
  for (const QString& folder : folders)
    if (!QDir(folder).entryList({"libqwayland*"}, QDir::Files).isEmpty()) return true;
  return false;
}

// Why the X display Qt would connect to cannot show the wizard; nothing when it can.
std::optional<std::string> xDisplayProblem(const std::string& display) {
  if (display.empty()) return "no desktop to show the wizard on (DISPLAY is not set)";
  // X names a display "[host]:number[.screen]"; a path (a local socket) is left to Qt.
  const auto parsed = platform::parseXDisplay(display);
  const auto taken = platform::xLibraryTakes(display);
  if (taken ? !*taken : (!parsed && !display.starts_with('/'))) return "DISPLAY=" + display + " names no X display";
  if (parsed && !platform::xDisplayAnswers(*parsed)) {
    return "no X server answers at DISPLAY=" + display + " (the desktop it named is gone, or it is not this machine's)";
  }
  if (!parsed) return std::nullopt;
  // The server answers; Qt would still abort where it refuses the connection or lacks the screen.
  const auto answer = platform::xLibraryConnect(display);
  if (!answer || answer->result == platform::XConnectAnswer::Accepted) return std::nullopt;
  if (answer->result == platform::XConnectAnswer::NoSuchScreen) {
    return "DISPLAY=" + display + " names screen " + std::to_string(answer->screen) +
           ", which the X server there does not have";
  }
  return "the X server at DISPLAY=" + display + " answers but refuses the connection";
}

// The platform and the X display Qt takes, read as Qt reads them: the last "-platform" argument
// (also "--platform") over QT_QPA_PLATFORM, the last "-display" over DISPLAY.
struct QtStartChoice {
  std::string platform;  // empty: none named
  std::string display;
};

QtStartChoice qtStartChoice(int argc, const char* const* argv) {
  QtStartChoice choice{variable("QT_QPA_PLATFORM"), variable("DISPLAY")};
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (argument == "-platform") {
      choice.platform = argv[++i];
    } else if (argument == "-display") {
      choice.display = argv[++i];
    } else if (argument == "-platformpluginpath" || argument == "-platformtheme") {
      ++i;  // the value is no argument of its own
    }
  }
  return choice;
}

}  // namespace

std::optional<int> checkPlatform(int argc, const char* const* argv) {
  const auto [qpa, display] = qtStartChoice(argc, argv);
  // Without a platform named, Qt tries Wayland first where WAYLAND_DISPLAY is set, then X: only a
  // compositor that answers, with Qt's Wayland platform installed, spares the X check.
  const std::string wayland = variable("WAYLAND_DISPLAY");
  const bool waylandAnswers = qpa.empty() && !wayland.empty() &&
                              platform::waylandDisplayAnswers(wayland, variable("XDG_RUNTIME_DIR")) &&
                              waylandPluginInstalled();
  // An X display that nobody serves (a DISPLAY left from an ended session): Qt would abort.
  if (qpa.starts_with("xcb") || (qpa.empty() && !waylandAnswers)) {
    if (const auto problem = xDisplayProblem(display)) return noDesktop(*problem);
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

}  // namespace wizard::qt
