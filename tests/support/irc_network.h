#pragma once

#include "platform/tcp_client.h"
#include "tests/support/temporary_folder.h"

#include <chrono>
#include <string>

namespace testsite {

// A little IRC client for tests: registers a nick on the server and reads what reaches it.
class IrcClient {
 public:
  // Connects and registers the nick; false when the server does not welcome it in time.
  bool connect(int port, const std::string& nick);
  void send(const std::string& line);  // CR LF is added
  // Reads lines (answering PINGs) until one contains `text`; that line, or empty after the time.
  std::string waitFor(const std::string& text, std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

 private:
  friend class IrcNetwork;  // speaks to the bot's partyline over the same line reader
  bool open(int port) { return connection_.connect("127.0.0.1", std::to_string(port)); }

  platform::TcpClient connection_;
  std::string pending_;
};

// An IRC network on loopback for the bot tests: ngircd on a free port, and an eggdrop bot that joins
// its channel #site (first in, so opped), keeps the channel #idle configured but never joins it, and
// opens its partyline on a free port to the user `kPartyLogin` with the password `kPartyPassword`.
// Both run from a temporary folder with configurations of their own, never the system's: a service
// the ngircd package may have started keeps its own port. eggdrop refuses root, so under root both run
// as the user nobody.
class IrcNetwork {
 public:
  static constexpr const char* kBotNick = "sitebot";
  static constexpr const char* kPartyLogin = "party";
  static constexpr const char* kPartyPassword = "s3cret-pw";

  IrcNetwork();
  ~IrcNetwork();
  IrcNetwork(const IrcNetwork&) = delete;
  IrcNetwork& operator=(const IrcNetwork&) = delete;

  // Starts both and waits until the bot sits opped in #site. False, with the reason, when the
  // packages are missing or cannot run here.
  bool start(std::string* reason);

  int ircPort() const { return ircPort_; }
  int partylinePort() const { return partylinePort_; }

 private:
  TemporaryFolder folder_{"irc-network"};
  int ircPort_ = 0;
  int partylinePort_ = 0;
  int serverProcess_ = -1;
  int botProcess_ = -1;
};

}  // namespace testsite
