#include "platform/display_server.h"

#include "platform/tcp_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// The first TCP port of the X displays: display n listens on 6000 + n (cut to 16 bits, as the X
// client library computes it).
constexpr unsigned kXTcpPortBase = 6000;

// A file descriptor closed when it goes out of scope.
struct Socket {
  explicit Socket(int fd) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int release() { return std::exchange(fd, -1); }
  int fd;
};

// A socket handed on as a connection that stays open.
DisplayConnection heldSocket(Socket& socket) {
  return DisplayConnection([fd = socket.release()] { ::close(fd); });
}

// Connects a local socket to `address` (its first byte 0 for an abstract name), waiting at most
// `timeLimit` for a server that is slow to accept. The connection, held open.
DisplayConnection unixSocketAnswers(const std::string& address, std::chrono::milliseconds timeLimit) {
  sockaddr_un target{};
  if (address.size() >= sizeof(target.sun_path)) return {};
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (address[0] == '\0' ? 0 : 1));
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0) return {};
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&target), length) == 0) return heldSocket(socket);
  if (errno != EINPROGRESS && errno != EAGAIN) return {};
  pollfd entry{socket.fd, POLLOUT, 0};
  if (::poll(&entry, 1, static_cast<int>(timeLimit.count())) <= 0) return {};
  int error = 0;
  socklen_t size = sizeof(error);
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  return heldSocket(socket);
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

DisplayConnection::DisplayConnection(DisplayConnection&& other) noexcept : close_(std::exchange(other.close_, nullptr)) {}

DisplayConnection& DisplayConnection::operator=(DisplayConnection&& other) noexcept {
  if (this != &other) {
    close();
    close_ = std::exchange(other.close_, nullptr);
  }
  return *this;
}

void DisplayConnection::close() {
  if (close_) std::exchange(close_, nullptr)();
}

namespace {

// A number of a display name as the X client library reads it: strtoul's reading (leading blanks,
// a sign), at least one digit, the value cut to an int; `end` is left after it.
std::optional<int> displayNumber(const char* text, const char*& end) {
  char* after = nullptr;
  const unsigned long value = std::strtoul(text, &after, 10);
  if (after == text) return std::nullopt;
  end = after;
  return static_cast<int>(static_cast<unsigned int>(value));
}

}  // namespace

std::optional<XDisplay> parseXDisplay(std::string_view display) {
  XDisplay parsed;
  if (const auto slash = display.rfind('/'); slash != std::string_view::npos) {
    parsed.protocol = std::string(display.substr(0, slash));
    display.remove_prefix(slash + 1);
  }
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  parsed.host = std::string(display.substr(0, colon));
  const std::string numbers(display.substr(colon + 1));
  const char* end = nullptr;
  const auto number = displayNumber(numbers.c_str(), end);
  if (!number) return std::nullopt;
  parsed.number = *number;
  if (*end == '\0') return parsed;
  if (*end != '.') return std::nullopt;
  const char* screenText = end + 1;
  const auto screen = displayNumber(screenText, end);
  if (!screen || *end != '\0') return std::nullopt;
  parsed.screen = *screen;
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

std::optional<XConnectAnswer> xLibraryConnect(const std::string& display, std::chrono::milliseconds timeLimit) {
  const auto& library = xClientLibrary();
  if (!library.loaded()) return std::nullopt;
  // The library waits for the server's answer without a limit: it connects on a thread of its own,
  // which lets go of a connection that comes after the limit.
  struct Attempt {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false, abandoned = false;
    XClientLibrary::Connection* connection = nullptr;
    int screen = 0;
  };
  const auto attempt = std::make_shared<Attempt>();
  std::thread([attempt, display, &library] {
    int screen = 0;
    XClientLibrary::Connection* connection = library.connect(display.c_str(), &screen);
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      if (connection != nullptr) library.disconnect(connection);
      return;
    }
    attempt->connection = connection;
    attempt->screen = screen;
    attempt->done = true;
    attempt->answered.notify_one();
  }).detach();
  XConnectAnswer answer;
  std::unique_lock lock(attempt->mutex);
  if (!attempt->answered.wait_for(lock, timeLimit, [&] { return attempt->done; })) {
    attempt->abandoned = true;
    answer.result = XConnectAnswer::Silent;
    return answer;
  }
  answer.screen = attempt->screen;
  XClientLibrary::Connection* connection = attempt->connection;
  // A failed connect still gives a connection object, in its error state, that must be let go.
  const int error = connection != nullptr ? library.connectionHasError(connection) : kXConnectionError;
  const bool noSuchScreen = error == kXConnectionNoSuchScreen || (error == 0 && answer.screen < 0);
  answer.result = noSuchScreen ? XConnectAnswer::NoSuchScreen : error == 0 ? XConnectAnswer::Accepted : XConnectAnswer::Refused;
  if (connection == nullptr) return answer;
  const auto disconnect = library.disconnect;
  answer.connection = DisplayConnection([disconnect, connection] { disconnect(connection); });
  if (answer.result != XConnectAnswer::Accepted) answer.connection.close();
  return answer;
}

DisplayConnection xDisplayAnswers(const XDisplay& display, std::chrono::milliseconds timeLimit) {
  // As the X client library chooses: TCP where a host other than "unix" is named and the protocol is
  // not "unix"; the local socket otherwise. A protocol it does not know connects nowhere.
  const bool tcp = display.protocol != "unix" && !display.host.empty() && display.host != "unix";
  if (tcp) {
    if (!display.protocol.empty() && display.protocol != "tcp" && display.protocol != "inet" &&
        display.protocol != "inet6") {
      return {};
    }
    std::string host = display.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = static_cast<uint16_t>(kXTcpPortBase + static_cast<unsigned>(display.number));
    auto client = std::make_shared<TcpClient>();
    if (!client->connect(host, std::to_string(port), timeLimit)) return {};
    return DisplayConnection([client] { client->close(); });
  }
  if (!display.protocol.empty() && display.protocol != "unix") return {};
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display.number);
  if (auto abstract = unixSocketAnswers(std::string(1, '\0') + path, timeLimit)) return abstract;
  return unixSocketAnswers(path, timeLimit);
}

bool waylandDisplayAnswers(std::string_view display, std::string_view runtimeFolder,
                           std::chrono::milliseconds timeLimit) {
  if (display.empty()) return false;
  if (display.front() == '/') return static_cast<bool>(unixSocketAnswers(std::string(display), timeLimit));
  if (runtimeFolder.empty()) return false;
  return static_cast<bool>(unixSocketAnswers(std::string(runtimeFolder) + "/" + std::string(display), timeLimit));
}

bool deviceOpensForDrawing(const std::string& device, DrawingDevice kind) {
  // Linux's device numbers: framebuffers are character devices of major 29, graphics cards of 226.
  constexpr unsigned kFramebufferMajor = 29;
  constexpr unsigned kGraphicsCardMajor = 226;
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  if (major(status.st_rdev) != (kind == DrawingDevice::Framebuffer ? kFramebufferMajor : kGraphicsCardMajor)) return false;
  // Asked of the permissions, not by opening: the first to open a graphics card may become its master.
  return ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

std::vector<std::string> graphicsCards() {
  std::vector<std::string> cards;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("card")) cards.push_back(entry.path().string());
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

bool listenPortFree(int port) {
  if (port < 1 || port > 65535) return false;
  Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool ipv6 = probe.fd >= 0;
  return bindsAndListens(ipv6 ? AF_INET6 : AF_INET, port);
}

}  // namespace platform
