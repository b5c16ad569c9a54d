#include "tests/support/x_server.h"

#include "tests/support/background_process.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace testsite {
namespace {

constexpr std::chrono::milliseconds kLookInterval{100};

// The first line of the log that is a display number alone ("-displayfd 1" writes it to stdout,
// beside the server's own messages).
std::string displayNumber(const std::string& log) {
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.size() <= 5 && line.find_first_not_of("0123456789") == std::string::npos) return line;
  }
  return {};
}

}  // namespace

TestXServer::TestXServer(const std::string& folder, bool withWindowManager) {
  const std::string log = folder + "/xvfb.log";
  server_ = startLogged({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, folder, log);
  if (server_ <= 0) {
    whyNot_ = "Xvfb cannot be started (package xvfb)";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kXServerStartLimit;
  std::string number;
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
  if (!withWindowManager) return;
  windowManager_ = startLogged({"env", "DISPLAY=" + display_, "openbox"}, folder, folder + "/wm.log");
  std::this_thread::sleep_for(kLookInterval);
  if (windowManager_ <= 0 || !testsite::running(windowManager_)) {
    std::ostringstream text;
    text << std::ifstream(folder + "/wm.log").rdbuf();
    whyNot_ = "the window manager openbox cannot be started (package openbox): " + text.str();
  }
}

TestXServer::~TestXServer() {
  if (windowManager_ > 0) stop(windowManager_);
  if (server_ > 0) stop(server_);
}

}  // namespace testsite
