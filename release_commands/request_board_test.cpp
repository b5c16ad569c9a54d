/*
 * Checks the request board's text functions: adding and filling records in a request.dat text,
 * turning request text into one folder name, and laying out board and log rows. The sample records
 * hold a blank line and a padded line so their handling shows.
 */
#include "release_commands/request_board.h"

#include <gtest/gtest.h>

namespace {

using tolmar::FilledRequest;

// Request 2 has blanks around it and a requester named "3", which filling by number must not take
// for request 3.
const std::string kRecords =
    "Mon Jan 5 13:04:05 2004|1|alice|Some.App.v1\r\n"
    "\r\n"
    "  Mon Jan 5 13:05:05 2004|2|3|Music album  \r\n"
    "Mon Jan 5 13:06:05 2004|3|bob|Other\r\n";

TEST(RequestBoardTest, AddingTakesTheHighestNumberPlusOneAndCleansTheFields) {
  long long number = 0;
  EXPECT_EQ(tolmar::withRequestAdded("", "Tue Jan 6 10:00:00 2004", "joe", "a b", number),
            "Tue Jan 6 10:00:00 2004|1|joe|a b\r\n");
  EXPECT_EQ(number, 1);
  // Bars and line ends are stripped, so "jo|e" gives joe and the text cannot start a forged
  // record; the number is the highest present, 3, plus 1, and the old text is kept as it was.
  std::string added = tolmar::withRequestAdded(kRecords, "D", "jo|e", "x|y\r\nD|9|joe|forged", number);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(added, kRecords + "D|4|joe|xyD9joeforged\r\n");
  // A last line without its end does not take the new record into it.
  EXPECT_EQ(tolmar::withRequestAdded("D|7|bob|x", "D", "joe", "y", number), "D|7|bob|x\r\nD|8|joe|y\r\n");
  EXPECT_EQ(number, 8);
}

TEST(RequestBoardTest, FillingTakesTheNumberFieldOnlyAndRenumbers) {
  std::vector<FilledRequest> filled;
  // Request 3 is bob's; the requester named "3" of request 2 does not make it request 3.
  EXPECT_EQ(tolmar::withRequestFilled(kRecords, 3, filled),
            "Mon Jan 5 13:04:05 2004|1|alice|Some.App.v1\r\nMon Jan 5 13:05:05 2004|2|3|Music album\r\n");
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].requester, "bob");
  EXPECT_EQ(filled[0].text, "Other");
  EXPECT_EQ(filled[0].date, "Mon Jan 5 13:06:05 2004");

  filled.clear();
  // Filling request 1 renumbers the other two 1 and 2, and the rewrite drops the blank line and
  // trims request 2.
  EXPECT_EQ(tolmar::withRequestFilled(kRecords, 1, filled),
            "Mon Jan 5 13:05:05 2004|1|3|Music album\r\nMon Jan 5 13:06:05 2004|2|bob|Other\r\n");
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].requester, "alice");

  filled.clear();
  tolmar::withRequestFilled(kRecords, 7, filled);
  EXPECT_TRUE(filled.empty());
}

TEST(RequestBoardTest, FolderNamesStayOneFolderInsideTheRequestFolder) {
  struct Case {
    const char* text;
    const char* name;
  };
  // Slashes and backslashes become "_", so no name climbs to a parent folder; ".." stays, behind
  // its prefix.
  const Case cases[] = {
      {"two words", "REQUEST-two_words"},
      {"../../etc", "REQUEST-.._.._etc"},
      {"..\\x", "REQUEST-.._x"},
      {"..", "REQUEST-.."},
      {"a\tb\x01", "REQUEST-a_b_"},
      {"/", "REQUEST-_"},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::requestFolderName("REQUEST-", c.text), c.name) << c.text;
  EXPECT_EQ(tolmar::requestFolderName("FILLED-", "two words"), "FILLED-two_words");
}

TEST(RequestBoardTest, BoardRowsPadNamesAndNumbers) {
  std::string board = tolmar::requestBoardText(
      "D|9|averyverylongname|x\r\nD|10|bob|y\r\nD|11|short\r\n");
  // Numbers pad to two digits and requesters to nine characters; a three-field record is left off.
  EXPECT_NE(board.find("<09> [averyvery] x\r\n<10> [bob      ] y\r\n `"), std::string::npos) << board;
  EXPECT_EQ(board.find("short"), std::string::npos);
  std::string log = tolmar::requestLogText("D|averyverylongname|bob|" + std::string(45, 'r') + "\r\n");
  // The log cuts names to twelve characters and the 45-character text to 39.
  EXPECT_NE(log.find(" | averyverylon | bob          | " + std::string(39, 'r') + " |\r\n"), std::string::npos) << log;
}

}  // namespace
