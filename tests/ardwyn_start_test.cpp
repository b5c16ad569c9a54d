// Ardwyn's start: on every X server it can use it gets its window, and every start that cannot work
// ends with Ardwyn's own line saying why and how to start it instead (exit 1), never with Qt's abort
// or a crash. The X servers are the test's own Xvfb; the screen is read from Xvfb's file, so the test
// is never a client of the server it watches.
#include "platform/display_server.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

const std::string kArdwyn = std::string(BUILD_BIN_DIR) + "/Ardwyn";

// How many starts on plain X servers, how long a start may take to show its window (a loaded
// machine starts Qt slowly), and how often the screen is looked at meanwhile.
constexpr int kStarts = 20;
constexpr std::chrono::seconds kWindowLimit{60};
constexpr std::chrono::milliseconds kLookInterval{100};
// How long a refused start may take to end, and how long a reset it caused may take to show.
constexpr std::chrono::seconds kRefusalLimit{30};
constexpr std::chrono::seconds kResetLook{2};
// The busy loops beside the starts (a loaded machine stretches the moments between the start-up
// check and Qt's own connection), and how long they spin at most.
constexpr int kBusyLoops = 4;
constexpr std::chrono::minutes kBusyLimit{5};

// Threads that keep processors busy until the object goes or their time limit is up.
class BusyLoops {
 public:
  BusyLoops(int count, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, deadline] {
        std::uint64_t spin = 0;
        while (!stop_ && std::chrono::steady_clock::now() < deadline) spin = spin * 31 + 7;
        sink_ += spin;
      });
    }
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

std::string replaced(std::string text, const std::string& display) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{display}", display},
                                    {"{number}", display.substr(1)}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

std::vector<std::string> ardwynStart(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                                     const std::string& display) {
  std::vector<std::string> argv{"env"};
  for (const auto& setting : environment) argv.push_back(replaced(setting, display));
  argv.push_back(kArdwyn);
  for (const auto& argument : arguments) argv.push_back(replaced(argument, display));
  return argv;
}

std::string statusText(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "exit " + std::to_string(WEXITSTATUS(*status));
}

// Starts Ardwyn on a fresh X server of its own (made with `options`) and says why its window did not
// show; nothing when it showed. Ardwyn is stopped then.
std::optional<std::string> windowProblem(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                                         testsite::XServerOptions options) {
  options.screenInFile = true;
  testsite::TemporaryFolder folder("ardwyn_start");
  testsite::TestXServer server(folder.root(), options);
  if (!server.running()) return "SKIP: " + server.whyNot();
  const int ardwyn = testsite::startLogged(ardwynStart(environment, arguments, server.display()), folder.root(),
                                           folder.path("ardwyn.log"));
  if (ardwyn <= 0) return "Ardwyn cannot be started";
  const auto deadline = std::chrono::steady_clock::now() + kWindowLimit;
  std::optional<int> ended;
  bool drawn = false;
  while (!(drawn = server.somethingDrawn()) && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = testsite::waitForEnd(ardwyn, kLookInterval);
  }
  if (!ended) testsite::stop(ardwyn);
  if (drawn) return std::nullopt;
  return "no window (" + statusText(ended) + "): " + folder.read("ardwyn.log");
}

// An X server started plainly (without -noreset) resets when its last client leaves and refuses a
// connection that arrives during the reset. Ardwyn's start-up check connects before Qt does: it must
// not leave under Qt's connection. Each start is the first client of a fresh plain server, with
// processors kept busy beside it.
TEST(ArdwynStart, EveryStartOnAPlainXServerGetsItsWindow) {
  const BusyLoops load(kBusyLoops, kBusyLimit);
  std::string failures;
  int failed = 0;
  for (int start = 1; start <= kStarts; ++start) {
    const auto problem = windowProblem({"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY={display}"}, {},
                                       {.resetWhenLastClientLeaves = true});
    if (problem && problem->starts_with("SKIP: ")) GTEST_SKIP() << *problem;
    if (problem) {
      ++failed;
      failures += "start " + std::to_string(start) + ": " + *problem + "\n";
    }
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kStarts << " starts got no window:\n" << failures;
}

// A start-up check must not change what it checks: a start refused for what DISPLAY names alone (a
// screen no server has) leaves a plain X server without clients unreset (a connection that comes and
// goes would reset it).
TEST(ArdwynStart, ARefusedStartLeavesAPlainXServerUnreset) {
  testsite::TemporaryFolder folder("ardwyn_unreset");
  testsite::TestXServer server(folder.root(), {.resetWhenLastClientLeaves = true});
  if (!server.running()) GTEST_SKIP() << server.whyNot();
  const int ardwyn = testsite::startLogged(
      ardwynStart({"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY={display}.-1"}, {}, server.display()),
      folder.root(), folder.path("refused.log"));
  ASSERT_GT(ardwyn, 0);
  const auto status = testsite::waitForEnd(ardwyn, kRefusalLimit);
  if (!status) testsite::stop(ardwyn);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << statusText(status) << ": " << folder.read("refused.log");
  auto resetWithin = [&](std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!server.hasReset() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kLookInterval);
    return server.hasReset();
  };
  EXPECT_FALSE(resetWithin(kResetLook));
  // The look sees a reset: a client that comes and goes makes one.
  ASSERT_TRUE(platform::xLibraryConnect(server.display()));
  EXPECT_TRUE(resetWithin(kRefusalLimit));
}

// The forms a start can take, read as the X library and Qt read them: those that cannot work end with
// Ardwyn's own line and exit 1; those that can show the window.
TEST(ArdwynStart, EveryStartFormThatCannotWorkEndsWithArdwynsOwnLine) {
  testsite::TemporaryFolder folder("ardwyn_forms");
  testsite::TestXServer xServer(folder.root());
  if (!xServer.running()) GTEST_SKIP() << xServer.whyNot();
  bool qtHasWayland = false;
  std::error_code error;
  for (const auto& plugin : std::filesystem::directory_iterator(QT_PLATFORM_PLUGINS, error))
    qtHasWayland = qtHasWayland || plugin.path().filename().string().starts_with("libqwayland");
  const bool framebuffer = std::filesystem::exists("/dev/fb0") || std::filesystem::exists("/dev/graphics/fb0");
  const bool graphicsCard = !platform::graphicsCards().empty();
  const std::vector<std::string> noX = {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY"};
  const std::string gone = " (the desktop it named is gone, or it is not this machine's).";
  const std::string otherPorts = "names no port for Qt's VNC server (a whole number from 1 to 65535).";
  const testsite::SilentXServer silent;
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::string message;  // why, in Ardwyn's line
    std::vector<std::string> arguments = {};
    std::string skipped = {};  // why this machine cannot try the case
  } cases[] = {
      // A screen the library lets pass and Qt's X platform indexes with.
      {"DISPLAY names screen -1", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY={display}.-1"},
       "DISPLAY={display}.-1 names screen -1, which the X server there does not have."},
      {"-display names screen -1", {"-u", "WAYLAND_DISPLAY", "-u", "DISPLAY", "QT_QPA_PLATFORM=xcb"},
       "DISPLAY={display}.-1 names screen -1, which the X server there does not have.", {"-display", "{display}.-1"}},
      // Names the X library reads (a sign, a blank, a number beyond the TCP ports) where no server is.
      {"DISPLAY :-1", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:-1"}, "no X server answers at DISPLAY=:-1" + gone},
      {"DISPLAY :+59123", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:+59123"},
       "no X server answers at DISPLAY=:+59123" + gone},
      {"DISPLAY ': 59123'", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=: 59123"},
       "no X server answers at DISPLAY=: 59123" + gone},
      {"DISPLAY :99999", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:99999"},
       "no X server answers at DISPLAY=:99999" + gone},
      // A server that takes the connection and never answers, as a stopped one: Qt would wait for ever.
      {"X server that does not answer", {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + silent.display()},
       "the X server at DISPLAY=" + silent.display() + " takes the connection but does not answer (it may be stopped).", {},
       silent.display().empty() ? "no X display number is free for a silent server" : ""},
      // Platforms as Qt reads them: in any case, ";" lists tried in order, only what is installed.
      {"platform nonesuch", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=nonesuch"}, "Qt has no platform \"nonesuch\" here (its platforms: "},
      {"-platform nonesuch", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"}, "Qt has no platform \"nonesuch\" here (its platforms: ",
       {"-platform", "nonesuch"}},
      {"platform wayland without its plugin", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=wayland"},
       "Qt has no platform \"wayland\" here (its platforms: ", {}, qtHasWayland ? "Qt's Wayland platform is installed here" : ""},
      {"platforms wayland;xcb, stale DISPLAY", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:59123"},
       "no X server answers at DISPLAY=:59123" + gone},
      {"platform XCB in capitals, stale DISPLAY", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=XCB", "DISPLAY=:59123"},
       "no X server answers at DISPLAY=:59123" + gone},
      {"platform linuxfb without a framebuffer", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=linuxfb"},
       "Qt's linuxfb platform has no framebuffer it may draw on (/dev/fb0).", {},
       framebuffer ? "this machine has a framebuffer" : ""},
      {"platform linuxfb on a device that is no framebuffer", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=linuxfb:fb=/dev/null"},
       "Qt's linuxfb platform has no framebuffer it may draw on (/dev/null)."},
      {"platform eglfs without a graphics card", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=eglfs"},
       "Qt's eglfs platform has no graphics card it may draw on (/dev/dri/card*).", {},
       graphicsCard ? "this machine has a graphics card" : ""},
      {"platform minimalegl", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=minimalegl"},
       "Qt's platform \"minimalegl\" cannot show the wizard's windows."},
      {"platform vkkhrdisplay", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=vkkhrdisplay"},
       "Qt's platform \"vkkhrdisplay\" cannot show the wizard's windows."},
      // Qt goes on past a platform only where its plugin is missing or its display server does not
      // connect; any other it starts, and aborts, crashes or serves nobody where it cannot work.
      {"platforms minimalegl;xcb", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=minimalegl;xcb", "DISPLAY={display}"},
       "Qt's platform \"minimalegl\" cannot show the wizard's windows."},
      {"platforms xcb;offscreen, screen -1", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb;offscreen", "DISPLAY={display}.-1"},
       "DISPLAY={display}.-1 names screen -1, which the X server there does not have."},
      {"platforms vnc with no port;xcb", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=vnc:port=abc;xcb", "DISPLAY={display}"},
       "\"port=abc\" " + otherPorts},
      {"platform list without a platform", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=;"}, "QT_QPA_PLATFORM=\";\" names no platform of Qt."},
      {"-platform empty", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY={display}"}, "-platform \"\" names no platform of Qt.",
       {"-platform", ""}},
      // Ports Qt's VNC server would replace without a word, or by another.
      {"VNC port=abc", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=vnc:size=1024x768:port=abc"}, "\"port=abc\" " + otherPorts},
      {"VNC port=70000", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=vnc:port=70000"}, "\"port=70000\" " + otherPorts},
      {"VNC port=0", {"-u", "WAYLAND_DISPLAY"}, "\"port=0\" " + otherPorts, {"-platform", "vnc:port=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.skipped.empty()) {
      std::cout << "case left out: " << c.name << ": " << c.skipped << "\n";
      continue;
    }
    const int ardwyn = testsite::startLogged(ardwynStart(c.environment, c.arguments, xServer.display()), folder.root(),
                                             folder.path("refused.log"));
    ASSERT_GT(ardwyn, 0);
    const auto status = testsite::waitForEnd(ardwyn, kRefusalLimit);
    if (!status) testsite::stop(ardwyn);
    const std::string output = folder.read("refused.log");
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << statusText(status) << ": " << output;
    EXPECT_TRUE(output.starts_with("Ardwyn: ")) << output;  // no line of Qt's before
    EXPECT_NE(output.find(replaced(c.message, xServer.display())), std::string::npos) << output;
    EXPECT_NE(output.find("\n  QT_QPA_PLATFORM=vnc:size=1024x768:port=5900 ./Ardwyn\n"), std::string::npos) << output;
  }

  // Forms that can work show the window.
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> arguments = {};
  } working[] = {
      {"platform XCB in capitals", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=XCB", "DISPLAY={display}"}},
      {"platforms wayland;xcb", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=wayland;xcb", "DISPLAY={display}"}},
      {"DISPLAY with a sign", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=:+{number}"}},
      {"DISPLAY with a blank and screen 0", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=: {number}.0"}},
      {"-display over a stale DISPLAY", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", "DISPLAY=:59123"}, {"-display", "{display}"}},
      {"-display empty, DISPLAY read", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", "DISPLAY={display}"}, {"-display", ""}},
  };
  for (const auto& c : working) {
    SCOPED_TRACE(c.name);
    const auto problem = windowProblem(c.environment, c.arguments, {});
    EXPECT_FALSE(problem) << *problem;
  }

  // A VNC port written with a leading zero is still that port.
  const int port = testsite::unusedLoopbackPort();
  const int served = testsite::startLogged(
      ardwynStart({"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=vnc:port=0" + std::to_string(port)}, {}, xServer.display()),
      folder.root(), folder.path("vnc.log"));
  ASSERT_GT(served, 0);
  const std::string listening = "QVncServer created on port " + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + kWindowLimit;
  std::optional<int> ended;
  while (folder.read("vnc.log").find(listening) == std::string::npos && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = testsite::waitForEnd(served, kLookInterval);
  }
  if (!ended) testsite::stop(served);
  EXPECT_NE(folder.read("vnc.log").find(listening), std::string::npos) << statusText(ended) << ": " << folder.read("vnc.log");
}

}  // namespace
