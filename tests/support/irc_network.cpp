/*
 * Drives a loopback IRC network for tests. A line-based client reads and answers the server. The
 * starter writes ngircd and eggdrop configurations into a temporary folder and launches both, as
 * nobody under root. It then waits until the bot is opped in #site and answers on its partyline.
 * One deadline bounds every wait in start, and each failure returns false with a reason, often the
 * tail of a log.
 */
#include "tests/support/irc_network.h"

#include "platform/process.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace testsite {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bot joins, is opped and takes in the channel within about 20 seconds on a quiet machine.
constexpr auto kStartTimeLimit = 60s;
// The uid and gid of nobody, matching the --reuid and --regid given to setpriv.
constexpr uid_t kNobody = 65534;

// Keeps only the last 1500 characters of a log, so a failure reason carries the log's end without
// all of it.
std::string tail(const std::string& text) { return text.size() > 1500 ? text.substr(text.size() - 1500) : text; }

}  // namespace

bool IrcClient::connect(int port, const std::string& nick) {
  if (!open(port)) return false;
  send("NICK " + nick);
  send("USER " + nick + " 0 * :test client");
  // Registration counts as done once the numeric 001 welcome arrives; no welcome within waitFor's
  // default ten seconds means failure.
  return !waitFor(" 001 ").empty();
}

void IrcClient::send(const std::string& line) {
  (void)connection_.send(line + "\r\n");
}

std::string IrcClient::waitFor(const std::string& text, std::chrono::milliseconds timeLimit) {
  const auto deadline = Clock::now() + timeLimit;
  for (;;) {
    // Whole lines are taken from the buffer first; a partial line stays in pending_ until the rest
    // arrives, and lines after a match wait for the next call.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // PINGs are answered even while other text is awaited, so the server keeps the connection
      // through long waits.
      if (line.rfind("PING ", 0) == 0) send("PONG " + line.substr(5));
      if (line.find(text) != std::string::npos) return line;
    }
    // Each receive waits only for the time left, so the whole call stays within its limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    const std::string got = connection_.receive(std::chrono::milliseconds(left));
    if (got.empty()) return {};  // nothing in time, or the server closed
    pending_ += got;
  }
}

IrcNetwork::IrcNetwork() = default;

// The bot is stopped before the server it is connected to.
IrcNetwork::~IrcNetwork() {
  stop(botProcess_);
  stop(serverProcess_);
}

bool IrcNetwork::start(std::string* reason) {
  const auto ngircd = platform::findInPath("ngircd");
  const auto eggdrop = platform::findInPath("eggdrop");
  if (!ngircd || !eggdrop) {
    *reason = "ngircd or eggdrop is not installed (make test installs both)";
    return false;
  }
  std::vector<std::string> asBotUser;
  if (::geteuid() == 0) {
    const auto setpriv = platform::findInPath("setpriv");
    if (!setpriv) {
      *reason = "eggdrop refuses root and setpriv is missing";
      return false;
    }
    // Put in front of both commands, so ngircd and eggdrop run as nobody with no extra groups.
    asBotUser = {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The folder goes to nobody so that the bot can write its channel, user and pid files there.
    if (::chown(folder_.root().c_str(), kNobody, kNobody) != 0) {
      *reason = "cannot hand the bot's folder to nobody";
      return false;
    }
  }
  ircPort_ = unusedLoopbackPort();
  partylinePort_ = unusedLoopbackPort();
  const std::string root = folder_.root();

  folder_.write("ngircd.conf", "[Global]\nName = irc.test.local\nInfo = test network\nListen = 127.0.0.1\nPorts = " +
                                   std::to_string(ircPort_) + "\nPidFile = " + root +
                                   "ngircd.pid\nMotdPhrase = test\n[Limits]\nPingTimeout = 300\n"
                                   "[Options]\nPAM = no\nDNS = no\nIdent = no\n");
  // On the loaded event the bot creates the partyline user with its password and flags at every
  // start.
  folder_.write("bot.conf",
                "set mod-path \"/usr/lib/eggdrop/modules/\"\n"
                "set help-path \"/usr/share/eggdrop/help/\"\n"
                "set text-path \"/usr/share/eggdrop/text/\"\n"
                "set motd \"/usr/share/eggdrop/text/motd\"\n"
                "set nick \"" + std::string(kBotNick) + "\"\nset altnick \"sitebot2\"\nset realname \"site bot\"\n"
                "set username \"sitebot\"\nset admin \"test\"\nset network \"test\"\n"
                "set userfile \"" + root + "bot.user\"\nset chanfile \"" + root + "bot.chan\"\n"
                "set pidfile \"" + root + "bot.pid\"\n"
                "set telnet-flood 0:0\nset protect-telnet 0\nset die-on-sigterm 1\nset listen-addr \"127.0.0.1\"\nlisten " + std::to_string(partylinePort_) + " all\n"
                "loadmodule blowfish\nloadmodule channels\nloadmodule server\nloadmodule ctcp\nloadmodule irc\n"
                "loadmodule console\n"
                "set servers { 127.0.0.1:" + std::to_string(ircPort_) + " }\nset net-type 5\n"
                "channel add #site\nchannel add #idle { +inactive }\n"
                "bind evnt - loaded site:partyUser\n"
                "proc site:partyUser {type} {\n"
                "  adduser " + kPartyLogin + "\n"
                "  setuser " + kPartyLogin + " HOSTS -telnet!*@*\n"
                "  setuser " + kPartyLogin + " PASS " + kPartyPassword + "\n"
                "  chattr " + kPartyLogin + " +mnop\n"
                "}\n");
  folder_.write("bot.user", "#4v: eggdrop v1.8.4 -- sitebot -- written by the test\n");
  for (const char* file : {"bot.user", "bot.conf"})
    if (::geteuid() == 0 && ::chown(folder_.path(file).c_str(), kNobody, kNobody) != 0) {
      *reason = "cannot hand the bot's files to nobody";
      return false;
    }

  std::vector<std::string> server = asBotUser;
  server.insert(server.end(), {*ngircd, "-n", "-f", root + "ngircd.conf"});
  serverProcess_ = startLogged(server, root, root + "ngircd.log");
  // One deadline covers the server's start, the bot's op and the partyline, so start as a whole is
  // bounded by kStartTimeLimit.
  const auto deadline = Clock::now() + kStartTimeLimit;
  bool listening = false;
  // Tries a connection every 100 ms until one succeeds, ngircd exits or the deadline passes.
  while (running(serverProcess_) && !(listening = IrcClient().open(ircPort_)) && Clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  if (!listening) {
    *reason = "ngircd did not start: " + tail(folder_.read("ngircd.log"));
    return false;
  }

  std::vector<std::string> bot = asBotUser;
  bot.insert(bot.end(), {*eggdrop, "-n", root + "bot.conf"});
  botProcess_ = startLogged(bot, root, root + "bot.log");
  IrcClient observer;
  if (!observer.connect(ircPort_, "observer")) {
    *reason = "ngircd does not welcome a client";
    return false;
  }
  bool opped = false;
  // Asks for the channel's names until the bot appears with @, which marks it opped.
  while (!opped && running(botProcess_) && Clock::now() < deadline) {
    observer.send("NAMES #site");
    opped = !observer.waitFor(std::string("@") + kBotNick, 1s).empty();
  }
  // The bot acts on the channel only once it has taken in the channel's state, a while after its
  // join: until its partyline invites, the bot is not ready.
  while (opped && running(botProcess_) && Clock::now() < deadline) {
    IrcClient partyline;
    // Any login step that gets no prompt within five seconds ends the loop, and start fails.
    if (!partyline.open(partylinePort_) || partyline.waitFor("nickname", 5s).empty()) break;
    partyline.send(kPartyLogin);
    if (partyline.waitFor("password", 5s).empty()) break;
    partyline.send(kPartyPassword);
    if (partyline.waitFor("joined the party line", 5s).empty()) break;
    // Up to 20 invites; the first one the bot confirms shows that it acts on #site, and start
    // succeeds.
    for (int attempt = 0; attempt < 20 && Clock::now() < deadline; ++attempt) {
      partyline.send(".invite observer #site");
      if (!partyline.waitFor("Inviting observer", 1s).empty()) return true;
    }
  }
  *reason = "eggdrop did not sit opped in #site: " + tail(folder_.read("bot.log"));
  return false;
}

}  // namespace testsite
