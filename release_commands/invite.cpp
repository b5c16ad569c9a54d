#include "release_commands/invite.h"

#include "platform/announce_file.h"
#include "platform/tcp_client.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tolmar {

namespace {

constexpr std::string_view kSyntaxReply = " Syntax:  SITE INVITE <irc nickname>";
constexpr std::string_view kConnectionFailureReply = " Connection failure with eggdrop.\r\n";
constexpr std::string_view kCannotConnectReply = " Cannot connect to eggdrop.";
constexpr std::size_t kLongestNick = 30;
constexpr std::size_t kLongestChannelName = 49;

// What the bot answers when the invite or the login is refused. Besides the bot's classic texts: its
// answers for a channel it has not joined, a refused password and a login without rights there.
constexpr std::array<std::string_view, 8> kRefusals = {
    "No such channel", "I'm not chop on", "badpass",   "You don't have access",
    "MSGE12",          "I'm not on #",    "Negative on that", "You are not a channel op"};

bool isNickSpecial(char c) { return std::string_view("[]\\`_^{|}").find(c) != std::string_view::npos; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isIrcNick(const std::string& nick) {
  if (nick.empty() || nick.size() > kLongestNick) return false;
  if (!isLetter(nick[0]) && !isNickSpecial(nick[0])) return false;
  return std::all_of(nick.begin(), nick.end(),
                     [](char c) { return isLetter(c) || isDigit(c) || isNickSpecial(c) || c == '-'; });
}

bool isIrcChannelName(const std::string& channel) {
  if (channel.empty() || channel.size() > kLongestChannelName) return false;
  return std::none_of(channel.begin(), channel.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return code <= ' ' || code == 127 || c == ',' || c == ':';
  });
}

std::string inviteSuccessReply(const std::string& nick, const std::string& channel) {
  return " Inviting " + nick + " to #" + channel + "\r\n";
}

std::string inviteFailureReply(const std::string& nick, const std::string& channel) {
  return " Failed to invite " + nick + " to #" + channel + "\r\n";
}

std::string InviteDialogue::inviteLine() const {
  return ".invite " + request_.nick + " #" + request_.channel + "\r\n";
}

std::string InviteDialogue::announceLine() const {
  // Names from the server's argument line and the settings become one partyline command: a line
  // break inside them would start a second one.
  const std::string bold(1, platform::kBold);
  return ".say #" + request_.channel + " " + platform::stripNewlines(request_.fullName) +
         " .:INVITE:. Site invite " + bold + request_.nick + bold + " to #" + request_.channel + " by " + bold +
         platform::stripNewlines(request_.userName) + bold + "@" + bold +
         platform::stripNewlines(request_.groupName) + bold + "\r\n";
}

InviteDialogue::Answer InviteDialogue::answer(const std::string& packet) {
  // The login and the password are each sent once, the password only in answer to its prompt after
  // the login.
  if (!loginSent_ && platform::containsNoCase(packet, "nickname")) {
    loginSent_ = true;
    return {request_.login + "\r\n", Outcome::Waiting};
  }
  if (loginSent_ && !passwordSent_ && platform::containsNoCase(packet, "password")) {
    passwordSent_ = true;
    return {request_.password + "\r\n", Outcome::Waiting};
  }
  if (!inviteSent_ && platform::containsNoCase(packet, "Connected")) {
    inviteSent_ = true;
    return {inviteLine(), Outcome::Waiting};
  }
  // The bot logs and may echo the command ("invite <nick>") before it knows the outcome: only its
  // report of the invite sent to the server counts, and likewise the report of the announce.
  if (inviteSent_ && !announceSent_ &&
      platform::containsNoCase(packet, "Inviting " + request_.nick + " to #" + request_.channel)) {
    if (!request_.announce) return {"", Outcome::Invited};
    announceSent_ = true;
    return {announceLine(), Outcome::Waiting};
  }
  if (announceSent_ &&
      platform::containsNoCase(packet, "Said to #" + request_.channel + ": " + platform::stripNewlines(request_.fullName)))
    return {"", Outcome::Invited};
  for (const auto refusal : kRefusals)
    if (platform::containsNoCase(packet, std::string(refusal))) return {"", Outcome::Failed};
  if (unmatchedPackets_ <= kInviteUnmatchedPacketLimit) {
    ++unmatchedPackets_;
    return {"", Outcome::Waiting};
  }
  return {"", Outcome::Failed};
}

void siteInvite(SiteRun& run) {
  if (!commandGate(run, run.config.inviteUserLevel, run.config.inviteAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() < 2 || !isIrcNick(words[1])) {
    run.reply(std::string(kSyntaxReply));
    return;
  }
  const InviteRequest request{words[1],
                              run.config.inviteChannel,
                              run.config.eggdropLogin,
                              run.config.eggdropPasswd,
                              run.config.inviteAnnounce,
                              run.config.FullName,
                              run.context.userName,
                              run.context.groupName};
  if (!isIrcChannelName(request.channel)) {
    run.reply(inviteFailureReply(request.nick, request.channel));
    return;
  }

  platform::TcpClient socket;
  if (!socket.connect(run.config.eggdropHost, run.config.eggdropPort)) {
    run.reply(std::string(kConnectionFailureReply));
    return;
  }
  InviteDialogue dialogue(request);
  for (int connectedPasses = 0;;) {
    if (socket.state() == platform::TcpClient::State::Connected) ++connectedPasses;
    std::string packet;
    const auto passEnd = std::chrono::steady_clock::now() + kInvitePassLength;
    while (socket.state() == platform::TcpClient::State::Connected && packet.size() < kInvitePacketLimit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(passEnd - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      packet += socket.receive(left);
    }
    if (!packet.empty()) {
      const auto answer = dialogue.answer(packet);
      if (!answer.send.empty() && !socket.send(answer.send)) {
        socket.close();
        run.reply(std::string(kConnectionFailureReply));
        return;
      }
      if (answer.outcome != InviteDialogue::Outcome::Waiting) {
        socket.close();
        run.reply(answer.outcome == InviteDialogue::Outcome::Invited
                      ? inviteSuccessReply(request.nick, request.channel)
                      : inviteFailureReply(request.nick, request.channel));
        return;
      }
    }
    // A bot that hangs up or breaks the link without a recognised answer, or never finishes the
    // dialogue, has not invited anyone.
    if (socket.state() != platform::TcpClient::State::Connected || connectedPasses >= kInviteConnectedPasses) {
      socket.close();
      run.reply(std::string(kCannotConnectReply));
      return;
    }
  }
}

}  // namespace tolmar
