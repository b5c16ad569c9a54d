#include "release_commands/site_messages.h"

#include <gtest/gtest.h>

namespace {

using tolmar::inMailbox;

TEST(SiteMessagesTest, MailboxIsReadFromTheStateAndRecipientFields) {
  struct Case {
    const char* line;
    const char* user;
    char state;
    bool expected;
  };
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
  for (const auto& c : cases) EXPECT_EQ(inMailbox(c.line, c.user, c.state), c.expected) << c.line << " / " << c.user;
}

TEST(SiteMessagesTest, MessageBlockShowsSenderDateRuleAndLines) {
  EXPECT_EQ(tolmar::messageBlock("Mon Jan 5 13:04:05 2004|1|bob|alice|one<br>two<BR>three"),
            "\r\n From: alice (Mon Jan 5 13:04:05 2004)\r\n " + std::string(74, '-') + "\r\n one\r\ntwo<BR>three\r\n");
  // A stored text with a "|" in it is shown whole.
  EXPECT_EQ(tolmar::messageBlock("d|1|bob|alice|a|b"), "\r\n From: alice (d)\r\n " + std::string(74, '-') + "\r\n a|b\r\n");
}

TEST(SiteMessagesTest, RecordFileLinesKeepBlankLinesAndTakeEitherLineEnd) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(tolmar::recordFileLines(""), Lines{});
  EXPECT_EQ(tolmar::recordFileLines("a\r\n\r\nb\nc"), (Lines{"a", "", "b", "c"}));
  EXPECT_EQ(tolmar::recordFileLines("a\r\n"), Lines{"a"});
}

}  // namespace
