/*
 * Implements a small RFB 3.3 client over one TCP connection. connect runs the handshake and sends
 * a first full-screen update request; key and type send key events; watch keeps requesting
 * incremental updates and discards what arrives. The received_ buffer is shared: receiveExactly
 * leaves surplus bytes in it for the next handshake step, and watch clears it. connect must
 * succeed first, since requestUpdate uses the screen size it stores.
 */
#include "tests/support/vnc_viewer.h"

#include <algorithm>

namespace testsite {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProtocolVersion = "RFB 003.003\n";
// The server sends the security type as a big-endian 32-bit value; only 1, meaning none, is
// accepted.
constexpr std::uint32_t kNoAuthentication = 1;
// The shared flag of the client init, so other viewers stay connected.
constexpr char kSharedSession = 1;
// Client messages.
constexpr char kUpdateRequest = 3;
constexpr char kKeyEvent = 4;
// What follows the screen's size in the server's greeting: pixel format (16 bytes), then the
// length of the desktop's name.
constexpr std::size_t kPixelFormatSize = 16;
// The longest desktop name the viewer takes; Qt's is a few bytes.
constexpr std::uint32_t kLongestDesktopName = 4096;

// Reads the first four bytes, most significant first; the caller must pass at least four. Bytes 00
// 00 10 00 give 4096.
std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Writes the low `size` bytes of value, high byte first: 1024 with size 2 gives 0x04 0x00. Higher
// bytes are dropped.
void appendBigEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
}

// Clamped at zero, so a passed deadline means a zero wait rather than a negative one.
std::chrono::milliseconds left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

// One receive may bring more than is needed; the surplus stays in received_ for the next call. On
// false, `bytes` is left unchanged.
bool VncViewer::receiveExactly(std::size_t count, std::string& bytes, std::chrono::milliseconds timeLimit) {
  const auto deadline = Clock::now() + timeLimit;
  while (received_.size() < count) {
    const std::string more = connection_.receive(left(deadline));
    if (more.empty()) return false;  // a time-out, or the server closed
    received_ += more;
  }
  bytes = received_.substr(0, count);
  received_.erase(0, count);
  return true;
}

bool VncViewer::connect(int port, std::chrono::milliseconds timeLimit) {
  // One deadline covers every handshake step, and each step gets whatever time is left.
  const auto deadline = Clock::now() + timeLimit;
  // Bytes left from an earlier connection must not be read as this server's greeting.
  received_.clear();
  if (!connection_.connect("127.0.0.1", std::to_string(port), left(deadline))) {
    failure_ = "no server accepts on port " + std::to_string(port);
    return false;
  }
  std::string version, security, screen, nameLength, name;
  if (!receiveExactly(kProtocolVersion.size(), version, left(deadline)) || version != kProtocolVersion) {
    failure_ = "no RFB 3.3 greeting: \"" + version + "\"";
    return false;
  }
  if (!connection_.send(kProtocolVersion) || !receiveExactly(4, security, left(deadline)) ||
      bigEndian32(security) != kNoAuthentication) {
    failure_ = "the server asks for a password, or ended the handshake";
    return false;
  }
  // Server init: 2-byte width and height, the pixel format (read into version and dropped), a
  // 4-byte name length, then the name. The length is checked before the name is read, so a length
  // above 4096 fails instead of waiting for that many bytes.
  if (!connection_.send(std::string(1, kSharedSession)) || !receiveExactly(4, screen, left(deadline)) ||
      !receiveExactly(kPixelFormatSize, version, left(deadline)) || !receiveExactly(4, nameLength, left(deadline)) ||
      bigEndian32(nameLength) > kLongestDesktopName ||
      !receiveExactly(bigEndian32(nameLength), name, left(deadline))) {
    failure_ = "the server's description of its screen did not come";
    return false;
  }
  // The width is the first two bytes, big-endian: 04 00 gives 1024.
  width_ = static_cast<std::uint16_t>((static_cast<unsigned char>(screen[0]) << 8) | static_cast<unsigned char>(screen[1]));
  height_ = static_cast<std::uint16_t>((static_cast<unsigned char>(screen[2]) << 8) | static_cast<unsigned char>(screen[3]));
  // A non-incremental first request asks for the whole screen; connect reports whether that
  // request was sent.
  return requestUpdate(false);
}

bool VncViewer::requestUpdate(bool incremental) {
  // Ten bytes: type, incremental flag, x=0 and y=0, then the full width and height.
  std::string message{kUpdateRequest, static_cast<char>(incremental ? 1 : 0)};
  appendBigEndian(message, 0, 2);
  appendBigEndian(message, 0, 2);
  appendBigEndian(message, width_, 2);
  appendBigEndian(message, height_, 2);
  return connection_.send(message);
}

bool VncViewer::keyEvent(std::uint32_t symbol, bool down) {
  // Eight bytes: type, down flag, two padding bytes, then the 4-byte key symbol.
  std::string message{kKeyEvent, static_cast<char>(down ? 1 : 0), 0, 0};
  appendBigEndian(message, symbol, 4);
  return connection_.send(message);
}

bool VncViewer::key(std::uint32_t symbol, bool shifted) {
  if (shifted && !keyEvent(keysym::kShift, true)) return false;
  const bool sent = keyEvent(symbol, true) && keyEvent(symbol, false);
  // Shift is released whenever it was pressed, even when the key itself failed. The result is true
  // only when every event was sent.
  return (!shifted || keyEvent(keysym::kShift, false)) && sent;
}

bool VncViewer::type(std::string_view text) {
  // Each byte is sent as its own key symbol, which for printable ASCII equals the character's
  // code; no Shift is added. Keys sent before a failure stay sent.
  for (const char c : text)
    if (!key(static_cast<unsigned char>(c))) return false;
  return true;
}

bool VncViewer::watch(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // Starts as already due, so the first request goes out at once.
  auto nextRequest = Clock::now();
  while (Clock::now() < deadline) {
    if (Clock::now() >= nextRequest) {
      if (!requestUpdate(true)) return false;
      nextRequest = Clock::now() + kVncUpdateInterval;
    }
    // What the server sends (the updates) is dropped; only a closed connection matters.
    received_.clear();
    // Waits no longer than the next request time or the deadline, whichever comes first; the bytes
    // returned are ignored.
    connection_.receive(std::min(left(nextRequest), left(deadline)));
    if (connection_.state() != platform::TcpClient::State::Connected) return false;
  }
  return true;
}

}  // namespace testsite
