#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// A window manager of the test's own, on a thread of its own, that frames a window late and in two
// steps, as a real one does on a loaded machine: it is busy for `lateness` before it takes a window
// that asks to be shown, then puts it into a frame still 1x1 (the client reparented at the frame's
// corner, its size not yet counted), and only `lateness` later grows the frame around it with a title
// bar and tells the frame's size (_NET_FRAME_EXTENTS). Between the two steps a program that measures
// its frame from the frame window finds one that does not enclose the window. Moves asked for keep
// the window's own corner where asked (static gravity, as Qt asks). Stops with the object.
namespace testsite {

class LateFrameWindowManager {
 public:
  // The frame's sides once grown.
  static constexpr int kLeft = 1, kRight = 1, kTop = 20, kBottom = 1;

  LateFrameWindowManager(const std::string& display, std::chrono::milliseconds lateness);
  ~LateFrameWindowManager();
  LateFrameWindowManager(const LateFrameWindowManager&) = delete;
  LateFrameWindowManager& operator=(const LateFrameWindowManager&) = delete;

  // Whether it manages the display's windows; why not, for the test's skip.
  bool running() const { return whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }

 private:
  void run();

  struct Connection;
  std::unique_ptr<Connection> connection_;
  int stopSignal_ = -1;  // an eventfd the thread polls beside the display
  std::thread thread_;
  std::string whyNot_;
};

}  // namespace testsite
