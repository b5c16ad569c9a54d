#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Where a program's window is shown: the X server a DISPLAY names, and the port a VNC server listens
// on. A windowed program checks them before its toolkit does, which would only abort.
namespace platform {

// How long the check of an X display waits for the server to accept.
inline constexpr std::chrono::milliseconds kDisplayConnectLimit{3000};

struct XDisplay {
  std::string host;  // empty (or "unix") for the local socket
  int number = 0;
};

// DISPLAY's form "[protocol/][host]:number[.screen]"; nullopt for any other text.
std::optional<XDisplay> parseXDisplay(std::string_view display);

// What the X client library that Qt's X platform connects through (libxcb, loaded when first asked)
// makes of a display name. Each answers nothing where the library cannot be loaded.
// Whether the library takes `display` as a display name.
std::optional<bool> xLibraryTakes(const std::string& display);
struct XConnectAnswer {
  enum Result { Accepted, NoSuchScreen, Refused } result = Refused;  // Refused: access control, ...
  int screen = 0;  // the screen the name asks for
};
// Connects as Qt would (without a time limit: ask only a server that answers, see xDisplayAnswers).
std::optional<XConnectAnswer> xLibraryConnect(const std::string& display);

// Whether an X server accepts a connection for `display`: on its local socket (/tmp/.X11-unix/X<n>,
// or the abstract socket of that name) when no host is named, else on TCP port 6000 + n of the host.
bool xDisplayAnswers(const XDisplay& display, std::chrono::milliseconds timeLimit = kDisplayConnectLimit);

// Whether a Wayland compositor accepts a connection for WAYLAND_DISPLAY `display`: a socket of that
// name in `runtimeFolder` (XDG_RUNTIME_DIR), or at `display` itself when it is an absolute path.
bool waylandDisplayAnswers(std::string_view display, std::string_view runtimeFolder,
                           std::chrono::milliseconds timeLimit = kDisplayConnectLimit);

// Whether a server could listen on TCP `port` at every address of the machine (IPv6 with IPv4, else
// IPv4 alone), as a server listening "anywhere" binds it: false while another program listens there.
// The port is let go again at once.
bool listenPortFree(int port);

}  // namespace platform
