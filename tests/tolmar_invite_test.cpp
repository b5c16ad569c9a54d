/*
 * Tests SITE INVITE against an eggdrop partyline in four settings. These are refused or malformed
 * commands, a port no one listens on, a scripted fake partyline on a loopback server, and a real
 * bot on a local IRC network, which is skipped where the network cannot start. Each case points
 * the fixture's EGGDROP and INVITE keys at the listener through pointAtBot and runs the command
 * through siteCommand. It then checks the reply text, what the bot was sent, and that the run
 * ended within kDialogueBound.
 */
#include "tests/support/irc_network.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsite::IrcClient;
using testsite::IrcNetwork;
using testsite::LoopbackConnection;
using testsite::LoopbackServer;
using testsite::SiteCaller;
using testsite::TolmarSite;

// However the bot answers, the dialogue ends within its connected passes and a connect time.
constexpr auto kDialogueBound = 12s;

// A reply together with the wall time its run took.
struct Timed {
  std::string reply;
  std::chrono::steady_clock::duration took;
};

// Times the whole siteCommand, program start included, with the default caller.
Timed invite(const TolmarSite& site, const std::string& commandText) {
  const auto started = std::chrono::steady_clock::now();
  std::string reply = site.siteCommand(commandText);
  return {reply, std::chrono::steady_clock::now() - started};
}

// Each key is written by a separate setting call, and each call reloads Tolmar.ini. The channel is
// given without "#"; the expected replies show it with one.
void pointAtBot(const TolmarSite& site, int port, const std::string& login, const std::string& password,
                const std::string& channel, bool announce) {
  site.setting("EGGDROP", "eggdropPort", std::to_string(port));
  site.setting("EGGDROP", "eggdropLogin", login);
  site.setting("EGGDROP", "eggdropPasswd", password);
  site.setting("EGGDROP", "inviteChannel", channel);
  site.setting("INVITE", "inviteAnnounce", announce ? "1" : "0");
}

// A partyline that speaks the bot's lines: its prompts, its refusals, the greeting, the log line it
// writes before it acts on a command, and its reports. It records every line it was sent.
struct FakePartyline {
  // Guards heard, which the session fills while the server runs; the tests read heard only after
  // the server is gone.
  std::mutex mutex;
  std::vector<std::string> heard;

  void hear(const std::string& line) {
    std::lock_guard lock(mutex);
    heard.push_back(line);
  }

  // Login and password are each checked before the next prompt. A wrong one gets the bot's refusal
  // and the session ends, so nothing sent after it is heard.
  void session(LoopbackConnection& bot) {
    bot.send("\xff\xfb\x05\r\n\r\nsitebot  (Eggdrop v1.8.4)\r\n\r\nPlease enter your nickname.\r\n");
    const std::string login = bot.readLine();
    hear(login);
    if (login != "party") {
      bot.send("You don't have access.\n");
      return;
    }
    bot.send("\nEnter your password.\n");
    const std::string password = bot.readLine();
    hear(password);
    if (password != "s3cret-pw") {
      bot.send("Negative on that, Houston.\n");
      return;
    }
    bot.send("\nConnected to sitebot, running eggdrop v1.8.4\n");
    bot.send("Use .help for basic help.\n*** party joined the party line.\n");
    for (;;) {
      const std::string command = bot.readLine();
      // An empty line ends the loop, as happens when the connection closes.
      if (command.empty()) return;
      hear(command);
      const auto words = command.find(' ');
      const std::string verb = command.substr(0, words);
      if (verb == ".invite") {
        const auto channelStart = command.rfind(" #");
        // ".invite " is 8 characters, and the channel starts at the last " #": ".invite bob #site"
        // gives nick "bob" and channel "#site".
        const std::string nick = command.substr(8, channelStart - 8);
        const std::string channel = command.substr(channelStart + 1);
        bot.send("[22:15:10] #party# (" + channel + ") invite " + nick + "\n");
        // Only #site succeeds; #idle gets the not-joined answer, and any other channel the
        // unknown-channel one.
        if (channel == "#site")
          bot.send("Inviting " + nick + " to #site.\n");
        else if (channel == "#idle")
          bot.send("I'm not on #idle right now!\n");
        else
          bot.send("No such channel.\n");
      } else if (verb == ".say") {
        // ".say #site " is 11 characters, so text is whatever follows the channel.
        const std::string text = command.substr(11);
        bot.send("[22:15:11] #party# (#site) say " + text + "\n");
        bot.send("Said to #site: " + text + "\n");
      }
    }
  }
};

// The exact line the bot must be sent to announce the invite of guest, control bytes included.
const std::string kAnnounce = ".say #site Demo Site .:INVITE:. Site invite \x02guest\x02 to #site by \x02"
                              "alice\x02@\x02Racers\x02";

TEST(TolmarInvite, RefusalsAndSyntaxOpenNoConnection) {
  TolmarSite site;
  // The port is unused, so any attempt to connect would give a connection-failure reply instead.
  // The syntax reply shows these nicks are refused before that.
  pointAtBot(site, testsite::unusedLoopbackPort(), "party", "s3cret-pw", "site", false);
  const std::string syntax = " Syntax:  SITE INVITE <irc nickname>";
  // Refused: no nick, a double space, a comma, a leading digit or dash, a control byte, and
  // non-ASCII bytes. The lowercase command word still reaches the same reply.
  for (const char* command : {"INVITE", "INVITE  bob", "INVITE bob,carl", "INVITE 9lives", "INVITE -dash",
                              "INVITE bob\x07", "invite b\xc3\xa9la"})
    EXPECT_EQ(site.siteCommand(command), syntax) << command;
  // A channel list is refused as a failure, before any connection, since the port is still unused.
  site.setting("EGGDROP", "inviteChannel", "site,#other");
  EXPECT_EQ(site.siteCommand("INVITE bob"), " Failed to invite bob to #site,#other\r\n");
}

// Nothing listens, so the connect is refused at once rather than timing out.
TEST(TolmarInvite, NoBotListeningFailsAtOnce) {
  TolmarSite site;
  pointAtBot(site, testsite::unusedLoopbackPort(), "party", "s3cret-pw", "site", false);
  const auto result = invite(site, "INVITE bob");
  EXPECT_EQ(result.reply, " Connection failure with eggdrop.\r\n");
  EXPECT_LT(result.took, kDialogueBound);
}

TEST(TolmarInvite, FakePartylineRepliesOfEveryOutcome) {
  struct Case {
    const char* name;
    const char* login;
    const char* password;
    const char* channel;
    bool announce;
    const char* command;
    std::string reply;
    std::vector<std::string> heard;
  };
  // Extra words after the nick are ignored. A refused login or password ends the dialogue before
  // .invite, and a failed invite sends no .say even with announcing on.
  const std::vector<Case> cases = {
      {"invited", "party", "s3cret-pw", "site", false, "INVITE bob", " Inviting bob to #site\r\n",
       {"party", "s3cret-pw", ".invite bob #site"}},
      {"invited and announced", "party", "s3cret-pw", "site", true, "INVITE guest extra words",
       " Inviting guest to #site\r\n", {"party", "s3cret-pw", ".invite guest #site", kAnnounce}},
      {"wrong password", "party", "wrong", "site", false, "INVITE bob", " Failed to invite bob to #site\r\n",
       {"party", "wrong"}},
      {"unknown login", "stranger", "s3cret-pw", "site", false, "INVITE bob", " Failed to invite bob to #site\r\n",
       {"stranger"}},
      {"channel the bot has not joined", "party", "s3cret-pw", "idle", true, "INVITE bob",
       " Failed to invite bob to #idle\r\n", {"party", "s3cret-pw", ".invite bob #idle"}},
      {"channel the bot does not know", "party", "s3cret-pw", "other", false, "INVITE bob",
       " Failed to invite bob to #other\r\n", {"party", "s3cret-pw", ".invite bob #other"}},
  };
  // Each case gets a fresh site and partyline. The server's scope closes before the checks, so the
  // session has ended.
  for (const auto& c : cases) {
    TolmarSite site;
    FakePartyline partyline;
    Timed result;
    {
      LoopbackServer server([&](LoopbackConnection& bot, int) { partyline.session(bot); });
      pointAtBot(site, server.port(), c.login, c.password, c.channel, c.announce);
      result = invite(site, c.command);
    }
    EXPECT_EQ(result.reply, c.reply) << c.name;
    EXPECT_EQ(partyline.heard, c.heard) << c.name;
    EXPECT_LT(result.took, kDialogueBound) << c.name;
    // The password must not appear in what the program writes on stderr.
    EXPECT_EQ(site.lastRun().err.find("s3cret-pw"), std::string::npos) << c.name;
  }
}

TEST(TolmarInvite, SilentOrHangingUpBotEndsInTime) {
  struct Case {
    const char* name;
    LoopbackServer::Session session;
  };
  // The silent session waits 20s, past kDialogueBound, so the program must give up by itself. The
  // other session sends one line that is no prompt and hangs up.
  const std::vector<Case> cases = {
      {"accepts and never speaks", [](LoopbackConnection& bot, int) { bot.waitForClose(20s); }},
      {"hangs up without an answer", [](LoopbackConnection& bot, int) { bot.send("hello\r\n"); }},
  };
  for (const auto& c : cases) {
    TolmarSite site;
    Timed result;
    {
      LoopbackServer server(c.session);
      pointAtBot(site, server.port(), "party", "s3cret-pw", "site", false);
      result = invite(site, "INVITE bob");
    }
    // Both cases end with the same reply.
    EXPECT_EQ(result.reply, " Cannot connect to eggdrop.") << c.name;
    EXPECT_LT(result.took, kDialogueBound) << c.name;
  }
}

TEST(TolmarInvite, RealBotInvitesOnItsIrcNetwork) {
  IrcNetwork network;
  std::string reason;
  // Skipped, not failed, where the real network cannot start.
  if (!network.start(&reason)) GTEST_SKIP() << "no real bot: " << reason;

  IrcClient watcher;
  ASSERT_TRUE(watcher.connect(network.ircPort(), "watcher"));
  TolmarSite site;
  pointAtBot(site, network.partylinePort(), IrcNetwork::kPartyLogin, IrcNetwork::kPartyPassword, "site", false);

  auto result = invite(site, "INVITE watcher");
  EXPECT_EQ(result.reply, " Inviting watcher to #site\r\n");
  EXPECT_LT(result.took, kDialogueBound);
  // The watcher's own connection must see the INVITE the bot sends.
  EXPECT_NE(watcher.waitFor(" INVITE watcher "), "") << "the watcher was invited";

  // With announcing on, the watcher sits in the channel and sees the bot's announce.
  watcher.send("JOIN #site");
  // 366 ends the NAMES list an IRC server sends after a join, so the watcher is in #site before
  // the announce is made.
  ASSERT_NE(watcher.waitFor(" 366 "), "");
  site.setting("INVITE", "inviteAnnounce", "1");
  result = invite(site, "INVITE guest");
  EXPECT_EQ(result.reply, " Inviting guest to #site\r\n");
  EXPECT_NE(watcher.waitFor("PRIVMSG #site :Demo Site .:INVITE:. Site invite \x02guest\x02 to #site by "
                            "\x02"
                            "alice\x02@\x02Racers\x02"),
            "");

  struct Failure {
    const char* name;
    const char* password;
    const char* channel;
    std::string reply;
  };
  for (const auto& failure : std::vector<Failure>{
           {"wrong password", "wrong", "site", " Failed to invite bob to #site\r\n"},
           {"channel the bot is not on", IrcNetwork::kPartyPassword, "idle", " Failed to invite bob to #idle\r\n"},
           {"channel the bot does not know", IrcNetwork::kPartyPassword, "other",
            " Failed to invite bob to #other\r\n"}}) {
    // The same site is reused, so each loop rewrites the bot keys. Announcing is on, and the reply
    // must still be the failure.
    pointAtBot(site, network.partylinePort(), IrcNetwork::kPartyLogin, failure.password, failure.channel, true);
    result = invite(site, "INVITE bob");
    EXPECT_EQ(result.reply, failure.reply) << failure.name;
    EXPECT_LT(result.took, kDialogueBound) << failure.name;
  }
}

}  // namespace
