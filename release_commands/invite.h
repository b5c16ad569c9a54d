#pragma once

#include "site_frame/site_run.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tolmar {

// INVITE: the site's IRC bot invites a user into the site's channel over the bot's partyline.
void siteInvite(SiteRun& run);

// The partyline is read in passes of this length; what arrives within one pass is one packet. The
// dialogue gets kInviteConnectedPasses passes once connected (10 seconds in all).
inline constexpr std::chrono::milliseconds kInvitePassLength{200};
inline constexpr int kInviteConnectedPasses = 50;
// A pass ends early once this much has arrived: a flood from the bot is taken in bounded packets.
inline constexpr std::size_t kInvitePacketLimit = 64 * 1024;
// Packets that match no rule are absorbed up to this many; the next one fails the invite.
inline constexpr int kInviteUnmatchedPacketLimit = 20;

// Nick and channel go into a command line on the bot: only IRC nick characters (a letter or one of
// "[]\`_^{|}" first, then also digits and "-"), and a channel name (without its "#") free of blanks,
// commas, colons and control characters, may reach it.
bool isIrcNick(const std::string& nick);
bool isIrcChannelName(const std::string& channel);

std::string inviteSuccessReply(const std::string& nick, const std::string& channel);
std::string inviteFailureReply(const std::string& nick, const std::string& channel);

struct InviteRequest {
  std::string nick;
  std::string channel;  // without "#"
  std::string login, password;
  bool announce = false;
  std::string fullName, userName, groupName;  // for the announce line
};

// The partyline dialogue: each packet the bot sends is answered by the first rule it matches.
class InviteDialogue {
 public:
  enum class Outcome { Waiting, Invited, Failed };
  struct Answer {
    std::string send;  // a line ended by CR LF to send, or empty
    Outcome outcome = Outcome::Waiting;
  };

  explicit InviteDialogue(InviteRequest request) : request_(std::move(request)) {}
  Answer answer(const std::string& packet);

  // The lines sent to the bot for the request, in dialogue order.
  std::string inviteLine() const;
  std::string announceLine() const;

 private:
  InviteRequest request_;
  bool loginSent_ = false;
  bool passwordSent_ = false;
  bool inviteSent_ = false;
  bool announceSent_ = false;
  int unmatchedPackets_ = 0;
};

}  // namespace tolmar
