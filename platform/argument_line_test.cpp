/*
 * Table tests for splitArgumentLine with a cap of three fields, covering quoted and unquoted lines
 * and the fields that keep their quotes, then the two event-id checks and argumentText for a line
 * passed whole or split at its blank.
 */
#include "platform/argument_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

TEST(SplitArgumentLine, QuotedAndUnquotedLines) {
  struct Case {
    const char* name;
    std::string line;
    Fields fields;
    bool ambiguous;
  };
  const std::vector<Case> cases = {
      {"quoted fields", R"("alice"|"Racers"|"2")", {"alice", "Racers", "2"}, false},
      {"a bar inside a quoted field stays in it", R"("alice"|"a|b"|"2")", {"alice", "a|b", "2"}, false},
      {"quotes inside a field are dropped", R"("alice"|"say "hi""|"2")", {"alice", "say hi", "2"}, false},
      {"a quote next to a bar lost its partner", R"("alice"|"a"|b"|"2")", {"alice", "a|b", "2"}, true},
      {"too many fields", R"("a"|"b"|"c"|"d")", {"a", "b", "c", "d"}, true},
      {"unquoted fields", "alice|Racers|2", {"alice", "Racers", "2"}, false},
      {"unquoted line, a field quoted whole", "alice|\"Racers\"|2", {"alice", "Racers", "2"}, false},
      {"unquoted line, a stray quote", "alice|Rac\"ers|2", {"alice", "Racers", "2"}, true},
      {"empty fields are kept", R"(""|""|"")", {"", "", ""}, false},
      {"an empty line is one empty field", "", {""}, false},
  };
  for (const auto& c : cases) {
    platform::ArgumentFields split = platform::splitArgumentLine(c.line, 3);
    EXPECT_EQ(split.fields, c.fields) << c.name;
    EXPECT_EQ(split.ambiguous, c.ambiguous) << c.name;
  }
}

TEST(SplitArgumentLine, ChosenFieldsKeepTheirQuotes) {
  // Field 0 keeps its inner quote as part of a file name, while field 1 loses its quote; no quote
  // stands beside a bar, so the line is not ambiguous.
  platform::ArgumentFields split = platform::splitArgumentLine(R"("/ftp/a"b.zip"|"x"y")", 2, {0});
  EXPECT_EQ(split.fields, (Fields{"/ftp/a\"b.zip", "xy"}));
  EXPECT_FALSE(split.ambiguous);
}

TEST(SplitArgumentLine, PlainEventIds) {
  // "+sc" and "4711+" pass because a letter or digit on either side of the "+" is enough.
  for (const char* id : {"4711", "a-b_C9", "4711+sc", "+sc", "4711+", "x", "-7_"}) {
    EXPECT_TRUE(platform::isPlainEventId(id)) << id;
  }
  // An id without a letter or digit names no reply of its own ("site-NUKE.").
  for (const char* id : {"", "+", "-", "_", "-+_", "a b", "../x", "a/b", "1+2+3", "x.y", "4711+s.c", "\xe9t\xe9"}) {
    EXPECT_FALSE(platform::isPlainEventId(id)) << id;
  }
  // The upload checker answers under those too; the others could lead out of the reply folder.
  for (const char* id : {"", "+", "-", "_", "-+_", "4711", "4711+sc"}) EXPECT_TRUE(platform::isEventIdToken(id)) << id;
  for (const char* id : {"a b", "../x", "a/b", "a\\b", "1+2+3", "x.y", "\xe9t\xe9"}) {
    EXPECT_FALSE(platform::isEventIdToken(id)) << id;
  }
}

}  // namespace

namespace {

TEST(ArgumentText, JoinsTheArgumentsAfterTheProgramNameByOneBlank) {
  // `whole` is the line passed as one argument; `first` and `second` are the same line split at
  // its blank, which must rejoin to the same text.
  char program[] = "Tolmar", whole[] = "\"a b\"|\"c\"", first[] = "\"a", second[] = "b\"|\"c\"";
  char* wholeLine[] = {program, whole};
  char* splitLine[] = {program, first, second};
  char* none[] = {program};
  EXPECT_EQ(platform::argumentText(2, wholeLine), "\"a b\"|\"c\"");
  EXPECT_EQ(platform::argumentText(3, splitLine), "\"a b\"|\"c\"");
  EXPECT_EQ(platform::argumentText(1, none), "");
}

}  // namespace
