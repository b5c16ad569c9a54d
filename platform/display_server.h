#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a program's window is shown: the X server a DISPLAY names, the Wayland compositor, the
// framebuffer and graphics card of the machine's own screen, and the port a VNC server listens on. A
// windowed program checks them before its toolkit does, which would only abort.
namespace platform {

// How long the check of an X display waits for the server to accept.
inline constexpr std::chrono::milliseconds kDisplayConnectLimit{3000};
// How long the X client library may wait for the server's answer to its connection once it is
// accepted (a stopped server's connections are still accepted, and never answered).
inline constexpr std::chrono::milliseconds kXAnswerLimit{10000};

// A connection a check made to a display server, open while the object lives. An X server started
// without -noreset resets when its last client leaves, and refuses a connection that arrives during
// the reset: a check hands its connection on and closes it only once the program's own is made, so
// the server stays as the check found it.
class DisplayConnection {
 public:
  DisplayConnection() = default;
  explicit DisplayConnection(std::function<void()> close) : close_(std::move(close)) {}
  ~DisplayConnection() { close(); }
  DisplayConnection(DisplayConnection&& other) noexcept;
  DisplayConnection& operator=(DisplayConnection&& other) noexcept;
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;

  explicit operator bool() const { return close_ != nullptr; }
  void close();

 private:
  std::function<void()> close_;
};

// A display name as the X client library (libxcb) reads "[protocol/][host]:number[.screen]": the
// protocol before the last "/", the host before the last ":", the number and screen as strtoul
// reads them (leading blanks and a sign taken, the value cut to an int: ":-1" is display -1).
struct XDisplay {
  std::string host;  // empty (or "unix") for the local socket; "[::1]" keeps its brackets
  int number = 0;
  std::string protocol = "";  // empty, "unix", "tcp", "inet" or "inet6" (any other connects nowhere)
  int screen = 0;
};

// Nullopt where the X client library refuses the name.
std::optional<XDisplay> parseXDisplay(std::string_view display);

// What the X client library that Qt's X platform connects through (libxcb, loaded when first asked)
// makes of a display name. Each answers nothing where the library cannot be loaded.
// Whether the library takes `display` as a display name.
std::optional<bool> xLibraryTakes(const std::string& display);
struct XConnectAnswer {
  // Refused: access control, ...; Silent: no answer within the time limit.
  enum Result { Accepted, NoSuchScreen, Refused, Silent } result = Refused;
  int screen = 0;  // the screen the name asks for
  DisplayConnection connection;  // open while Accepted
};
// Connects as Qt would (ask only a server that accepts, see xDisplayAnswers: the library waits for a
// host without a limit). A negative screen is none the server has: the library lets it pass, Qt
// indexes with it.
std::optional<XConnectAnswer> xLibraryConnect(const std::string& display, std::chrono::milliseconds timeLimit = kXAnswerLimit);

// Connects to the X server `display` names, where the X client library would: its local socket
// (/tmp/.X11-unix/X<n>, or the abstract socket of that name) when no host is named, else TCP port
// 6000 + n of the host. The connection, open; closed (false) when no server accepts in time.
DisplayConnection xDisplayAnswers(const XDisplay& display, std::chrono::milliseconds timeLimit = kDisplayConnectLimit);

// Whether a Wayland compositor accepts a connection for WAYLAND_DISPLAY `display`: a socket of that
// name in `runtimeFolder` (XDG_RUNTIME_DIR), or at `display` itself when it is an absolute path.
bool waylandDisplayAnswers(std::string_view display, std::string_view runtimeFolder,
                           std::chrono::milliseconds timeLimit = kDisplayConnectLimit);

// Whether `device` is a device of that kind (a framebuffer such as /dev/fb0, a graphics card such as
// /dev/dri/card0) and this program may open it for reading and writing, as a program drawing on it
// opens it.
enum class DrawingDevice { Framebuffer, GraphicsCard };
bool deviceOpensForDrawing(const std::string& device, DrawingDevice kind);

// The graphics cards of the machine (/dev/dri/card<n>), in name order.
std::vector<std::string> graphicsCards();

// Whether a server could listen on TCP `port` at every address of the machine (IPv6 with IPv4, else
// IPv4 alone), as a server listening "anywhere" binds it: false while another program listens there.
// The port is let go again at once.
bool listenPortFree(int port);

}  // namespace platform
