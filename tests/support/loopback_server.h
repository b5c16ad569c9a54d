#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testsite {

// One accepted connection of a LoopbackServer, as its session sees it. Every wait is bounded.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(int socket) : socket_(socket) {}
  // Sends the bytes as one write (the client sees them as one packet when it keeps up).
  void send(const std::string& bytes);
  // The next line the client sent, without its CR LF; empty when none came within the time.
  std::string readLine(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000));
  // Everything the client sends until it has sent `terminator` (included), or the time is up.
  std::string readUntil(const std::string& terminator,
                        std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000));
  // Waits until the client closes (or the time is up), reading and dropping what it sends.
  void waitForClose(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000));

 private:
  int socket_;
  std::string pending_;
};

// A TCP server on 127.0.0.1 and a free port, answering `connections` connections one after the other
// with the session in a thread of its own; the connection closes when the session returns. The
// destructor waits for the thread.
class LoopbackServer {
 public:
  using Session = std::function<void(LoopbackConnection&, int connectionNumber)>;
  LoopbackServer(Session session, int connections = 1);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on (it was free a moment ago).
int unusedLoopbackPort();

// A local socket listening at `path` (a compositor's or a display server's stand-in) that accepts
// nobody itself: a client's connect succeeds and is then left waiting. Closed with the object.
class LocalListener {
 public:
  explicit LocalListener(const std::string& path);
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  bool listening() const { return socket_ >= 0; }

 private:
  int socket_ = -1;
};

}  // namespace testsite
