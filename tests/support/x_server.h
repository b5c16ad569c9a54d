#pragma once

#include <chrono>
#include <string>

// An X server of the test's own: Xvfb at a display number it picks free (1024x768, no TCP, no reset
// when its last client leaves unless asked), with a window manager (openbox) when asked. Both are
// stopped and reaped with the object.
namespace testsite {

struct XServerOptions {
  bool windowManager = false;
  // As an X server started plainly: it resets when its last client leaves.
  bool resetWhenLastClientLeaves = false;
  // The screen black and kept in a file the test reads without being a client (see somethingDrawn).
  bool screenInFile = false;
};

// How long Xvfb may take to say which display it serves.
inline constexpr std::chrono::seconds kXServerStartLimit{30};

class TestXServer {
 public:
  // Logs go to `folder` (xvfb.log, wm.log).
  explicit TestXServer(const std::string& folder, bool withWindowManager = false);
  TestXServer(const std::string& folder, const XServerOptions& options);
  ~TestXServer();
  TestXServer(const TestXServer&) = delete;
  TestXServer& operator=(const TestXServer&) = delete;

  // Whether the server serves its display (and the window manager was started, when asked).
  bool running() const { return whyNot_.empty(); }
  // Why it does not run, for the test's skip.
  const std::string& whyNot() const { return whyNot_; }
  // ":<number>".
  const std::string& display() const { return display_; }
  // With screenInFile: whether a pixel of the screen is not black, such as a window's (read from the
  // file, so that the test is no client that keeps the server from resetting).
  bool somethingDrawn() const;
  // Whether the server has reset since it started (a plain server resets when its last client
  // leaves), read from outside: Xvfb compiles its keyboard map, in a child it waits for, at every
  // start of a generation, and the faults of its waited-for children grow with each.
  bool hasReset() const;

 private:
  long childFaults() const;

  int server_ = -1, windowManager_ = -1;
  std::string display_, whyNot_, screenFile_;
  long firstChildFaults_ = 0;
};

// An X display whose server takes connections and never answers, as a stopped server's does: an
// abstract socket of the display's name, listening, that accepts nothing. Closed with the object.
class SilentXServer {
 public:
  SilentXServer();
  ~SilentXServer();
  SilentXServer(const SilentXServer&) = delete;
  SilentXServer& operator=(const SilentXServer&) = delete;

  // ":<number>", empty where no name was free.
  const std::string& display() const { return display_; }

 private:
  int socket_ = -1;
  std::string display_;
};

}  // namespace testsite
