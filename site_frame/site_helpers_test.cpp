/*
 * Table tests for the site helpers and for formatDateText. Each case streams its inputs into the
 * failure message, so a failing row names itself. formatDateText is given a fixed current time, so
 * the result for an empty date text is stable. formatElapsed runs every style on zero, mixed and
 * one-year intervals, plus one style number outside the known range. quickSortPair is checked for
 * keys and values moving together, and for a value list shorter than the sorted range.
 */
#include "site_frame/site_helpers.h"

#include "site_frame/date_text.h"
#include "site_frame/error_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(FormatDateText, Table) {
  // The fixed current time is 29 February 2004 at 09:05:03. The empty date text must come back as
  // this moment.
  const platform::format::DateTime leapMorning{2004, 2, 29, 9, 5, 3, 0};
  struct Case {
    std::string dateString;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "Sun Feb 29 09:05:03 2004"},  // empty: now
      {"2004-01-05 13:04:05", "Mon Jan 5 13:04:05 2004"},
      {"01/05/2004 13:04:05", "Mon Jan 5 13:04:05 2004"},
      {"2026-12-14 00:00:00", "Mon Dec 14 00:00:00 2026"},  // midnight
      {"2026-12-12", "Sat Dec 12 00:00:00 2026"},
      {"2000-05-31 23:59:59", "Wed May 31 23:59:59 2000"},
      {"2003-09-07 08:00:00", "Sun Sep 7 08:00:00 2003"},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::formatDateText(c.dateString, leapMorning), c.expected) << c.dateString;
  // These texts have no readable form or an out-of-range month or day. Each must throw StepFailure
  // rather than return a text.
  for (const char* impossible : {"not a date", "260/1/2026", "13/1/2026 10:00:00", "2026-13-01"}) {
    EXPECT_THROW(tolmar::formatDateText(impossible, leapMorning), tolmar::StepFailure) << impossible;
  }
}

TEST(SiteHelpers, PadRight) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abc", 5, "abc  "}, {"abcdef", 4, "abcd"}, {"", 3, "   "}, {"abc", 3, "abc"}, {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::padRight(c.text, c.width), c.expected) << c.text << " " << c.width;
  // A width of -1 must be refused rather than cast into a huge size.
  EXPECT_THROW(tolmar::padRight("abc", -1), tolmar::StepFailure);
}

TEST(SiteHelpers, TimeOrUnknown) {
  EXPECT_EQ(tolmar::timeOrUnknown(""), "??:??:??");
  EXPECT_EQ(tolmar::timeOrUnknown("2004-01-05 13:04:05"), "13:04:05");
  EXPECT_EQ(tolmar::timeOrUnknown("2004-01-05 01:02:03"), "01:02:03");
  EXPECT_THROW(tolmar::timeOrUnknown("soon"), tolmar::StepFailure);
}

TEST(SiteHelpers, IsInList) {
  struct Case {
    std::string item, list, separator;
    bool expected;
  };
  // The second case shows elements are not trimmed, and the last one shows the separator must
  // match exactly.
  const std::vector<Case> cases = {
      {"ALICE", "bob,alice", ",", true},
      {"alice", "bob, alice", ",", false},  // the blank after the comma belongs to the element
      {"alice", "", ",", false},
      {"", "alice,", ",", false},
      {"alice", "alice", ",", true},
      {"ali", "alice,bob", ",", false},
      {"bob", "alice;bob", ";", true},
      {"bob", "alice;bob", ",", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tolmar::isInList(c.item, c.list, c.separator), c.expected) << c.item << " in " << c.list;
}

TEST(SiteHelpers, FormatElapsed) {
  struct Case {
    std::string date1, date2;
    int style;
    std::string expected;
  };
  const std::string start = "2004-01-05 13:04:05";
  // Exactly 1 day, 1 hour, 1 minute and 1 second after start, so every unit comes out as 1 in each
  // style.
  const std::string dayHourMinuteSecond = "2004-01-06 14:05:06";
  const std::vector<Case> cases = {
      {start, start, 0, ""},
      {start, start, 1, ""},
      {start, start, 2, "0:0:0:0"},
      {start, start, 3, ""},
      {start, start, 4, ""},
      {start, dayHourMinuteSecond, 0, "1 d 1 h 1 m 1 s"},
      {start, dayHourMinuteSecond, 1, "1 day, 1 hour, 1 minute"},
      {start, dayHourMinuteSecond, 2, "1:1:1:1"},
      {start, dayHourMinuteSecond, 3, "1 d 1 h"},
      {start, dayHourMinuteSecond, 4, "1d 1h"},
      {dayHourMinuteSecond, start, 4, "1d 1h"},  // either order
      {"2004-01-01 00:00:00", "2005-01-01 00:00:00", 4, "1y 1d"},  // 366 days
      {"2004-01-01 00:00:00", "2004-01-01 03:04:05", 0, "3 h 4 m 5 s"},
      {"2004-01-01 00:00:00", "2004-01-03 00:00:00", 0, "2 d 0 h 0 m 0 s"},
      {"2004-01-01 00:00:00", "2004-01-03 03:04:00", 1, "2 days, 3 hours, 4 minutes"},
      {"2004-01-01 00:00:00", "2004-01-02 00:00:00", 1, "1 day, 0 hour, 0 minute"},
      {"2004-01-01 00:00:00", "2004-01-01 01:30:00", 1, "1 hour, 30 minutes"},
      {"2004-01-01 00:00:00", "2004-01-01 00:05:00", 1, "5 minutes"},
      {"2004-01-01 00:00:00", "2004-01-01 00:00:45", 1, ""},
      {"2004-01-01 00:00:00", "2004-01-01 03:04:05", 2, "0:3:4:5"},
      {"2004-01-01 00:00:00", "2004-12-30 00:00:00", 3, "364 d 0 h"},
      {"2004-01-01 00:00:00", "2004-12-31 00:00:00", 3, "1 y 0 d"},  // 365 days
      {"2004-01-01 00:00:00", "2004-01-03 05:00:00", 3, "2 d 5 h"},
      {"2004-01-01 00:00:00", "2004-01-01 03:00:00", 3, "3 h 0 m"},
      {"2004-01-01 00:00:00", "2004-01-01 00:04:05", 3, "4 m 5 s"},
      {"2004-01-01 00:00:00", "2004-01-01 00:00:05", 3, "5 s"},
      {"2004-01-01 00:00:00", "2005-01-01 00:00:00", 3, "1 y 1 d"},
      {"2004-01-01 00:00:00", "2004-01-01 00:00:05", 4, "5s"},
      {"2004-01-01 00:00:00", "2004-01-01 00:04:05", 4, "4m 5s"},
      {"2004-01-01 00:00:00", "2004-01-01 00:04:05", 7, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tolmar::formatElapsed(c.date1, c.date2, c.style), c.expected) << c.date1 << " .. " << c.date2 << " style " << c.style;
  }
  // An unreadable first date throws before any formatting takes place.
  EXPECT_THROW(tolmar::formatElapsed("never", start, 0), tolmar::StepFailure);
}

TEST(SiteHelpers, QuickSortPairMovesValuesWithTheirKeys) {
  Texts keys{"beta", "Alpha", "gamma"};
  Texts values{"1", "2", "3"};
  // The range bounds are inclusive indexes, so 0 and 2 sort all three pairs. Value "2" must follow
  // its key "Alpha" to the front.
  tolmar::quickSortPair(keys, values, 0, 2);
  EXPECT_EQ(keys, (Texts{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(values, (Texts{"2", "1", "3"}));

  // A longer list: every value still stands beside its key, and the keys are in order.
  Texts manyKeys, manyValues;
  // 7919 shares no factor with 200, so i * 7919 % 200 visits each of 0 to 199 exactly once, giving
  // 200 distinct keys in a scrambled order.
  for (int i = 0; i < 200; ++i) {
    manyKeys.push_back("k" + std::to_string((i * 7919) % 200));
    manyValues.push_back(manyKeys.back());
  }
  tolmar::quickSortPair(manyKeys, manyValues, 0, 199);
  // Each value starts equal to its key, so equal lists after sorting show that no pair came apart.
  EXPECT_EQ(manyKeys, manyValues);
  EXPECT_TRUE(std::is_sorted(manyKeys.begin(), manyKeys.end()));

  Texts shortValues{"1"};
  // A value list shorter than the range must raise std::out_of_range. The next check shows the
  // keys are left as they were.
  EXPECT_THROW(tolmar::quickSortPair(keys, shortValues, 0, 2), std::out_of_range);
  EXPECT_EQ(keys, (Texts{"Alpha", "beta", "gamma"}));
}

TEST(SiteHelpers, CommaToPoint) {
  EXPECT_EQ(tolmar::commaToPoint("12,5"), "12.5");
  // Every comma is replaced, not just the first one.
  EXPECT_EQ(tolmar::commaToPoint("1,234,5"), "1.234.5");
  EXPECT_EQ(tolmar::commaToPoint(""), "");
}

}  // namespace
