/*
 * Tests buildRaceTables through a fixture that presets the state, runs it and splits the reply and
 * the .message body into lines, so whole boxes can be compared line by line. Beyond golden boxes,
 * it checks the letter-case rules of merging and matches the one-pass tables against sorting the
 * whole record on random records. It also bounds the sort comparisons on a large record, matches
 * rankByBytes against plain exchange passes, and covers cut columns, speed columns, percent and
 * bar.
 */
#include "race/race_tables.h"

#include "platform/list_sorting.h"
#include "platform/text_helpers.h"
#include "upload_check/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The one-byte code that leaderText and runnerUpText are expected to put on each side of a racer's
// name.
const std::string B(1, '\x02');

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines = brenvik::splitText(text, "\r\n");
  // Text ending in CR LF leaves an empty last piece, which is dropped here. Blank lines inside
  // stay, so the body keeps the empty line after each box.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class RaceTablesTest : public ::testing::Test {
 protected:
  void build(const std::string& record, int expectedTotal, bool raidenFTPd = true, bool zipEngine = false) {
    context.config.raidenFTPd = raidenFTPd;
    // The preset text shows the reply is started anew, while the body, seeded with HEAD, is
    // appended to.
    context.replyText = "earlier reply text is dropped\r\n";
    state.zipEngine = zipEngine;
    state.expectedTotal = expectedTotal;
    // The bottom bracket shows this text, so cases with a total of 0 still print "/0".
    state.expectedTotalText = std::to_string(expectedTotal);
    state.messageBody = "HEAD\r\n";
    race::buildRaceTables(context, state, record);
    reply = linesOf(context.replyText);
    body = linesOf(state.messageBody);
  }

  brenvik::RunContext context;
  race::RaceState state;
  std::vector<std::string> reply, body;
};

TEST_F(RaceTablesTest, TwoRacersRankedByBytes) {
  // alice has 100 + 200 = 300 bytes over 2 files, average speed (50 + 150) / 2 = 100.0; bob has
  // 500 bytes at 300.5. Three of 4 files is 75.0%, and the bar is floor(75 / 10) = 7 cells. The
  // total speed is the mean of the row averages, (300.5 + 100.0) / 2 = 200.25, shown as 200.3. The
  // sixth field is never read.
  build("alice|a.rar|100|GRP|50|1:3\r\nalice|b.rar|200|GRP|150|1:3\r\nbob|c.rar|500|Crew|300.5|1:3\r\n", 4);

  // Both boxes sum the same lines, so the group box's total row is this one too.
  const std::string racersTotal = " |  2 Total              3F        0.8KB        75.0%        200.3KB/s |";
  EXPECT_EQ(reply, (std::vector<std::string>{
                       " .--<<<  R A C E R S  >>>----------------------------------------------.",
                       " |  1 bob                1F        0.5KB        25.0%        300.5KB/s |",
                       " |  2 alice              2F        0.3KB        50.0%        100.0KB/s |",
                       " | ------------------------------------------------------------------- |",
                       racersTotal,
                       " `-[#######...]------------------------------------------------[ 3/4 ]-'",
                   }));
  EXPECT_EQ(body, (std::vector<std::string>{
                      "HEAD",
                      " .--<<<  R A C E R S  >>>----------------------------------------------.",
                      " |  1 bob                1F        0.5KB        25.0%        300.5KB/s |",
                      " |  2 alice              2F        0.3KB        50.0%        100.0KB/s |",
                      " | ------------------------------------------------------------------- |",
                      racersTotal,
                      " `---------------------------------------------------------------------'",
                      "",
                      " .--<<<  G R O U P S  >>>----------------------------------------------.",
                      " |  1 Crew               1F        0.5KB        25.0%        300.5KB/s |",
                      " |  2 GRP                2F        0.3KB        50.0%        100.0KB/s |",
                      " | ------------------------------------------------------------------- |",
                      racersTotal,
                      " `---------------------------------------------------------------------'",
                      "",
                  }));
  EXPECT_EQ(state.leaderText, B + "bob" + B + "/Crew");
  EXPECT_EQ(state.runnerUpText, B + "alice" + B + "/GRP");
  EXPECT_EQ(state.leaderFiles, 1);
  EXPECT_EQ(state.raceBar, 7);
  // speedText keeps the 12-column padding of the speed column.
  EXPECT_EQ(state.speedText, "       200.3");
  // These totals come from the group box, written last; they equal the racers' here because every
  // line has a group.
  EXPECT_EQ(state.filesTotal, 3);
  EXPECT_EQ(state.bytesTotal, 800u);
  EXPECT_EQ(state.percentText, "75.0");
  ASSERT_EQ(state.users.size(), 2u);
  EXPECT_EQ(state.users[1].name, "alice");
  EXPECT_EQ(state.users[1].files, 2);
  EXPECT_EQ(state.users[1].bytes, 300u);
  EXPECT_DOUBLE_EQ(state.users[1].speedSum, 200);
  EXPECT_EQ(state.users[1].group, "GRP");
  ASSERT_EQ(state.groups.size(), 2u);
  EXPECT_EQ(state.groups[0].name, "Crew");
}

TEST_F(RaceTablesTest, UsersMergeWithCaseGroupsWithout) {
  // Bob and bob race apart, but GRP and grp make one group of 3 files, so 3 of 3 gives 100.0 and a
  // full bar.
  build("Bob|a.rar|100|GRP|10\r\nbob|b.rar|100|grp|10\r\nBob|c.rar|100|GRP|10\r\n", 3);
  // Sorted Bob, bob, Bob: each run of one spelling opens an entry; equal bytes keep that order.
  ASSERT_EQ(state.users.size(), 3u);
  EXPECT_EQ(state.users[0].name, "Bob");
  EXPECT_EQ(state.users[1].name, "bob");
  EXPECT_EQ(state.users[2].name, "Bob");
  for (const auto& user : state.users) EXPECT_EQ(user.files, 1);
  ASSERT_EQ(state.groups.size(), 1u);
  EXPECT_TRUE(brenvik::equalsNoCase(state.groups[0].name, "GRP"));
  EXPECT_EQ(state.groups[0].files, 3);
  EXPECT_EQ(state.filesTotal, 3);
  EXPECT_EQ(state.percentText, "100.0");
  EXPECT_EQ(reply.back(), " `-[##########]------------------------------------------------[ 3/3 ]-'");
}

TEST_F(RaceTablesTest, EqualBytesKeepSortedOrder) {
  // Both have 100 bytes. amy sorts first and ranking keeps equal bytes in order, so zed is the
  // runner-up.
  build("zed|a.rar|100|G\r\namy|b.rar|100|G\r\n", 2);
  EXPECT_EQ(state.users[0].name, "amy");
  EXPECT_EQ(state.runnerUpText, B + "zed" + B + "/G");
}

// The ranking as the exchange passes make it, pass after pass until one exchanges nothing.
void rankByExchangePasses(std::vector<race::TableEntry>& entries) {
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
      // A nameless entry at k is never swapped down, so no entry from below gets past it; only
      // named entries give way to strictly more bytes.
      if (!entries[k].name.empty() && entries[k + 1].bytes > entries[k].bytes) {
        std::swap(entries[k], entries[k + 1]);
        exchanged = true;
      }
    }
  }
}

// The tables as sorting every line and merging neighbours makes them (the straightforward way, which
// costs a sort of the whole record): users by the whole line upper-cased and merged by exact name,
// groups by the group upper-cased and merged without regard to case; then ranked.
std::vector<race::TableEntry> tableBySorting(std::vector<std::string> lines, bool byGroup) {
  // The sort is stable, so lines of equal key keep record order; the distinct file names make
  // every whole-line key unique anyway.
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return byGroup ? platform::upperCase(platform::recordField4(a)) < platform::upperCase(platform::recordField4(b))
                   : platform::upperCase(a) < platform::upperCase(b);
  });
  std::vector<race::TableEntry> entries;
  for (const auto& line : lines) {
    const auto fields = brenvik::splitText(line, "|");
    const std::string& name = byGroup ? fields[3] : fields[0];
    // Neighbours merge by exact name for users and by name upper-cased for groups, matching the
    // case rules the tables are expected to follow.
    const bool same = !entries.empty() && (byGroup ? platform::upperCase(entries.back().name) == platform::upperCase(name)
                                                   : entries.back().name == name);
    if (!same) {
      entries.emplace_back();
      entries.back().name = name;
      // A user entry takes the group of its first sorted line, as the one-pass tables do.
      if (!byGroup) entries.back().group = fields[3];
    }
    ++entries.back().files;
    entries.back().bytes += std::stoull(fields[2]);
  }
  race::rankByBytes(entries);
  return entries;
}

TEST_F(RaceTablesTest, TablesAreThoseOfTheWholeRecordSorted) {
  // The seed is fixed, so a failing round repeats. The 300 rounds of up to 39 lines mix case
  // variants, empty names and empty groups.
  std::mt19937 generator(4848);
  const std::vector<std::string> users = {"bob", "Bob", "alice", "al", "ALICE", "zed", "user_a", "userz", ""};
  const std::vector<std::string> groups = {"Racers", "RACERS", "crew", "", "[x]", "Crew2"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> lines;
    std::string record;
    const int count = static_cast<int>(generator() % 40);
    for (int line = 0; line < count; ++line) {
      // Distinct file names: no two lines share a sort key, so the order is defined.
      lines.push_back(users[generator() % users.size()] + "|f" + std::to_string(line) + ".rar|" +
                      std::to_string(1 + generator() % 5) + "|" + groups[generator() % groups.size()]);
      record += lines.back() + "\r\n";
    }
    // raidenFTPd is off since the lines have no speed field, and only names, groups, files and
    // bytes are compared.
    build(record, 40, false);
    const auto users = tableBySorting(lines, false);
    ASSERT_EQ(state.users.size(), users.size());
    for (std::size_t k = 0; k < users.size(); ++k) {
      EXPECT_EQ(state.users[k].name, users[k].name) << k;
      EXPECT_EQ(state.users[k].group, users[k].group) << k;
      EXPECT_EQ(state.users[k].files, users[k].files) << k;
      EXPECT_EQ(state.users[k].bytes, users[k].bytes) << k;
    }
    const auto expectedGroups = tableBySorting(lines, true);
    ASSERT_EQ(state.groups.size(), expectedGroups.size());
    for (std::size_t k = 0; k < expectedGroups.size(); ++k) {
      // A group written in several ways is named as any of its lines writes it.
      EXPECT_EQ(platform::upperCase(state.groups[k].name), platform::upperCase(expectedGroups[k].name)) << k;
      EXPECT_EQ(state.groups[k].files, expectedGroups[k].files) << k;
      EXPECT_EQ(state.groups[k].bytes, expectedGroups[k].bytes) << k;
    }
  }
}

// A release's record is mostly lines of one group: sorting them by group is one partition, not one
// per line (which held the release for minutes at a few ten thousand lines).
TEST_F(RaceTablesTest, ARecordOfOneGroupSortsInNLogN) {
  constexpr int kLines = 20000;
  std::string record;
  for (int line = 0; line < kLines; ++line) {
    // Five racers and one group in two spellings: merging without case must still give a single
    // group of all 20000 files.
    record += "racer" + std::to_string(line % 5) + "|v" + std::to_string(line) + ".rar|1000|" +
              (line % 3 ? "Racers" : "RACERS") + "|850|1:3\r\n";
  }
  // The difference of this counter around build is taken as the comparisons made by both tables'
  // sorts. The bound, 8 n log2 n, is about 2.3 million for n = 20000.
  const std::uint64_t before = platform::sortComparisons();
  build(record, kLines);
  // Both tables' sorts together.
  EXPECT_LE(static_cast<double>(platform::sortComparisons() - before), 8.0 * kLines * std::log2(kLines));
  ASSERT_EQ(state.groups.size(), 1u);
  EXPECT_EQ(state.groups[0].files, kLines);
  EXPECT_EQ(state.users.size(), 5u);
  EXPECT_EQ(state.filesTotal, kLines);
  EXPECT_EQ(state.percentText, "100.0");
}

TEST(RankByBytes, SameOrderAsTheExchangePasses) {
  std::mt19937 generator(48);
  for (int round = 0; round < 2000; ++round) {
    // Up to 11 entries with bytes 0 to 3, so ties are common, and about one entry in five has no
    // name.
    std::vector<race::TableEntry> entries(generator() % 12);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      // Few distinct byte counts, so ties are common; now and then an entry without a name.
      entries[k].name = generator() % 5 == 0 ? "" : "racer" + std::to_string(k);
      entries[k].bytes = generator() % 4;
    }
    std::vector<race::TableEntry> expected = entries;
    // The reference ranks a copy of the same entries, and names and bytes must match at every
    // place.
    rankByExchangePasses(expected);
    race::rankByBytes(entries);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      ASSERT_EQ(entries[k].name, expected[k].name) << "round " << round << ", place " << k;
      ASSERT_EQ(entries[k].bytes, expected[k].bytes) << "round " << round << ", place " << k;
    }
  }
}

TEST_F(RaceTablesTest, TenthPlaceAndLongCountsShowTheirLastDigits) {
  std::string record;
  // The leader's 123 files show as "23" in the 3-column files field. Nine more racers with 99 down
  // to 91 bytes make ten rows, so the tenth place and the ten-racer total show "0". filesTotal
  // still counts all 132 files.
  for (int file = 0; file < 123; ++file) record += "leader|f" + std::to_string(file) + ".rar|1000|G\r\n";
  for (int racer = 1; racer <= 9; ++racer) record += "racer" + std::to_string(racer) + "|x.rar|" + std::to_string(100 - racer) + "|G\r\n";
  build(record, 200, false);
  ASSERT_EQ(reply.size(), 1u + 10u + 3u);
  EXPECT_EQ(reply[1].substr(0, 26), " |  1 leader            23");
  EXPECT_EQ(reply[10].substr(0, 6), " |  0 ");
  EXPECT_EQ(reply[10].substr(6, 7), "racer9 ");
  EXPECT_EQ(reply[12].substr(0, 12), " |  0 Total ");
  EXPECT_EQ(state.filesTotal, 132);
}

TEST_F(RaceTablesTest, LongNamesAreCutByEngine) {
  struct Case {
    bool zipEngine;
    std::string rowName, leaderName;
  };
  const std::string user = "abcdefghijklmnopq";
  const std::string group = "abcdefghijklmnopqrst";
  // The ZIP engine cuts the name to 10 characters, in the row, in state and in leaderText.
  // Otherwise the 17-character name is kept whole, and the 16-column row shows only its last 15
  // characters, as the 20-character group's row at body[8] does.
  for (const auto& c : std::vector<Case>{{true, "abcdefghij      ", "abcdefghij"}, {false, "cdefghijklmnopq ", user}}) {
    SCOPED_TRACE(c.zipEngine ? "zip engine" : "sfv engine");
    build(user + "|a.zip|10|" + group + "|5\r\n", 2, true, c.zipEngine);
    EXPECT_EQ(reply[1].substr(6, 16), c.rowName);
    EXPECT_EQ(state.leaderText, B + c.leaderName + B + "/" + group);
    EXPECT_EQ(state.users[0].name, c.leaderName);
    EXPECT_EQ(body[8].substr(6, 16), "fghijklmnopqrst ");  // group names are never cut
  }
}

TEST_F(RaceTablesTest, OutsideRaidenEveryRowShowsNoSpeed) {
  build("alice|a.rar|100|GRP|50\r\nbob|b.rar|200|GRP|70\r\n", 2, false);
  for (const auto& line : body) {
    if (line.rfind(" |  ", 0) == 0) {
      // Outside the speed mode every row and total ends with the n/a column from column 54.
      // speedSum stays 0 because the speed field is not read.
      EXPECT_EQ(line.substr(54), "         n/aKB/s |") << line;
    }
  }
  EXPECT_EQ(reply[4].substr(54), "         n/aKB/s |");
  EXPECT_EQ(state.speedText, "         n/a");
  for (const auto& user : state.users) EXPECT_EQ(user.speedSum, 0);
}

TEST_F(RaceTablesTest, EveryRacerAndGroupGetsARow) {
  std::string record;
  for (int racer = 0; racer < 60; ++racer) {
    // Sixty users over groups grp0 to grp54: user155 to user159 share groups with user100 to
    // user104, giving 55 groups, and every one of them gets a row.
    record += "user" + std::to_string(100 + racer) + "|f" + std::to_string(racer) + ".rar|" + std::to_string(1000 + racer) +
              "|grp" + std::to_string(racer % 55) + "|10\r\n";
  }
  build(record, 70);
  EXPECT_EQ(state.users.size(), 60u);
  EXPECT_EQ(state.groups.size(), 55u);
  EXPECT_EQ(reply.size(), 1u + 60u + 3u);
  EXPECT_EQ(body.size(), 1u + (1 + 60 + 4) + (1 + 55 + 4));
  // In this total the count of 60 shows "0" and the bytes 1000 + ... + 1059 = 61770 show as
  // 60.3KB. 60 of 70 files is 85.7%, and each row averages 10.0 KB/s.
  EXPECT_EQ(reply[62], " |  0 Total             60F       60.3KB        85.7%         10.0KB/s |");
  EXPECT_EQ(state.filesTotal, 60);
  EXPECT_EQ(state.users[0].name, "user159");  // the most bytes
}

TEST_F(RaceTablesTest, PercentAndBarFollowTheCount) {
  struct Case {
    const char* name;
    int files, total;
    std::string percent, bottomLine;
  };
  // The 13-column bracket "[ 1999/2000 ]" still fits the 15-column slot, so the bottom line stays
  // 72 columns, and 99.9% gives 9 bar cells.
  const std::vector<Case> cases = {
      {"more files than expected: the bar holds ten cells", 3, 2, "150.0",
       " `-[##########]------------------------------------------------[ 3/2 ]-'"},
      {"one file short never reads 100.0", 1999, 2000, "99.9",
       " `-[#########.]------------------------------------------[ 1999/2000 ]-'"},
      {"an SFV listing no files", 1, 0, "0", " `-[..........]------------------------------------------------[ 1/0 ]-'"},
      {"the first of three", 1, 3, "33.3", " `-[###.......]------------------------------------------------[ 1/3 ]-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record;
    for (int file = 0; file < c.files; ++file) record += "u|f" + std::to_string(file) + "|1|g\r\n";
    build(record, c.total);
    EXPECT_EQ(state.percentText, c.percent);
    EXPECT_EQ(reply.back(), c.bottomLine);
    EXPECT_EQ(reply.back().size(), 72u);
    // The first row's percent sits right-aligned in columns 41 to 51.
    EXPECT_EQ(reply[1].substr(41, 11), std::string(11 - c.percent.size(), ' ') + c.percent);
  }
}

TEST_F(RaceTablesTest, SizesBeyondFourGigabytes) {
  // Each file is 5368709120 bytes. Their sum, 10737418240, is beyond 32 bits and must come through
  // whole, shown as 10240.0MB.
  build("u|a.iso|5368709120|g\r\nu|b.iso|5368709120|g\r\n", 2);
  EXPECT_EQ(state.bytesTotal, 10737418240u);
  EXPECT_EQ(state.users[0].bytes, 10737418240u);
  EXPECT_EQ(reply[1].substr(28, 12), "   10240.0MB");
}

TEST_F(RaceTablesTest, EmptyRecordGivesEmptyBoxes) {
  build("", 5);
  // With no lines, each box keeps its separator, a zero total and its bottom, and the average
  // speed shows 0.0.
  EXPECT_EQ(reply, (std::vector<std::string>{
                       " .--<<<  R A C E R S  >>>----------------------------------------------.",
                       " | ------------------------------------------------------------------- |",
                       " |  0 Total              0F        0.0KB         0.0%          0.0KB/s |",
                       " `-[..........]------------------------------------------------[ 0/5 ]-'",
                   }));
  EXPECT_EQ(body.size(), 1u + (1 + 4) + (1 + 4));
  // With no users the leader text still wraps an empty name and group, while the runner-up text
  // stays empty.
  EXPECT_EQ(state.leaderText, B + B + "/");
  EXPECT_EQ(state.runnerUpText, "");
  EXPECT_EQ(state.leaderFiles, 0);
  // Zero of 5 expected files formats as 0.0; "0" is only for a total of 0 or less.
  EXPECT_EQ(state.percentText, "0.0");
}

TEST_F(RaceTablesTest, LinesWithoutGroupAreNotCounted) {
  // Only the u and v lines have at least three bars. The short, empty and blank lines are skipped,
  // and LF and CR LF ends both split lines.
  build("u|a|10|g\nshort|line\n\n  \nv|b|20|h\r\n", 4);
  EXPECT_EQ(state.filesTotal, 2);
  EXPECT_EQ(state.bytesTotal, 30u);
  EXPECT_EQ(state.users.size(), 2u);
}

TEST(PercentOf, OneDecimalAndNeverCompleteShortOfTheTotal) {
  struct Case {
    int files, total;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{0, 5, "0.0"}, {2, 3, "66.7"}, {8, 12, "66.7"}, {1, 8, "12.5"}, {1, 0, "0"},
                                         {3, 2, "150.0"}, {1999, 2000, "99.9"}, {19999, 20000, "99.9"}, {2000, 2000, "100.0"}}) {
    EXPECT_EQ(race::percentOf(c.files, c.total), c.text) << c.files << " of " << c.total;
  }
}

}  // namespace
