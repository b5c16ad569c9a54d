/*
 * Tests drive InviteDialogue with scripted bot packets, checking the line it answers with and the
 * outcome it reports at each step, and check the nick and channel filters directly. Each play call
 * builds one dialogue and feeds it its steps in order, so the login, password and invite flags set
 * by earlier packets decide how later packets match. Failures name the scenario and the packet's
 * index.
 */
#include "release_commands/invite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolmar::InviteDialogue;
using tolmar::InviteRequest;
using Outcome = InviteDialogue::Outcome;

InviteRequest request(bool announce) {
  return {"Bob", "site", "party", "pw", announce, "Demo Site", "alice", "Racers"};
}

// One packet from the bot, the exact text expected back (empty for none) and the expected outcome.
struct Step {
  std::string packet;
  std::string sent;
  Outcome outcome = Outcome::Waiting;
};

void play(const char* name, bool announce, const std::vector<Step>& steps) {
  InviteDialogue dialogue(request(announce));
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const auto answer = dialogue.answer(steps[index].packet);
    EXPECT_EQ(answer.send, steps[index].sent) << name << ", packet " << index;
    EXPECT_EQ(answer.outcome, steps[index].outcome) << name << ", packet " << index;
  }
}

const Step kNickPrompt{"Please enter your nickname.\r\n", "party\r\n"};
const Step kPasswordPrompt{"\nEnter your password.\n", "pw\r\n"};
const Step kGreeting{"Connected to sitebot, running eggdrop v1.8.4\n", ".invite Bob #site\r\n"};

TEST(InviteDialogue, RulesInOrder) {
  const std::string announce =
      ".say #site Demo Site .:INVITE:. Site invite \x02" "Bob\x02 to #site by \x02" "alice\x02@\x02Racers\x02\r\n";
  // Without the announce, the bot's invite report ends the dialogue at once.
  play("invited", false, {kNickPrompt, kPasswordPrompt, kGreeting, {"Inviting Bob to #site.\n", "", Outcome::Invited}});
  play("report in other letter case", false,
       {kNickPrompt, kPasswordPrompt, kGreeting, {"INVITING bob TO #SITE.\n", "", Outcome::Invited}});
  // The bot's log of the say does not contain "Said to #site: Demo Site", so only the last packet
  // counts as the announce report.
  play("announced after the report of the say", true,
       {kNickPrompt, kPasswordPrompt, kGreeting, {"Inviting Bob to #site.\n", announce},
        {"[22:15:11] #party# (#site) say Demo Site .:INVITE:. Site invite", ""},
        {"Said to #site: Demo Site .:INVITE:. Site invite\n", "", Outcome::Invited}});
  // The password rule is checked before the greeting rule, so a packet holding both gets only the
  // password; the invite waits for the next greeting.
  play("prompt and greeting in one packet: the password only", false,
       {kNickPrompt, {"Enter your password.\nConnected to sitebot\n", "pw\r\n"}, kGreeting});
  // The bot logs (and may echo) the command before it acts on it: neither is the report.
  play("log and echo of a command that then fails", false,
       {kNickPrompt, kPasswordPrompt, kGreeting, {"[22:15:10] #party# (#site) invite Bob\n", ""},
        {".invite Bob #site\n", ""}, {"I'm not on #site right now!\n", "", Outcome::Failed}});
  play("wrong password", false, {kNickPrompt, kPasswordPrompt, {"Negative on that, Houston.\n", "", Outcome::Failed}});
  play("unknown login", false, {kNickPrompt, {"You don't have access.\n", "", Outcome::Failed}});
  for (const char* refusal : {"No such channel.", "I'm not chop on #site", "badpass", "MSGE12",
                              "You are not a channel op on #site."})
    play(refusal, false, {kNickPrompt, kPasswordPrompt, kGreeting, {refusal, "", Outcome::Failed}});
}

// An unmatched prompt answers with nothing and a Waiting outcome, not a refusal.
TEST(InviteDialogue, PasswordOnlyOnceAndOnlyAfterTheLogin) {
  // A password prompt before the nickname prompt gets nothing; a second prompt gets nothing either.
  play("prompt first", false, {{"Enter your password.\n", ""}, kNickPrompt, kPasswordPrompt, {"password:", ""}});
  play("nick prompt again", false, {kNickPrompt, {"Please enter your nickname.\n", ""}});
  play("greeting again", false, {kNickPrompt, kPasswordPrompt, kGreeting, {"Connected again\n", ""}});
}

TEST(InviteDialogue, ChatterIsAbsorbedUpToTheLimit) {
  InviteDialogue dialogue(request(false));
  // The counter is checked with <= before it is raised, so with a limit of 20 the packets 1 to 21
  // all wait.
  for (int packet = 1; packet <= tolmar::kInviteUnmatchedPacketLimit + 1; ++packet)
    EXPECT_EQ(dialogue.answer("chatter").outcome, Outcome::Waiting) << packet;
  // The 22nd unmatched packet fails.
  EXPECT_EQ(dialogue.answer("chatter").outcome, Outcome::Failed);
}

TEST(InviteDialogue, NickAndChannelCharacters) {
  for (const char* nick : {"bob", "Bob-2", "[away]", "a\\b`c_d^e{f|g}", "x"}) EXPECT_TRUE(tolmar::isIrcNick(nick)) << nick;
  // Rejected: an empty nick, a digit or "-" first, separators, line breaks, non-ASCII bytes and 31
  // characters, one over the limit.
  for (const char* nick : {"", "9lives", "-dash", "bob,carl", "bob carl", "bob\r\n.die", "b\xc3\xa9la", "#site",
                           "bob!x@y", "012345678901234567890123456789x"})
    EXPECT_FALSE(tolmar::isIrcNick(nick)) << nick;
  // Only blanks, commas, colons and control characters are refused, so a leading "&" passes.
  for (const char* channel : {"site", "my-site.eu", "&x"}) EXPECT_TRUE(tolmar::isIrcChannelName(channel)) << channel;
  for (const char* channel : {"", "a b", "a,b", "a:b", "a\x07", "a\r\n.die"})
    EXPECT_FALSE(tolmar::isIrcChannelName(channel)) << channel;
}

}  // namespace
