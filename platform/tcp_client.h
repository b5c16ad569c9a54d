#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Every wait on a peer is bounded: a peer that never answers, never reads or never closes costs the
// run at most these times.
inline constexpr std::chrono::milliseconds kConnectTimeLimit{5000};
inline constexpr std::chrono::milliseconds kWriteTimeLimit{5000};
inline constexpr std::chrono::milliseconds kReadTimeLimit{15000};
// What one receive takes from the socket at most.
inline constexpr std::size_t kReceiveChunkSize = 16 * 1024;

// A TCP client connection over POSIX sockets, every call bounded by poll.
class TcpClient {
 public:
  enum class State {
    Closed,      // never connected, or closed by us
    Connected,   // open both ways
    PeerClosed,  // the peer has ended its side; what it sent before was read
    Error,       // the connection failed or broke
  };

  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects to host (a name or address) and port (a decimal text, 1 to 65535), trying each address
  // the name has, within `timeLimit` for each. False (state Error) when none accepts in time.
  bool connect(const std::string& host, const std::string& port,
               std::chrono::milliseconds timeLimit = kConnectTimeLimit);
  // Sends all the bytes within `timeLimit`. False (state Error) when that fails.
  bool send(std::string_view bytes, std::chrono::milliseconds timeLimit = kWriteTimeLimit);
  // Waits up to `timeLimit` for what the peer sends and returns what one read delivers (at most
  // kReceiveChunkSize bytes). Empty when nothing arrived in time, or when the peer closed or the
  // connection broke (see state()).
  std::string receive(std::chrono::milliseconds timeLimit);

  struct Response {
    std::string bytes;
    bool complete = false;  // the peer closed its side after sending; false on a time-out or error
    bool capped = false;    // `sizeLimit` bytes were read and the rest was left unread
  };
  // Reads what the peer sends until it closes its side, at most `sizeLimit` bytes, and all within
  // `timeLimit`.
  Response receiveUntilClosed(std::size_t sizeLimit, std::chrono::milliseconds timeLimit = kReadTimeLimit);

  void close();
  State state() const { return state_; }

 private:
  int socket_ = -1;
  State state_ = State::Closed;
};

}  // namespace platform
