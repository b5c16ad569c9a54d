/*
 * Starts Xvfb with -displayfd so that it picks a free display and writes the number to its log,
 * then polls that log until the number appears. It can also start openbox on that display. Once
 * the display is up, it records the server's cminflt count from /proc; hasReset compares later
 * readings against that count. somethingDrawn reads the framebuffer file Xvfb keeps under -fbdir.
 * SilentXServer instead binds a listening abstract Unix socket under an X display name and never
 * accepts.
 */
#include "tests/support/x_server.h"

#include "tests/support/background_process.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsite {
namespace {

constexpr std::chrono::milliseconds kLookInterval{100};

// The first line of the log that is a display number alone ("-displayfd 1" writes it to stdout,
// beside the server's own messages).
std::string displayNumber(const std::string& log) {
  // Digits only, one to five of them: "42" matches, while "123456" and any message line do not.
  // Returns empty when the file is missing or has no such line.
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.size() <= 5 && line.find_first_not_of("0123456789") == std::string::npos) return line;
  }
  return {};
}

}  // namespace

TestXServer::TestXServer(const std::string& folder, bool withWindowManager)
    : TestXServer(folder, XServerOptions{.windowManager = withWindowManager}) {}

TestXServer::TestXServer(const std::string& folder, const XServerOptions& options) {
  const std::string log = folder + "/xvfb.log";
  std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  // Without -noreset, Xvfb resets when its last client leaves, which hasReset detects.
  if (!options.resetWhenLastClientLeaves) argv.push_back("-noreset");
  if (options.screenInFile) {
    // -fbdir keeps screen 0 in the file Xvfb_screen0 inside folder, and -br makes the root black,
    // so any non-zero pixel was drawn by a client.
    argv.insert(argv.end(), {"-br", "-fbdir", folder});
    screenFile_ = folder + "/Xvfb_screen0";
  }
  server_ = startLogged(argv, folder, log);
  // startLogged gives a process id, so zero or less means nothing was started.
  if (server_ <= 0) {
    whyNot_ = "Xvfb cannot be started (package xvfb)";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kXServerStartLimit;
  std::string number;
  // Stops when the number appears, when Xvfb exits, or after kXServerStartLimit; the whole log is
  // reread on each pass.
  while ((number = displayNumber(log)).empty() && testsite::running(server_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLookInterval);
  }
  if (number.empty()) {
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    whyNot_ = "Xvfb did not start a display (package xvfb): " + text.str();
    return;
  }
  display_ = ":" + number;
  // Taken once the display is up, as the baseline that hasReset compares with.
  firstChildFaults_ = childFaults();
  if (!options.windowManager) return;
  // env sets DISPLAY for openbox alone, not for this process.
  windowManager_ = startLogged({"env", "DISPLAY=" + display_, "openbox"}, folder, folder + "/wm.log");
  // One short wait lets an openbox that fails at once exit before it is checked.
  std::this_thread::sleep_for(kLookInterval);
  if (windowManager_ <= 0 || !testsite::running(windowManager_)) {
    std::ostringstream text;
    text << std::ifstream(folder + "/wm.log").rdbuf();
    whyNot_ = "the window manager openbox cannot be started (package openbox): " + text.str();
  }
}

bool TestXServer::somethingDrawn() const {
  // Xvfb keeps the screen as an XWD image: a header of big-endian 32-bit fields, its length the first
  // and the number of colour entries (12 bytes each) the 20th, then the pixels.
  std::ifstream file(screenFile_, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto field = [&](std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t at = index * 4; at < index * 4 + 4 && at < image.size(); ++at) {
      value = value << 8 | static_cast<unsigned char>(image[at]);
    }
    return std::size_t{value};
  };
  constexpr std::size_t kColourEntrySize = 12;
  // Pixel data starts after the header and the colour table: a 100-byte header with 256 colours
  // puts it at 100 + 3072 = 3172.
  const std::size_t pixels = field(0) + field(19) * kColourEntrySize;
  // False when the file is missing, shorter than that offset, or all zero bytes after it.
  return pixels < image.size() && image.find_first_not_of('\0', pixels) != std::string::npos;
}

long TestXServer::childFaults() const {
  // /proc/<pid>/stat: after the name in brackets, the state is field 3 and cminflt field 10.
  std::ifstream file("/proc/" + std::to_string(server_) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields are counted after the last ")", since the name may hold spaces or brackets. With no
  // ")", rfind gives npos, npos + 1 wraps to 0, and the whole text is used.
  std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
  std::string field;
  // Eight reads leave field 10 in `field`; an unreadable file leaves it empty, and atol gives 0.
  for (int index = 3; index <= 10; ++index) fields >> field;
  return std::atol(field.c_str());
}

bool TestXServer::hasReset() const { return childFaults() > firstChildFaults_; }

SilentXServer::SilentXServer() {
  // SOCK_CLOEXEC keeps the socket out of processes the test starts.
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  // A number no X server of this machine uses: its abstract name is free.
  constexpr int kFirstNumber = 58000, kNumbersTried = 100;
  for (int number = kFirstNumber; number < kFirstNumber + kNumbersTried; ++number) {
    // The leading NUL byte makes the name abstract, so no file is created. The length passed to
    // bind counts exactly the name's bytes, as abstract names have no terminator.
    const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    // A number whose name is taken fails bind and the next is tried; when all 100 fail, display_
    // stays empty. Nothing ever accepts, so clients wait in the backlog.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(socket_, SOMAXCONN) == 0) {
      display_ = ":" + std::to_string(number);
      return;
    }
  }
}

SilentXServer::~SilentXServer() {
  if (socket_ >= 0) ::close(socket_);
}

TestXServer::~TestXServer() {
  // The window manager, a client of the server, is stopped first.
  if (windowManager_ > 0) stop(windowManager_);
  if (server_ > 0) stop(server_);
}

}  // namespace testsite
