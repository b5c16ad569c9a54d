#include "platform/display_server.h"

#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// The first TCP port of the X displays: display n listens on 6000 + n.
constexpr int kXTcpPortBase = 6000;
constexpr int kHighestDisplay = 59535;  // 6000 + n stays a port number

// A file descriptor closed when it goes out of scope.
struct Socket {
  explicit Socket(int fd) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

// Connects a local socket to `address` (its first byte 0 for an abstract name), waiting at most
// `timeLimit` for a server that is slow to accept.
bool unixSocketAnswers(const std::string& address, std::chrono::milliseconds timeLimit) {
  sockaddr_un target{};
  if (address.size() >= sizeof(target.sun_path)) return false;
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (address[0] == '\0' ? 0 : 1));
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0) return false;
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&target), length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd entry{socket.fd, POLLOUT, 0};
  if (::poll(&entry, 1, static_cast<int>(timeLimit.count())) <= 0) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Binds `port` on the address in the way a listening server does (the address reusable after an
// earlier server's connections, not while another listens) and listens.
bool bindsAndListens(int family, int port) {
  Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return false;
  const int on = 1, off = 0;
  ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (family == AF_INET6) {
    ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(static_cast<uint16_t>(port));
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) return false;
  } else {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) return false;
  }
  return ::listen(socket.fd, 1) == 0;
}

}  // namespace

std::optional<XDisplay> parseXDisplay(std::string_view display) {
  // A protocol before the host ("tcp/host:0", "unix/:0"); a path that starts the name is a socket's.
  if (const auto slash = display.rfind('/'); slash != std::string_view::npos && !display.starts_with('/')) {
    display.remove_prefix(slash + 1);
  }
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  XDisplay parsed;
  parsed.host = std::string(display.substr(0, colon));
  // An IPv6 host is written in brackets; any other colon left ("host::n") is another protocol's.
  if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  } else if (parsed.host.find(':') != std::string::npos) {
    return std::nullopt;
  }
  if (parsed.host.find('/') != std::string::npos) return std::nullopt;  // a socket path, not a host
  std::string_view number = display.substr(colon + 1);
  if (const auto dot = number.find('.'); dot != std::string_view::npos) number = number.substr(0, dot);
  if (number.empty() || number.size() > 5) return std::nullopt;
  for (const char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  parsed.number = std::stoi(std::string(number));
  if (parsed.number > kHighestDisplay) return std::nullopt;
  return parsed;
}

namespace {

// libxcb's calls, looked up in the library Qt's X platform loads too; the program itself does not
// link it.
struct XClientLibrary {
  struct Connection;
  int (*parseDisplay)(const char* name, char** host, int* display, int* screen) = nullptr;
  Connection* (*connect)(const char* display, int* screen) = nullptr;
  int (*connectionHasError)(Connection* connection) = nullptr;
  void (*disconnect)(Connection* connection) = nullptr;

  bool loaded() const { return disconnect != nullptr; }
};

// libxcb's errors of a connection: any failure, and a screen the server does not have.
constexpr int kXConnectionError = 1;
constexpr int kXConnectionNoSuchScreen = 6;

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const XClientLibrary& xClientLibrary() {
  // The library stays loaded: Qt's X platform loads it again anyway.
  static const XClientLibrary library = [] {
    XClientLibrary calls;
    void* handle = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    const bool found = handle != nullptr && lookUp(handle, "xcb_parse_display", calls.parseDisplay) &&
                       lookUp(handle, "xcb_connect", calls.connect) &&
                       lookUp(handle, "xcb_connection_has_error", calls.connectionHasError) &&
                       lookUp(handle, "xcb_disconnect", calls.disconnect);
    return found ? calls : XClientLibrary{};
  }();
  return library;
}

}  // namespace

std::optional<bool> xLibraryTakes(const std::string& display) {
  const auto& library = xClientLibrary();
  if (!library.loaded()) return std::nullopt;
  char* host = nullptr;
  int number = 0, screen = 0;
  const bool taken = library.parseDisplay(display.c_str(), &host, &number, &screen) != 0;
  std::free(host);
  return taken;
}

std::optional<XConnectAnswer> xLibraryConnect(const std::string& display) {
  const auto& library = xClientLibrary();
  if (!library.loaded()) return std::nullopt;
  XConnectAnswer answer;
  XClientLibrary::Connection* connection = library.connect(display.c_str(), &answer.screen);
  // A failed connect still gives a connection object, in its error state, that must be let go.
  const int error = connection != nullptr ? library.connectionHasError(connection) : kXConnectionError;
  answer.result = error == 0                         ? XConnectAnswer::Accepted
                  : error == kXConnectionNoSuchScreen ? XConnectAnswer::NoSuchScreen
                                                      : XConnectAnswer::Refused;
  if (connection != nullptr) library.disconnect(connection);
  return answer;
}

bool xDisplayAnswers(const XDisplay& display, std::chrono::milliseconds timeLimit) {
  if (display.host.empty() || display.host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display.number);
    return unixSocketAnswers(path, timeLimit) || unixSocketAnswers(std::string(1, '\0') + path, timeLimit);
  }
  TcpClient client;
  return client.connect(display.host, std::to_string(kXTcpPortBase + display.number), timeLimit);
}

bool waylandDisplayAnswers(std::string_view display, std::string_view runtimeFolder,
                           std::chrono::milliseconds timeLimit) {
  if (display.empty()) return false;
  if (display.front() == '/') return unixSocketAnswers(std::string(display), timeLimit);
  if (runtimeFolder.empty()) return false;
  return unixSocketAnswers(std::string(runtimeFolder) + "/" + std::string(display), timeLimit);
}

bool listenPortFree(int port) {
  if (port < 1 || port > 65535) return false;
  Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool ipv6 = probe.fd >= 0;
  return bindsAndListens(ipv6 ? AF_INET6 : AF_INET, port);
}

}  // namespace platform
