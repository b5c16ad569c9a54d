/*
 * Runs one outgoing TCP connection on a nonblocking POSIX socket and bounds every wait with poll
 * against a deadline. connect tries each resolved address in turn and keeps the first one that
 * finishes its handshake. send, receive and receiveUntilClosed then work on that socket, recording
 * in state_ whether the peer closed or the connection broke. Each of these calls acts only while
 * state_ is Connected, so one failure ends the rest. close releases the socket, and the destructor
 * calls it.
 */
#include "platform/tcp_client.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The clamp keeps the cast to int in range, and once the deadline has passed it gives poll 0,
  // which checks without waiting.
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Polls for the events until the deadline; false on a time-out or a poll failure.
bool waitFor(int socket, short events, Clock::time_point deadline, short* revents = nullptr) {
  for (;;) {
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
    // An interrupted poll is retried with whatever time is then left, so the deadline still holds.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (revents) *revents = entry.revents;
    return true;
  }
}

bool validPort(const std::string& port) {
  // A limit of five digits keeps strtol far from overflow. The digit loop rejects signs, spaces
  // and names such as "http", and "0" or "70000" fail the range test.
  if (port.empty() || port.size() > 5) return false;
  for (const char c : port)
    if (c < '0' || c > '9') return false;
  const long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

}  // namespace

TcpClient::~TcpClient() { close(); }

bool TcpClient::connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeLimit) {
  close();
  // The state is Error until an address connects, so every early return leaves the failure visible
  // in state().
  state_ = State::Error;
  if (host.empty() || !validPort(port)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV keeps getaddrinfo from looking up service names.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0) return false;
  for (addrinfo* address = addresses; address; address = address->ai_next) {
    // A nonblocking socket makes connect return at once with EINPROGRESS, so the handshake can be
    // bounded by poll.
    const int candidate = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                   address->ai_protocol);
    if (candidate < 0) continue;
    bool connected = ::connect(candidate, address->ai_addr, address->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      short revents = 0;
      // Each address gets a full timeLimit of its own, so a name with three silent addresses can
      // take three times as long.
      if (waitFor(candidate, POLLOUT, Clock::now() + timeLimit, &revents)) {
        int failure = 0;
        socklen_t length = sizeof failure;
        // Writability only shows that the handshake ended; SO_ERROR tells whether it succeeded or
        // was refused.
        connected = ::getsockopt(candidate, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
      }
    }
    if (connected) {
      socket_ = candidate;
      state_ = State::Connected;
      break;
    }
    ::close(candidate);
  }
  ::freeaddrinfo(addresses);
  return state_ == State::Connected;
}

bool TcpClient::send(std::string_view bytes, std::chrono::milliseconds timeLimit) {
  if (state_ != State::Connected) return false;
  const auto deadline = Clock::now() + timeLimit;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    const ssize_t written = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written > 0) {
      // A partial write shrinks the view and loops; one deadline covers all the writes together.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A full send buffer waits for room. A time-out, a zero-byte write or any other error ends in
    // Error.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket_, POLLOUT, deadline)) continue;
    state_ = State::Error;
    return false;
  }
  return true;
}

std::string TcpClient::receive(std::chrono::milliseconds timeLimit) {
  if (state_ != State::Connected) return {};
  // A time-out returns empty with the state still Connected, which is how callers tell it apart
  // from a close.
  if (!waitFor(socket_, POLLIN, Clock::now() + timeLimit)) return {};
  std::string chunk(kReceiveChunkSize, '\0');
  for (;;) {
    const ssize_t got = ::recv(socket_, chunk.data(), chunk.size(), 0);
    if (got > 0) {
      chunk.resize(static_cast<std::size_t>(got));
      return chunk;
    }
    if (got < 0 && errno == EINTR) continue;
    // Readiness without any data leaves the connection as it was.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    // A zero-byte read is the peer's orderly close.
    state_ = got == 0 ? State::PeerClosed : State::Error;
    return {};
  }
}

TcpClient::Response TcpClient::receiveUntilClosed(std::size_t sizeLimit, std::chrono::milliseconds timeLimit) {
  Response response;
  const auto deadline = Clock::now() + timeLimit;
  while (state_ == State::Connected && Clock::now() < deadline) {
    // The cap is checked before each further read, so once the cap is reached the result is capped
    // and never complete, even if the peer was about to close.
    if (response.bytes.size() >= sizeLimit) {
      response.capped = true;
      return response;
    }
    std::string chunk = receive(std::chrono::milliseconds(millisecondsLeft(deadline)));
    // Whatever part of a chunk lies beyond the limit is dropped. With a 1000-byte limit and a
    // first read of 16384 bytes, 1000 are kept and the next pass returns capped.
    chunk.resize(std::min(chunk.size(), sizeLimit - response.bytes.size()));
    response.bytes += chunk;
  }
  // Only a peer close counts as complete. A time-out leaves the state Connected, and a broken read
  // leaves it Error.
  response.complete = state_ == State::PeerClosed;
  return response;
}

void TcpClient::close() {
  // A second call finds socket_ at -1 and closes nothing.
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  state_ = State::Closed;
}

}  // namespace platform
