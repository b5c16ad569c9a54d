/*
 * Runs small TCP test servers on the loopback address and a Unix-domain listener that never
 * accepts. listeningSocket binds port 0 so the kernel picks a free port. LoopbackServer's thread
 * accepts the asked number of connections one at a time, hands each to the session as a
 * LoopbackConnection, and closes it when the session returns. LoopbackConnection keeps bytes
 * received past a terminator in pending_, so the next readUntil or readLine starts from them.
 * Every wait polls against a steady-clock deadline.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testsite {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the kernel choose; getsockname reads the chosen port back into `port`. On any
// failure the socket is closed before throwing, so no descriptor is left open.
int listeningSocket(int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  *port = ntohs(address.sin_port);
  return listener;
}

bool readable(int socket, Clock::time_point deadline) {
  // The time left is rounded down to whole milliseconds. Once it reaches zero the function returns
  // false without polling, so a deadline already past never blocks. A poll timeout (0) and a poll
  // error (-1) both count as not readable.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(left)) > 0;
}

}  // namespace

void LoopbackConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE. A zero or failed write ends the loop quietly, leaving the rest unsent.
    const ssize_t written = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

std::string LoopbackConnection::readUntil(const std::string& terminator, std::chrono::milliseconds timeLimit) {
  const auto deadline = Clock::now() + timeLimit;
  for (;;) {
    // The buffer is searched before any read, so a terminator that arrived with an earlier call is
    // returned at once. Example: pending_ "A\nB\n" with "\n" returns "A\n" and keeps "B\n".
    const auto end = pending_.find(terminator);
    if (end != std::string::npos) {
      std::string taken = pending_.substr(0, end + terminator.size());
      pending_.erase(0, end + terminator.size());
      return taken;
    }
    if (!readable(socket_, deadline)) break;
    char buffer[4096];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  // On timeout or close, everything buffered goes back without its terminator and pending_ is left
  // empty.
  std::string taken;
  taken.swap(pending_);
  return taken;
}

std::string LoopbackConnection::readLine(std::chrono::milliseconds timeLimit) {
  std::string line = readUntil("\n", timeLimit);
  // A partial line at timeout is dropped, and it is also gone from pending_. Example: "USER x\r\n"
  // gives "USER x".
  if (line.empty() || line.back() != '\n') return {};
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void LoopbackConnection::waitForClose(std::chrono::milliseconds timeLimit) {
  const auto deadline = Clock::now() + timeLimit;
  char buffer[4096];
  // recv returning 0 (orderly close) or an error ends the wait early.
  while (readable(socket_, deadline))
    if (::recv(socket_, buffer, sizeof buffer, 0) <= 0) return;
}

LoopbackServer::LoopbackServer(Session session, int connections) {
  // The listener is opened before the thread starts, so port() is valid once the constructor
  // returns. A client connecting early waits in the backlog. A 30-second accept timeout or a
  // failed accept ends the thread and skips the remaining connection numbers, which count from 0.
  listener_ = listeningSocket(&port_);
  thread_ = std::thread([this, session = std::move(session), connections] {
    for (int number = 0; number < connections; ++number) {
      if (!readable(listener_, Clock::now() + std::chrono::seconds(30))) return;
      const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) return;
      LoopbackConnection connection(socket);
      session(connection, number);
      ::close(socket);
    }
  });
}

LoopbackServer::~LoopbackServer() {
  // A session still waiting for a client that never came stops waiting now.
  ::shutdown(listener_, SHUT_RDWR);
  // The thread is joined before the listener is closed, so it never polls or accepts on a
  // descriptor number that was already closed and reused.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

int unusedLoopbackPort() {
  int port = 0;
  ::close(listeningSocket(&port));
  return port;
}

LocalListener::LocalListener(const std::string& path) {
  sockaddr_un address{};
  // A path that does not fit sun_path with its NUL, or a failed socket, bind or listen, leaves
  // socket_ at -1 and listening() false.
  if (path.size() >= sizeof(address.sun_path)) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ >= 0 && (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                       ::listen(socket_, 1) != 0)) {
    ::close(socket_);
    socket_ = -1;
  }
}

LocalListener::~LocalListener() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace testsite
