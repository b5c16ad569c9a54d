#pragma once

#include "platform/tcp_client.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// A VNC viewer for tests, as a person's viewer acts on a program served by Qt's VNC platform: it
// speaks the RFB protocol 3.3 (no password), keeps asking for the screen's updates, so that the
// server repaints as it does for a real viewer, and types keys. What the server sends is read and
// dropped.
namespace testsite {

// How often the viewer asks for an update while it watches.
inline constexpr std::chrono::milliseconds kVncUpdateInterval{20};

// The X key symbols the viewer sends for keys without a character.
namespace keysym {
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kShift = 0xffe1;
inline constexpr std::uint32_t kSpace = 0x20;
}  // namespace keysym

class VncViewer {
 public:
  // Connects to the server on this machine's `port` and completes the handshake, within `timeLimit`.
  bool connect(int port, std::chrono::milliseconds timeLimit);
  // Presses and lets go of a key, with Shift held around it when `shifted`.
  bool key(std::uint32_t symbol, bool shifted = false);
  // Types printable ASCII text key by key, without a pause.
  bool type(std::string_view text);
  // For `duration`: reads what the server sends and asks for an update every kVncUpdateInterval.
  // False once the connection is gone (the server ended).
  bool watch(std::chrono::milliseconds duration);
  // What went wrong in the handshake.
  const std::string& failure() const { return failure_; }

 private:
  bool keyEvent(std::uint32_t symbol, bool down);
  bool requestUpdate(bool incremental);
  // Takes exactly `count` bytes of the server's, within `timeLimit`.
  bool receiveExactly(std::size_t count, std::string& bytes, std::chrono::milliseconds timeLimit);

  platform::TcpClient connection_;
  std::string received_;  // read from the server beyond what the handshake has taken
  std::uint16_t width_ = 0, height_ = 0;
  std::string failure_;
};

}  // namespace testsite
