#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

// Three users: alice of Racers, Bob and joe of staff (in two spellings).
const std::string kUsers =
    "alice:x:0:0:Racers:1:0:1:3:0:0:0:0:0:0:2500.00:0:0\r\n"
    "Bob:x:0:0:staff:1:0:1:3:0:0:0:0:0:0:120.50:0:0\r\n"
    "joe:x:0:0:STAFF:1:0:1:3:0:0:0:0:0:0:10.00:0:0\r\n";

// The date text that starts every record: "Mon Jan 5 13:04:05 2004".
const std::string kDate = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

std::string record(const std::string& recipient, const std::string& sender, const std::string& text) {
  return kDate + "\\|1\\|" + recipient + "\\|" + sender + "\\|" + text + "\r\n";
}

// The store's lines as a pattern: each an unread record of its own.
void expectStore(const std::string& store, const std::vector<std::string>& records) {
  std::string pattern;
  for (const auto& r : records) pattern += r;
  EXPECT_TRUE(std::regex_match(store, std::regex(pattern))) << store;
}

class TolmarMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { site.write("raiden/users.txt", kUsers); }
  std::string store() const { return site.read("tolmar/msg.dat"); }
  std::string msg(const std::string& text, const std::string& user = "alice") const {
    SiteCaller caller;
    caller.user = user;
    return site.siteCommand("MSG " + text, caller);
  }
  TolmarSite site;
};

TEST_F(TolmarMessagesTest, SendFormsWriteTheirRecordsAndAnswers) {
  EXPECT_EQ(msg("bob hi  there"), " Message sent successfully to bob\r\n");
  expectStore(store(), {record("Bob", "alice", "hi  there")});

  site.write("tolmar/msg.dat", "");
  EXPECT_EQ(msg("=Staff meeting at 8"), " Message sent to 2 users\r\n");
  expectStore(store(), {record("Bob", "alice", "meeting at 8"), record("joe", "alice", "meeting at 8")});

  site.write("tolmar/msg.dat", "");
  EXPECT_EQ(msg("=racers go"), " Message sent to 1 user\r\n");
  expectStore(store(), {record("alice", "alice", "go")});

  site.write("tolmar/msg.dat", "");
  EXPECT_EQ(msg("* hello there"), " Message sent successfully to all users\r\n");
  expectStore(store(), {record("alice", "alice", "hello there"), record("Bob", "alice", "hello there"),
                        record("joe", "alice", "hello there")});

  site.write("tolmar/msg.dat", "");
  EXPECT_EQ(msg("{ bob nobody joe} see <br>you"),
            " Successfully sent message to bob\r\n Error sending message to nobody\r\n Error sending message to joe}\r\n\r\n");
  expectStore(store(), {record("Bob", "alice", "see <br>you")});
}

TEST_F(TolmarMessagesTest, SendRefusalsWriteNothing) {
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"nobody hi", " 'nobody' is not a valid user on this site!!\r\n"},
      {"bob", " Empty message text, nothing sent.\r\n"},
      {"=staff", " Syntax:  SITE MSG =<group> <message>\r\n"},
      {"=nogroup hi", " You can't send a message to this group.\r\n"},
      {"* hello", " Syntax:  SITE MSG * <message>\r\n"},
      {"{ bob }", " Empty message text, nothing sent.\r\n"},
      {"{ bob joe", " Empty message text, nothing sent.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(c.command), c.answer) << c.command;
  EXPECT_FALSE(site.exists("tolmar/msg.dat"));

  std::filesystem::remove(site.path("raiden/users.txt"));
  EXPECT_EQ(msg("bob hi"), " User file not found, aborting...\r\n");
  EXPECT_FALSE(site.exists("tolmar/msg.dat"));
}

// A store that cannot be written (a FIFO by its name): no send form reports success, and each says
// to whom it could not send.
TEST_F(TolmarMessagesTest, AFailedWriteIsNeverAnsweredAsSent) {
  ASSERT_EQ(::mkfifo(site.path("tolmar/msg.dat").c_str(), 0666), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"bob hi", " Error sending message to bob\r\n"},
      {"=staff hi", " Error sending message to =staff\r\n"},
      {"* hi there", " Error sending message to all users\r\n"},
      {"{ Bob nobody } hi", " Error sending message to Bob\r\n Error sending message to nobody\r\n\r\n"},
  };
  for (const auto& [command, answer] : cases) {
    EXPECT_EQ(msg(command), answer) << command;
    EXPECT_NE(site.lastRun().err.find("An error occured!"), std::string::npos) << command;
  }
}

TEST_F(TolmarMessagesTest, UsageBoxWithoutAnAction) {
  std::string box = site.siteCommand("MSG");
  EXPECT_EQ(box.rfind("   .____  __________________________________________________________________\r\n", 0), 0u) << box;
  EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 15);
  EXPECT_NE(box.find(" | SITE MSG * <message>                   - send msg to every1               |\r\n `" +
                     std::string(75, '-') + "'\r\n"),
            std::string::npos)
      << box;
}

TEST_F(TolmarMessagesTest, IncomingReadTreadSavePurge) {
  const std::string rule = " " + std::string(74, '-') + "\r\n";
  site.write("tolmar/msg.dat",
             "Mon Jan 5 13:04:05 2004|1|Bob|alice|first<br>line two\r\n"
             "Mon Jan 5 13:05:05 2004|1|joe|alice|not yours\r\n"
             "Mon Jan 5 13:06:05 2004|1|1|Bob|to user one\r\n");
  SiteCaller bob;
  bob.user = "Bob";
  site.runTolmar({site.argumentLine("MSG INCOMING", bob)});
  EXPECT_EQ(site.reply("ask-onPreCwd"), "1\r\n You have messages in INBOX. Type SITE MSG READ to read them.\r\n\r\n");
  SiteCaller lowerBob = bob;
  lowerBob.user = "bob";
  lowerBob.eventId = "4712";
  site.runTolmar({site.argumentLine("MSG INCOMING", lowerBob)});
  EXPECT_EQ(site.reply("ask-onPreCwd", "4712"), "1\r\n");

  EXPECT_EQ(msg("read", "Bob"), "\r\n\r\n From: alice (Mon Jan 5 13:04:05 2004)\r\n" + rule +
                                    " first\r\nline two\r\n\r\n Messages moved to TRASH.  Type SITE MSG SAVE to keep them.\r\n");
  EXPECT_EQ(store(),
            "Mon Jan 5 13:04:05 2004|0|Bob|alice|first<br>line two\r\n"
            "Mon Jan 5 13:05:05 2004|1|joe|alice|not yours\r\n"
            "Mon Jan 5 13:06:05 2004|1|1|Bob|to user one\r\n");
  EXPECT_EQ(msg("READ", "Bob"), " You do not have any messages waiting to be read.");
  EXPECT_EQ(msg("TREAD", "Bob"), "\r\n\r\n From: alice (Mon Jan 5 13:04:05 2004)\r\n" + rule +
                                     " first\r\nline two\r\n\r\n Type SITE MSG PURGE to delete these messages now.\r\n");

  // A new message while the TRASH holds one: READ shows it and leaves it unread.
  EXPECT_EQ(msg("Bob again", "joe"), " Message sent successfully to Bob\r\n");
  std::string second = msg("Read", "Bob");
  EXPECT_NE(second.find(" again\r\n\r\n You have messages in TRASH.\r\n Use SITE MSG PURGE to delete them or SITE MSG "
                        "TREAD to read them.\r\n Your messages have NOT been removed from INBOX.\r\n"),
            std::string::npos)
      << second;
  EXPECT_EQ(msg("save", "Bob"), " You have new messages, read them first!");

  // SAVE and PURGE touch only the caller's own TRASH.
  site.write("tolmar/msg.dat",
             "Mon Jan 5 13:04:05 2004|0|Bob|alice|mine\r\n"
             "  Mon Jan 5 13:05:05 2004|0|joe|alice|his  \r\n");
  EXPECT_EQ(msg("SAVE", "Bob"), " Your messages have been moved to the INBOX.");
  EXPECT_EQ(store(), "Mon Jan 5 13:04:05 2004|1|Bob|alice|mine\r\nMon Jan 5 13:05:05 2004|0|joe|alice|his\r\n");
  EXPECT_EQ(msg("SAVE", "Bob"), " Your TRASH is empty, aborting...");
  EXPECT_EQ(msg("PURGE", "Bob"), " Your TRASH has been emptied.");
  EXPECT_EQ(store(), "Mon Jan 5 13:04:05 2004|1|Bob|alice|mine\r\nMon Jan 5 13:05:05 2004|0|joe|alice|his\r\n");
  EXPECT_EQ(msg("PURGE", "joe"), " Your TRASH has been emptied.");
  EXPECT_EQ(store(), "Mon Jan 5 13:04:05 2004|1|Bob|alice|mine\r\n");
}

// A READ killed while it rewrote msg.dat left its copy beside it; the next rewrite (another READ) takes
// it when its writer is gone, and leaves a running writer's copy alone. A send only appends: it makes
// no copy and sweeps none.
TEST_F(TolmarMessagesTest, TheNextRewriteOfTheStoreSweepsACopyAKilledOneLeft) {
  const std::string gone = "tolmar/" + testsite::temporaryCopyName("msg.dat", testsite::endedProcessId());
  const std::string kept = "tolmar/" + testsite::temporaryCopyName("msg.dat", ::getpid());
  site.write(gone, std::string(1000, 'h'));
  site.write(kept, "kept");
  EXPECT_EQ(msg("Bob hello"), " Message sent successfully to Bob\r\n");
  EXPECT_TRUE(site.exists(gone));
  EXPECT_NE(msg("READ", "Bob").find(" hello\r\n"), std::string::npos);
  EXPECT_NE(store().find("|0|Bob|alice|hello\r\n"), std::string::npos);
  EXPECT_FALSE(site.exists(gone));
  EXPECT_EQ(site.read(kept), "kept");
}

// A board at its bound: every send form answers that it is full and writes nothing, the board is
// still read and rewritten, and a logout that drops read messages makes room again.
TEST_F(TolmarMessagesTest, AFullBoardRefusesSendsAndStaysReadable) {
  const std::string full = " The message board is full, nothing sent.\r\n";
  const std::string waiting = "Mon Jan 5 13:04:05 2004|1|Bob|alice|waiting\r\n";
  const std::string trashHead = "Mon Jan 5 13:05:05 2004|0|alice|joe|";
  const std::string trash = trashHead + std::string(1000, 'f') + "\r\n";
  // Ten bytes under the bound, less than any record takes.
  const std::size_t size = platform::kRecordFileLimit - 10;
  std::string board = waiting;
  while (board.size() + 2 * trash.size() <= size) board += trash;
  board += trashHead + std::string(size - board.size() - trashHead.size() - 2, 'f') + "\r\n";
  ASSERT_EQ(board.size(), size);
  site.write("tolmar/msg.dat", board);
  board.clear();
  auto storeSize = [&] { return std::filesystem::file_size(site.path("tolmar/msg.dat")); };

  for (const char* send : {"bob hi", "=staff hi", "* hi there", "{ Bob joe } hi"}) {
    EXPECT_EQ(msg(send), full) << send;
  }
  EXPECT_EQ(storeSize(), size);
  std::string read = msg("READ", "Bob");
  EXPECT_NE(read.find(" waiting\r\n\r\n Messages moved to TRASH."), std::string::npos) << read.substr(0, 300);
  EXPECT_EQ(storeSize(), size);

  SiteCaller alice;
  alice.user = "alice";
  EXPECT_EQ(site.siteCommand("LASTON LOGOUT", alice), "");
  EXPECT_EQ(store(), "Mon Jan 5 13:04:05 2004|0|Bob|alice|waiting\r\n");
  EXPECT_EQ(msg("bob hi"), " Message sent successfully to bob\r\n");
}

// A board already past the record bound (a big TRASH of alice's): it is still
// read and noticed, a send into it is refused, and a logout that drops read messages shrinks it under
// the bound again, keeping every other record as it was.
TEST_F(TolmarMessagesTest, ABoardPastTheBoundIsReadAndShrinksAtLogout) {
  const std::string rule = " " + std::string(74, '-') + "\r\n";
  const std::string forJoe = "Mon Jan 5 13:04:05 2004|1|joe|alice|first for joe\r\n";
  const std::string forJoeLater = "Mon Jan 5 13:07:05 2004|1|joe|Bob|second for joe\r\n";
  const std::string forBob = "Mon Jan 5 13:08:05 2004|1|Bob|joe|behind the trash<br>two\r\n";
  std::string trash;
  while (trash.size() < 1024 * 1024) trash += "Mon Jan 5 13:05:05 2004|0|alice|joe|" + std::string(1000, 'f') + "\r\n";
  {
    std::ofstream board(site.path("tolmar/msg.dat"), std::ios::binary);
    board << forJoe;
    while (static_cast<std::size_t>(board.tellp()) <= platform::kRecordFileLimit) board << trash;
    board << forJoeLater << trash << forBob;
  }
  const auto size = std::filesystem::file_size(site.path("tolmar/msg.dat"));
  ASSERT_GT(size, platform::kRecordFileLimit);
  trash.clear();

  SiteCaller bob;
  bob.user = "Bob";
  site.runTolmar({site.argumentLine("MSG INCOMING", bob)});
  EXPECT_EQ(site.reply("ask-onPreCwd"), "1\r\n You have messages in INBOX. Type SITE MSG READ to read them.\r\n\r\n");
  EXPECT_EQ(msg("bob hi"), " The message board is full, nothing sent.\r\n");
  EXPECT_EQ(std::filesystem::file_size(site.path("tolmar/msg.dat")), size);

  EXPECT_EQ(msg("READ", "Bob"), "\r\n\r\n From: joe (Mon Jan 5 13:08:05 2004)\r\n" + rule +
                                    " behind the trash\r\ntwo\r\n\r\n Messages moved to TRASH.  Type SITE MSG SAVE to keep them.\r\n");
  EXPECT_EQ(std::filesystem::file_size(site.path("tolmar/msg.dat")), size);
  // alice's TRASH is answered within a bound, not whole.
  std::string trashShown = msg("TREAD");
  EXPECT_EQ(trashShown.rfind("\r\n\r\n From: joe (Mon Jan 5 13:05:05 2004)\r\n", 0), 0u) << trashShown.substr(0, 200);
  EXPECT_TRUE(trashShown.ends_with(" Type SITE MSG PURGE to delete these messages now.\r\n"));
  EXPECT_LT(trashShown.size(), size / 64);

  SiteCaller alice;
  alice.user = "alice";
  EXPECT_EQ(site.siteCommand("LASTON LOGOUT", alice), "");
  EXPECT_EQ(site.lastRun().err, "");
  EXPECT_EQ(store(), forJoe + forJoeLater + "Mon Jan 5 13:08:05 2004|0|Bob|joe|behind the trash<br>two\r\n");
  EXPECT_EQ(msg("bob hi"), " Message sent successfully to bob\r\n");
  auto names = platform::fs::listFiles(site.path("tolmar/"));
  ASSERT_TRUE(names);
  for (const auto& name : *names) {
    EXPECT_FALSE(name.starts_with(".msg.dat")) << "temporary file left: " << name;
  }
}

// The line of a READ cut at its bound: how many messages it did not show.
std::string leftLine(std::size_t left) {
  if (left == 0) return "";
  return " " + std::to_string(left) + " more message" + (left > 1 ? "s" : "") + " waiting in INBOX, not shown.\r\n";
}

// The numbers of the messages a READ shows (their texts begin with them).
std::vector<int> shownNumbers(const std::string& answer) {
  std::vector<int> numbers;
  for (std::size_t at = answer.find("\r\n 1"); at != std::string::npos; at = answer.find("\r\n 1", at + 1)) {
    numbers.push_back(std::stoi(answer.substr(at + 3, 3)));
  }
  return numbers;
}

// One READ answers only as many messages as its bound takes, in order, moves only those to the TRASH
// and says how many still wait; the others stay unread until a later READ shows them, none lost and
// none shown twice.
TEST_F(TolmarMessagesTest, AReadShowsABoundedPartAndLeavesTheRestUnread) {
  constexpr std::size_t kMessages = 12;
  auto line = [](std::size_t number, const char* state) {
    return std::string("Mon Jan 5 13:04:05 2004|") + state + "|Bob|joe|" + std::to_string(100 + number) +
           std::string(60000, 'm') + "\r\n";
  };
  std::string board;
  for (std::size_t i = 0; i < kMessages; ++i) board += line(i, "1");
  site.write("tolmar/msg.dat", board);

  std::vector<int> shown;
  for (std::size_t reads = 0; reads < kMessages && shown.size() < kMessages; ++reads) {
    std::string answer = msg("READ", "Bob");
    const std::size_t before = shown.size();
    for (int number : shownNumbers(answer)) shown.push_back(number);
    ASSERT_GT(shown.size(), before);
    ASSERT_TRUE(answer.ends_with("\r\n\r\n" + leftLine(kMessages - shown.size()) +
                                 " Messages moved to TRASH.  Type SITE MSG SAVE to keep them.\r\n"))
        << answer.substr(answer.size() - std::min<std::size_t>(answer.size(), 200));
    if (reads == 0) {
      EXPECT_LT(shown.size(), kMessages) << "one READ showed everything";
      // With the TRASH full, a READ shows the INBOX again, cut the same way, and says so too.
      std::string again = msg("READ", "Bob");
      const std::size_t shownAgain = shownNumbers(again).size();
      EXPECT_GT(shownAgain, 0u);
      EXPECT_TRUE(again.ends_with("\r\n\r\n" + leftLine(kMessages - shown.size() - shownAgain) +
                                  " You have messages in TRASH.\r\n"
                                  " Use SITE MSG PURGE to delete them or SITE MSG TREAD to read them.\r\n"
                                  " Your messages have NOT been removed from INBOX.\r\n"))
          << again.substr(again.size() - std::min<std::size_t>(again.size(), 300));
    }
    // What was shown is read now; the rest is still unread, in its place.
    std::string expected;
    for (std::size_t i = before; i < kMessages; ++i) expected += line(i, i < shown.size() ? "0" : "1");
    EXPECT_TRUE(store() == expected) << "after READ " << reads;
    EXPECT_EQ(msg("PURGE", "Bob"), " Your TRASH has been emptied.");
  }
  std::vector<int> all;
  for (std::size_t i = 0; i < kMessages; ++i) all.push_back(static_cast<int>(100 + i));
  EXPECT_EQ(shown, all);
  EXPECT_EQ(store(), "");
}

TEST_F(TolmarMessagesTest, EmptyStoreAnswersWithoutMakingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"READ", " You do not have any messages waiting to be read."},
      {"TREAD", " You do not have any messages waiting to be read."},
      {"SAVE", " Your TRASH is empty, aborting..."},
      {"PURGE", " Your TRASH has been emptied."},
  };
  for (const auto& [command, answer] : cases) EXPECT_EQ(msg(command), answer) << command;
  site.runTolmar({site.argumentLine("MSG INCOMING")});
  EXPECT_EQ(site.reply("ask-onPreCwd"), "1\r\n");
  EXPECT_FALSE(site.exists("tolmar/msg.dat"));
}

TEST_F(TolmarMessagesTest, RefusedIncomingAnswersOnlyTheGate) {
  site.setting("MSG", "msgAllowed", "0");
  site.runTolmar({site.argumentLine("MSG INCOMING")});
  EXPECT_EQ(site.reply("site-MSG"), " This command has been disable.");
  EXPECT_FALSE(site.hasReply("ask-onPreCwd"));
}

TEST_F(TolmarMessagesTest, TwelveMessagesSentAtOnceAllArrive) {
  constexpr int kSenders = 12;
  // A READ that rewrites the store runs among them: no message may be lost to its rewrite.
  site.write("tolmar/msg.dat", "Mon Jan 5 13:04:05 2004|1|alice|Bob|old\r\n");
  std::vector<std::thread> runs;
  for (int i = 0; i < kSenders; ++i) {
    runs.emplace_back([&, i] {
      SiteCaller caller;
      caller.user = "joe";
      caller.eventId = std::to_string(5000 + i);
      site.runTolmar({site.argumentLine("MSG alice note " + std::to_string(i), caller)});
    });
  }
  runs.emplace_back([&] {
    SiteCaller reader;
    reader.eventId = "6000";
    site.runTolmar({site.argumentLine("MSG READ", reader)});
  });
  for (auto& run : runs) run.join();

  std::string text = store();
  for (int i = 0; i < kSenders; ++i) {
    EXPECT_NE(site.reply("site-MSG", std::to_string(5000 + i)), "");
    std::smatch found;
    std::string note = "\\|alice\\|joe\\|note " + std::to_string(i) + "\r\n";
    EXPECT_TRUE(std::regex_search(text, found, std::regex("\r\n" + kDate + "\\|[01]" + note))) << i << "\n" << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kSenders + 1) << text;
  EXPECT_NE(text.find("|0|alice|Bob|old\r\n"), std::string::npos) << text;
}

}  // namespace
