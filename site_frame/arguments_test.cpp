/*
 * Checks how the argument line is split into the run context's fields, and which lines are refused
 * without filling anything.
 */
#include "site_frame/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Two blanks leave an empty word between them, and empty text still gives one empty word.
// parseArguments relies on that when it takes the first word.
TEST(CommandWords, SplitAtEveryBlank) {
  EXPECT_EQ(tolmar::commandWords("REQUEST  my  request"), (Words{"REQUEST", "", "my", "", "request"}));
  EXPECT_EQ(tolmar::commandWords("SEEN bob"), (Words{"SEEN", "bob"}));
  EXPECT_EQ(tolmar::commandWords(""), (Words{""}));
}

TEST(ParseArguments, FieldsOfTheServerLine) {
  struct Case {
    const char* name;
    std::string line;
    tolmar::RunContext expected;
  };
  // Builds the expected context field by field; only these nine fields are compared.
  auto context = [](std::string user, std::string group, std::string level, std::string tagline, std::string eventId,
                    std::string folder, std::string command, Words words, std::string word) {
    tolmar::RunContext c;
    c.userName = user;
    c.groupName = group;
    c.userLevel = level;
    c.tagline = tagline;
    c.eventId = eventId;
    c.currentDir = folder;
    c.commandText = command;
    c.commandWords = words;
    c.commandWord = word;
    return c;
  };
  // These cases show that %20 becomes a blank only in the tagline, the command is trimmed at its
  // ends but keeps its inner blanks, backslashes in the folder turn into slashes, quotes vanish
  // while a bar inside a field stays, and the command word is upper-cased.
  const std::vector<Case> cases = {
      {"a plain line", R"("alice"|"Racers"|"2"|"my%20tag%20line"|"77"|"/ftp/apps"|"  seen  bob ")",
       context("alice", "Racers", "2", "my tag line", "77", "/ftp/apps", "seen  bob", {"seen", "", "bob"}, "SEEN")},
      {"%20 stays in the command", R"("alice"|"Racers"|"2"|"t"|"77"|"/ftp"|"SEARCH a%20b")",
       context("alice", "Racers", "2", "t", "77", "/ftp", "SEARCH a%20b", {"SEARCH", "a%20b"}, "SEARCH")},
      {"a bar and quotes in the tagline and the command stay in their fields",
       R"("alice"|"Racers"|"2"|"a|b "c""|"77"|"D:\ftp\x|y"|"MSG bob a|b "hi"")",
       context("alice", "Racers", "2", "a|b c", "77", "D:/ftp/x|y", "MSG bob a|b hi", {"MSG", "bob", "a|b", "hi"}, "MSG")},
      {"missing fields are empty", R"("alice"|"Racers"|"2"|"t"|"77")",
       context("alice", "Racers", "2", "t", "77", "", "", {""}, "")},
  };
  for (const auto& c : cases) {
    tolmar::RunContext parsed;
    ASSERT_EQ(tolmar::parseArguments(parsed, c.line), std::nullopt) << c.name;
    EXPECT_EQ(parsed.userName, c.expected.userName) << c.name;
    EXPECT_EQ(parsed.groupName, c.expected.groupName) << c.name;
    EXPECT_EQ(parsed.userLevel, c.expected.userLevel) << c.name;
    EXPECT_EQ(parsed.tagline, c.expected.tagline) << c.name;
    EXPECT_EQ(parsed.eventId, c.expected.eventId) << c.name;
    EXPECT_EQ(parsed.currentDir, c.expected.currentDir) << c.name;
    EXPECT_EQ(parsed.commandText, c.expected.commandText) << c.name;
    EXPECT_EQ(parsed.commandWords, c.expected.commandWords) << c.name;
    EXPECT_EQ(parsed.commandWord, c.expected.commandWord) << c.name;
  }
}

// Wrong field counts, a lost boundary quote, and event ids that are empty, hold no letter or
// digit, or look like a path are all refused.
TEST(ParseArguments, LinesThatCannotBeReadAreRefused) {
  const std::vector<std::string> lines = {
      R"("alice"|"Racers"|"2"|"tag"|"../../etc/x"|"/ftp"|"SCVER")",    // the event id names a file
      R"("alice"|"Racers"|"2"|"a"|"b"|"77"|"/ftp"|"SCVER")",           // a tagline "a"|"b" shifted every field
      R"("alice"|"Racers"|"2"|"tag"|"77"|"/ftp"|"SCVER"|"extra")",     // more fields than the line has
      R"("alice"|"Racers"|"2"|"a"|b"|"77"|"/ftp"|"SCVER")",            // a boundary lost its quote
      "alice|Racers|2|a|b|77|/ftp|SCVER",                                // unquoted, one field too many
      "NUKE",                                                            // no event id at all
      R"("alice"|"Racers")",                                             // likewise
      R"("alice"|"Racers"|"2"|"tag"|""|"/ftp"|"NUKE dir 3 bad")",        // an empty event id
      R"("alice"|"Racers"|"2"|"tag"|"+"|"/ftp"|"NUKE dir 3 bad")",       // an id of no letter or digit
  };
  for (const auto& line : lines) {
    tolmar::RunContext parsed;
    EXPECT_NE(tolmar::parseArguments(parsed, line), std::nullopt) << line;
    // A refused line fills nothing: the event id and the command word stay empty.
    EXPECT_EQ(parsed.eventId, "") << line;
    EXPECT_EQ(parsed.commandWord, "") << line;
  }
}

}  // namespace
