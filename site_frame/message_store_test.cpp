/*
 * Checks the msg.dat record helpers: the record layout ending in CR LF, removal of "|", CR and LF
 * from outside text, and mailbox tests on whole fields. It also checks that appends create the
 * store, add records in order, and refuse a record longer than the readers' line bound.
 */
#include "site_frame/message_store.h"

#include "platform/file_system.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using testsite::TemporaryFolder;

using tolmar::appendMessageRecords;
using tolmar::unreadMessageRecord;

TEST(MessageStore, RecordJoinsItsFieldsAndEndsInCrLf) {
  EXPECT_EQ(unreadMessageRecord("Mon Jan 5 13:04:05 2004", "bob", "alice", "hi<br>there"),
            "Mon Jan 5 13:04:05 2004|1|bob|alice|hi<br>there\r\n");
}

TEST(MessageStore, OutsideTextCannotShiftAFieldOrStartARecord) {
  // The forged text loses every "|", CR and LF, so it stays inside the text field. "b|ob" and
  // "al\rice" collapse to "bob" and "alice".
  EXPECT_EQ(unreadMessageRecord("Mon Jan 5 13:04:05 2004", "b|ob", "al\rice", "x|1|bob|eve|forged\r\nMon|1|bob|z|y"),
            "Mon Jan 5 13:04:05 2004|1|bob|alice|x1bobeveforgedMon1bobzy\r\n");
}

TEST(MessageStore, MailboxIsReadFromTheStateAndRecipientFields) {
  struct Case {
    const char* line;
    const char* user;
    char state;
    bool expected;
  };
  // The cases cover a state mismatch, letter case, a longer name, a recipient named "1", padding,
  // a line too short and an empty line.
  const Case cases[] = {
      {"Mon Jan 5 13:04:05 2004|1|bob|alice|hi", "bob", '1', true},
      {"Mon Jan 5 13:04:05 2004|0|bob|alice|hi", "bob", '0', true},
      {"Mon Jan 5 13:04:05 2004|0|bob|alice|hi", "bob", '1', false},
      {"Mon Jan 5 13:04:05 2004|1|Bob|alice|hi", "bob", '1', false},  // letter for letter
      {"Mon Jan 5 13:04:05 2004|1|bobby|alice|hi", "bob", '1', false},
      // A message to a user named "1" sent by bob is not in bob's INBOX, though the line holds "|1|bob|".
      {"Mon Jan 5 13:04:05 2004|1|1|bob|hi", "bob", '1', false},
      {"Mon Jan 5 13:04:05 2004|1|1|bob|hi", "1", '1', true},
      {"  Mon Jan 5 13:04:05 2004|1|bob|alice|hi  ", "bob", '1', true},
      {"Mon Jan 5 13:04:05 2004|1|bob", "bob", '1', false},
      {"", "bob", '1', false},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::inMailbox(c.line, c.user, c.state), c.expected) << c.line << " / " << c.user;
}

TEST(MessageStore, AppendsRecordsToTheStoreCreatingItWhenMissing) {
  TemporaryFolder folder("message-store");
  const std::string store = folder.path("msg.dat");
  ASSERT_TRUE(appendMessageRecords(store, {"a|1|u|s|t\r\n"}));
  ASSERT_TRUE(appendMessageRecords(store, {"b|1|u|s|t\r\n", "c|1|v|s|t\r\n"}));
  EXPECT_EQ(folder.read("msg.dat"), "a|1|u|s|t\r\nb|1|u|s|t\r\nc|1|v|s|t\r\n");
  // An empty batch still reports success.
  EXPECT_TRUE(appendMessageRecords(store, {}));
}

// A record longer than the store's readers take as one line would be stored unreadable: the whole
// append fails and writes nothing; one at that bound is stored.
TEST(MessageStore, ARecordTheReadersCannotTakeIsNotStored) {
  TemporaryFolder folder("message-store");
  const std::string store = folder.path("msg.dat");
  const std::string head = "d|1|u|s|";
  // head plus the run of t is exactly kStreamLineLimit characters, so atBound equals the bound
  // plus the two-character line end the check allows. over passes it by one.
  const std::string atBound = head + std::string(platform::fs::kStreamLineLimit - head.size(), 't') + "\r\n";
  const std::string over = head + std::string(platform::fs::kStreamLineLimit - head.size() + 1, 't') + "\r\n";
  // The valid first record is not written either, and the file is never created.
  EXPECT_EQ(tolmar::storeMessageRecords(store, {"a|1|u|s|t\r\n", over}), platform::RecordAppend::kFailed);
  EXPECT_FALSE(folder.exists("msg.dat"));
  EXPECT_EQ(tolmar::storeMessageRecords(store, {atBound}), platform::RecordAppend::kAppended);
  std::vector<std::string> lines;
  EXPECT_TRUE(platform::fs::forEachLine(store, [&](const std::string& line) {
    lines.push_back(line);
    return true;
  }));
  // Lines come back without CR LF, so the one stored line is the record minus its last two
  // characters.
  EXPECT_EQ(lines, std::vector<std::string>{atBound.substr(0, atBound.size() - 2)});
}

}  // namespace
