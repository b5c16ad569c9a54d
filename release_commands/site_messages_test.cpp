/*
 * Checks that messageBlock frames a stored msg.dat line and that recordFileLines splits record
 * text with either line end.
 */
#include "release_commands/site_messages.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteMessagesTest, MessageBlockShowsSenderDateRuleAndLines) {
  // The fourth field, "alice", is shown as the sender. Only the lower-case "<br>" becomes a line
  // break; "<BR>" stays as written.
  EXPECT_EQ(tolmar::messageBlock("Mon Jan 5 13:04:05 2004|1|bob|alice|one<br>two<BR>three"),
            "\r\n From: alice (Mon Jan 5 13:04:05 2004)\r\n " + std::string(74, '-') + "\r\n one\r\ntwo<BR>three\r\n");
  // A stored text with a "|" in it is shown whole.
  EXPECT_EQ(tolmar::messageBlock("d|1|bob|alice|a|b"), "\r\n From: alice (d)\r\n " + std::string(74, '-') + "\r\n a|b\r\n");
}

TEST(SiteMessagesTest, RecordFileLinesKeepBlankLinesAndTakeEitherLineEnd) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(tolmar::recordFileLines(""), Lines{});
  // "a" ends with CR LF, the empty line between is kept, "b" ends with LF alone, and "c" needs no
  // end.
  EXPECT_EQ(tolmar::recordFileLines("a\r\n\r\nb\nc"), (Lines{"a", "", "b", "c"}));
  EXPECT_EQ(tolmar::recordFileLines("a\r\n"), Lines{"a"});
}

}  // namespace
