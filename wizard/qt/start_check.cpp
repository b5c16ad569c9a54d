#include "wizard/qt/start_check.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace wizard::qt {
namespace {

// How the wizard reaches an administrator on a server: its window served to a VNC viewer.
constexpr const char* kVncCommand = "  QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn\n";
// The port Qt's VNC server listens on when QT_QPA_PLATFORM names none.
constexpr int kDefaultVncPort = 5900;
// The Wayland display the Wayland client library connects to when WAYLAND_DISPLAY names none.
constexpr const char* kDefaultWaylandDisplay = "wayland-0";
// Where Qt's linuxfb platform looks for a framebuffer when its "fb=" option names none, in order.
constexpr const char* kFramebuffers[] = {"/dev/fb0", "/dev/graphics/fb0"};
// The interface Qt's platform plugins declare.
constexpr const char* kPlatformPluginInterface = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Qt's splitting of a platform text: parts between `separator`, the empty ones skipped.
std::vector<std::string> nonEmptyParts(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

int noDesktop(const std::string& why) {
  std::fputs(("Ardwyn: " + why + ".\nOn a server, serve the wizard to a VNC viewer and reach it through an SSH tunnel\n"
              "(README.md, the administrator's path, step 2):\n").c_str(),
             stderr);
  std::fputs(kVncCommand, stderr);
  return 1;
}

// The platform and the X display Qt takes, read as Qt reads them: the last "-platform" argument
// (also "--platform") over QT_QPA_PLATFORM, the last "-display" over DISPLAY, the last
// "-platformpluginpath" over QT_QPA_PLATFORM_PLUGIN_PATH.
struct QtStartChoice {
  std::string platform;
  bool platformNamed = false;  // "-platform ''" names one that is none
  std::string platformSource = "QT_QPA_PLATFORM=";  // as it is written before the value
  std::string display;
  std::string pluginPath;
};

QtStartChoice qtStartChoice(int argc, const char* const* argv) {
  QtStartChoice choice{variable("QT_QPA_PLATFORM"), false, "QT_QPA_PLATFORM=", variable("DISPLAY"),
                       variable("QT_QPA_PLATFORM_PLUGIN_PATH")};
  choice.platformNamed = !choice.platform.empty();
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (argument == "-platform") {
      choice.platform = argv[++i];
      choice.platformNamed = true;
      choice.platformSource = "-platform ";
    } else if (argument == "-display") {
      // An empty name is none: the X library then reads DISPLAY.
      choice.display = *argv[++i] != '\0' ? argv[i] : variable("DISPLAY");
    } else if (argument == "-platformpluginpath") {
      choice.pluginPath = argv[++i];
    } else if (argument == "-platformtheme") {
      ++i;  // the value is no argument of its own
    }
  }
  return choice;
}

// The platforms Qt can start here: the keys its platform plugins declare, read from the plugins'
// files without loading them, in the folders Qt looks in (the one named for plugins, then
// "platforms" in each of its plugin folders). Sorted, each once.
std::vector<std::string> installedPlatforms(const std::string& pluginPath) {
  QStringList folders;
  if (!pluginPath.empty()) folders << QString::fromStdString(pluginPath);
  for (const QString& pluginFolder : QCoreApplication::libraryPaths()) folders << pluginFolder + "/platforms";
  std::vector<std::string> keys;
  for (const QString& folder : folders) {
    const QDir plugins(folder);
    for (const QString& file : plugins.entryList(QDir::Files)) {
      const QJsonObject metaData = QPluginLoader(plugins.filePath(file)).metaData();
      if (!metaData.value("IID").toString().startsWith(kPlatformPluginInterface)) continue;
      for (const auto& key : metaData.value("MetaData").toObject().value("Keys").toArray()) {
        keys.push_back(platform::lowerCase(key.toString().toStdString()));
      }
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::string screenProblem(const std::string& display, int screen) {
  return "DISPLAY=" + display + " names screen " + std::to_string(screen) + ", which the X server there does not have";
}

// Why the X display Qt would connect to cannot show the wizard; nothing when it can, and then the
// check's connection to it is in `held`. `qtStaysOnIt`: Qt's X platform would not give up on it, but
// crash (a screen the library lets pass) or wait for ever (a server that does not answer).
std::optional<std::string> xDisplayProblem(const std::string& display, platform::DisplayConnection& held, bool& qtStaysOnIt) {
  if (display.empty()) return "no desktop to show the wizard on (DISPLAY is not set)";
  const std::string gone = "no X server answers at DISPLAY=" + display +
                           " (the desktop it named is gone, or it is not this machine's)";
  // The name as the X library reads it; the library itself has the last word where it loads.
  const auto parsed = platform::parseXDisplay(display);
  const auto taken = platform::xLibraryTakes(display);
  if (!(taken ? *taken : parsed.has_value())) return "DISPLAY=" + display + " names no X display";
  // A negative screen is none of any server's: told from the name, without a connection, whose
  // leaving would reset a plain server that has no other client.
  if (parsed && parsed->screen < 0) {
    qtStaysOnIt = true;
    return screenProblem(display, parsed->screen);
  }
  // A knock first, bounded in time: the library would wait for a host that never answers. It stays
  // open until the library's connection is made, so that the server never sees its last client leave.
  platform::DisplayConnection knock;
  if (parsed && !(knock = platform::xDisplayAnswers(*parsed))) return gone;
  auto answer = platform::xLibraryConnect(display);
  if (!answer) return "Qt's X platform cannot load its X client library (libxcb.so.1)";
  if (answer->result == platform::XConnectAnswer::Accepted) {
    held = std::move(answer->connection);
    return std::nullopt;
  }
  // The server answers; Qt would still abort where it refuses the connection, and crash where the
  // screen is none of the server's.
  if (answer->result == platform::XConnectAnswer::NoSuchScreen) {
    qtStaysOnIt = answer->screen < 0;
    return screenProblem(display, answer->screen);
  }
  if (answer->result == platform::XConnectAnswer::Silent) {
    qtStaysOnIt = true;
    return "the X server at DISPLAY=" + display + " takes the connection but does not answer (it may be stopped)";
  }
  if (!knock) return gone;
  return "the X server at DISPLAY=" + display + " answers but refuses the connection";
}

// The port Qt's VNC server would listen on, from the platform's options ("size=1024x768",
// "port=5901"): Qt takes the digits after "port=" in the last option that has them and otherwise
// listens on 5900 without a word, and cuts the number to 16 bits. Every "port=" given must be a
// port: `problem` says which is not.
int vncPort(const std::vector<std::string>& options, std::string& problem) {
  int port = kDefaultVncPort;
  for (const std::string& option : options) {
    if (option.find("port=") == std::string::npos) continue;
    const std::string_view digits = std::string_view(option).substr(std::min(option.size(), std::size_t{5}));
    int value = 0;
    bool whole = option.starts_with("port=") && !digits.empty();
    for (const char c : digits) {
      whole = whole && c >= '0' && c <= '9' && value <= 65535;
      if (whole) value = value * 10 + (c - '0');
    }
    if (!whole || value < 1 || value > 65535) {
      problem = "\"" + option + "\" names no port for Qt's VNC server (a whole number from 1 to 65535)";
      return 0;
    }
    port = value;
  }
  return port;
}

// One platform of Qt's list ("vnc:size=1024x768:port=5901"): its name as Qt matches it (in lower
// case) and its options.
struct QtPlatform {
  std::string name;
  std::vector<std::string> options;
};

// Qt's reading of a platform text: ";" between platforms tried in order, ":" before each option,
// empty parts skipped.
std::vector<QtPlatform> qtPlatforms(std::string_view text) {
  std::vector<QtPlatform> platforms;
  for (const std::string& entry : nonEmptyParts(text, ';')) {
    auto parts = nonEmptyParts(entry, ':');
    if (parts.empty()) continue;
    platforms.push_back({platform::lowerCase(parts.front()), std::vector<std::string>(parts.begin() + 1, parts.end())});
  }
  return platforms;
}

// What one platform would do with the wizard here.
struct Trial {
  std::string problem;             // empty: Qt can show the wizard on it
  std::string ownMessage;          // the whole message for this problem, when it has one of its own
  std::string warning;             // said on stderr when Qt starts on it
  platform::DisplayConnection held;
  // Qt goes on to the next platform of its list only where this one's plugin is missing or cannot
  // connect to its display server; any other platform it starts, and aborts on where it cannot work.
  bool qtTriesNext = false;
};

// How a platform shows a window, and so what the check looks at.
enum class Shows { OnXServer, OnWayland, OverVnc, Nowhere, OnFramebuffer, OnGraphicsCard, NoWizardWindows };

constexpr struct {
  std::string_view name;
  Shows shows;
} kKnownPlatforms[] = {
    {"xcb", Shows::OnXServer},
    {"vnc", Shows::OverVnc},
    {"offscreen", Shows::Nowhere},
    {"minimal", Shows::Nowhere},
    {"linuxfb", Shows::OnFramebuffer},
    {"eglfs", Shows::OnGraphicsCard},
    {"minimalegl", Shows::NoWizardWindows},   // one OpenGL surface, no widget windows
    {"vkkhrdisplay", Shows::NoWizardWindows},  // Vulkan surfaces only
};

std::optional<Shows> howShown(const std::string& name) {
  if (name.starts_with("wayland")) return Shows::OnWayland;  // wayland, wayland-egl, ...
  for (const auto& known : kKnownPlatforms)
    if (known.name == name) return known.shows;
  return std::nullopt;  // a platform of someone else's: Qt may try it
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

Trial tryPlatform(const QtPlatform& platform, const QtStartChoice& choice, const std::vector<std::string>& installed) {
  Trial trial;
  if (!std::binary_search(installed.begin(), installed.end(), platform.name)) {
    trial.problem = "Qt has no platform \"" + platform.name + "\" here (its platforms: " + joined(installed) + ")";
    trial.qtTriesNext = true;
    return trial;
  }
  const auto shows = howShown(platform.name);
  if (!shows) return trial;
  switch (*shows) {
    case Shows::OnXServer: {
      bool qtStaysOnIt = false;
      if (auto problem = xDisplayProblem(choice.display, trial.held, qtStaysOnIt)) trial.problem = *problem;
      trial.qtTriesNext = !qtStaysOnIt;
      break;
    }
    case Shows::OnWayland: {
      const std::string wayland = variable("WAYLAND_DISPLAY").empty() ? kDefaultWaylandDisplay : variable("WAYLAND_DISPLAY");
      if (!platform::waylandDisplayAnswers(wayland, variable("XDG_RUNTIME_DIR"))) {
        trial.problem = "no Wayland compositor answers at WAYLAND_DISPLAY=" + wayland;
      }
      trial.qtTriesNext = true;
      break;
    }
    case Shows::OverVnc: {
      const int port = vncPort(platform.options, trial.problem);
      // A second wizard on a busy port: Qt's VNC server would only complain and go on serving nobody.
      if (trial.problem.empty() && !platform::listenPortFree(port)) {
        trial.problem = "port " + std::to_string(port) + " is taken (another program listens on it, maybe another Ardwyn)";
        trial.ownMessage = "Ardwyn: " + trial.problem +
                           ": the VNC\nserver cannot serve the wizard there. End that program, or give another port, e.g.:\n"
                           "  QT_QPA_PLATFORM=vnc:size=1024x768:port=" + std::to_string(port == 65535 ? port - 1 : port + 1) +
                           " ./Ardwyn\n";
      }
      break;
    }
    case Shows::Nowhere:
      // Drawn nowhere: the wizard waits for an answer nobody can give.
      trial.warning = "Ardwyn: the " + platform.name +
                      " platform shows the wizard nowhere and nobody can answer it; Ardwyn now\n"
                      "waits until it is stopped (Ctrl-C). To reach it from a VNC viewer instead:\n" +
                      kVncCommand;
      break;
    case Shows::OnFramebuffer: {
      std::string device;
      for (const auto& option : platform.options)
        if (option.starts_with("fb=")) device = option.substr(3);  // Qt takes the last
      for (const char* framebuffer : kFramebuffers)
        if (device.empty() && platform::fs::exists(framebuffer)) device = framebuffer;
      if (device.empty() || !platform::deviceOpensForDrawing(device, platform::DrawingDevice::Framebuffer)) {
        trial.problem = "Qt's linuxfb platform has no framebuffer it may draw on (" +
                        (device.empty() ? std::string(kFramebuffers[0]) : device) + ")";
      }
      break;
    }
    case Shows::OnGraphicsCard: {
      // Qt's eglfs draws through the graphics card (its kms integration) unless another is named.
      const std::string integration = variable("QT_QPA_EGLFS_INTEGRATION");
      if (!integration.empty() && !integration.starts_with("eglfs_kms")) break;
      const auto cards = platform::graphicsCards();
      if (std::none_of(cards.begin(), cards.end(), [](const std::string& card) {
            return platform::deviceOpensForDrawing(card, platform::DrawingDevice::GraphicsCard);
          })) {
        trial.problem = "Qt's eglfs platform has no graphics card it may draw on (/dev/dri/card*)";
      }
      break;
    }
    case Shows::NoWizardWindows:
      trial.problem = "Qt's platform \"" + platform.name + "\" cannot show the wizard's windows";
      break;
  }
  return trial;
}

}  // namespace

StartCheck checkPlatform(int argc, const char* const* argv) {
  const QtStartChoice choice = qtStartChoice(argc, argv);
  std::vector<QtPlatform> platforms = qtPlatforms(choice.platform);
  const bool named = choice.platformNamed;
  if (named && platforms.empty()) {
    return {noDesktop(choice.platformSource + "\"" + choice.platform + "\" names no platform of Qt"), {}};
  }
  // Without a platform named, Qt tries Wayland first where WAYLAND_DISPLAY is set, then X: a Wayland
  // that cannot serve is passed over without a word, as Qt passes it over.
  if (!named) {
    if (!variable("WAYLAND_DISPLAY").empty()) platforms.push_back({"wayland", {}});
    platforms.push_back({"xcb", {}});
  }
  const auto installed = installedPlatforms(choice.pluginPath);
  std::vector<Trial> failed;
  for (const QtPlatform& platform : platforms) {
    Trial trial = tryPlatform(platform, choice, installed);
    if (trial.problem.empty()) {
      if (!trial.warning.empty()) std::fputs(trial.warning.c_str(), stderr);
      return {std::nullopt, std::move(trial.held)};
    }
    const bool qtTriesNext = trial.qtTriesNext;
    if (named || platform.name != "wayland") failed.push_back(std::move(trial));
    if (!qtTriesNext) break;
  }
  if (failed.size() == 1 && !failed.front().ownMessage.empty()) {
    std::fputs(failed.front().ownMessage.c_str(), stderr);
    return {1, {}};
  }
  std::string why;
  for (const auto& trial : failed) why += (why.empty() ? "" : "; ") + trial.problem;
  return {noDesktop(why), {}};
}

}  // namespace wizard::qt
