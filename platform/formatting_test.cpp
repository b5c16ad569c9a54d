/*
 * Checks number and date texts and their parsing against tables of exact expected results: halves
 * stored a hair off in binary, values far beyond 64 bits, text that is only partly a number, and
 * impossible dates. Parsed dates are compared through isoText and their weekday field.
 */
#include "platform/formatting.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace format = platform::format;

namespace {

TEST(Formatting, FixedRoundsHalvesAwayFromZero) {
  struct Case {
    long double value;
    int decimals;
    bool grouping;
    const char* expected;
  };
  // 999.95 with one decimal keeps 9999 and rounds up on the next 5, so the carry runs through
  // every 9 and gives 1,000.0; 1e-20 keeps no digit; the 18-digit whole number is longer than 15
  // digits, so it is written in full.
  const std::vector<Case> cases = {
      {0.25L, 1, false, "0.3"},
      {-0.25L, 1, false, "-0.3"},
      {976.5625L, 1, false, "976.6"},   // 999999 bytes in KB
      {0.15, 1, false, "0.2"},          // stored a hair below the half
      {1.005, 2, false, "1.01"},        // likewise
      {2.5L, 0, false, "3"},
      {-2.5L, 0, false, "-3"},
      {0.4999999999L, 0, false, "0"},   // close to a half is no half
      {0.0499999999L, 1, false, "0.0"},
      {-0.04L, 1, false, "0.0"},        // no "-0.0"
      {0, 2, false, "0.00"},
      {5, 0, false, "5"},
      {0.5L, 1, false, "0.5"},
      {1e-20L, 2, false, "0.00"},
      {999.95L, 1, true, "1,000.0"},    // the carry reaches a new group
      {1234567.891L, 2, true, "1,234,567.89"},
      {1234567.891L, 2, false, "1234567.89"},
      {-1234.5L, 0, true, "-1,235"},
      {123.0L, 1, true, "123.0"},
      {123456789012345678.0L, 0, false, "123456789012345678"},
      {1048576.0L / 1024, 1, true, "1,024.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format::fixed(c.value, c.decimals, c.grouping), c.expected)
        << static_cast<double>(c.value) << " with " << c.decimals;
  }
}

// A value of any size is written with every digit of its whole part (beyond 2^64 every long double is
// a whole number, which printf writes exactly).
TEST(Formatting, FixedWritesHugeValuesWhole) {
  // The C library's own %Lf text is the expected result; the first snprintf call sizes the buffer
  // and the second call's return trims off the terminator's byte.
  auto printed = [](long double value, int decimals) {
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*Lf", decimals, value)) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.*Lf", decimals, value)));
    return text;
  };
  const std::vector<long double> values = {1e154L, 1e155L, 1e156L, 6e680L, -6e680L, 1e4000L, LDBL_MAX, -LDBL_MAX};
  for (long double value : values) {
    for (int decimals : {0, 2}) {
      std::string expected = printed(value, decimals), text = format::fixed(value, decimals);
      // EXPECT_TRUE keeps a failure message to the first 40 characters instead of hundreds of
      // digits.
      EXPECT_TRUE(text == expected) << text.substr(0, 40) << "... for " << expected.substr(0, 40) << "... with " << decimals;
    }
  }
  std::string grouped = format::fixed(6e680L, 1, true);
  // 6e680 has 681 whole digits: a comma every three adds (681 - 1) / 3 = 226 commas, and ".0" adds
  // 2 more.
  EXPECT_EQ(grouped.size(), 681u + 226u + 2u);
  std::string digits = grouped;
  std::erase(digits, ',');
  EXPECT_EQ(digits, printed(6e680L, 1));
  // 681 digits split evenly into threes, so the first comma follows three digits.
  EXPECT_EQ(grouped.find(','), (681u - 1) % 3 + 1);
}

TEST(Formatting, ParseNumberTakesOnlyWholeNumbers) {
  struct Case {
    const char* text;
    std::optional<long double> expected;
  };
  // ".5" and "4." are numbers because digits on either side of the mark are enough; "1e" fails
  // because a bare exponent mark is left over; "1e5000" overflows to infinity and is refused,
  // while "1e-5000" becomes 0.
  const std::vector<Case> cases = {
      {"0.0", 0}, {"-1", -1}, {"5.5", 5.5L}, {" 2 ", 2}, {"\t7", 7}, {"+3", 3}, {".5", 0.5L}, {"4.", 4},
      {"1e3", 1000}, {"-2E-1", -0.2L},
      {"abc", std::nullopt}, {"1x", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"-", std::nullopt},
      {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1 2", std::nullopt}, {"1e", std::nullopt},
      {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e5000", std::nullopt}, {"-1e5000", std::nullopt},  // beyond any number the type holds
      {"1e-5000", 0},
  };
  for (const auto& c : cases) {
    auto got = format::parseNumber(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "\"" << c.text << "\"";
    if (got) {
      EXPECT_NEAR(static_cast<double>(*got), static_cast<double>(*c.expected), 1e-12) << "\"" << c.text << "\"";
    }
  }
}

TEST(Formatting, LeadingNumber) {
  struct Case {
    const char* text;
    long double expected;
  };
  // The number ends where the scan stops: a bare "e" is not taken, so "1e" gives 1, and "7 8"
  // stops at the blank.
  const std::vector<Case> cases = {
      {"12abc", 12}, {"  -3.5x", -3.5L}, {"abc", 0}, {"", 0}, {"1e", 1}, {"2e2b", 200}, {"7 8", 7}, {"-", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<double>(format::leadingNumber(c.text)), static_cast<double>(c.expected)) << c.text;
  }
}

TEST(Formatting, ShortestDecimalText) {
  struct Case {
    long double value;
    const char* expected;
  };
  // With 15 significant digits, 100 - 23.84 prints as 76.16 despite its binary error, and the
  // 18-digit number is rounded to 123456789012346 followed by zeros.
  const std::vector<Case> cases = {
      {100.0L - 23.84L, "76.16"}, {100, "100"},        {-2.5L, "-2.5"},         {0.532L, "0.532"},
      {0, "0"},                   {-0.0L, "0"},        {3.0L, "3"},             {100.5L - 47.68L, "52.82"},
      {1e20L, "100000000000000000000"},                {0.000125L, "0.000125"}, {1.0L / 3, "0.333333333333333"},
      {123456789012345678.0L, "123456789012346000"},  {-35183298347008.0L, "-35183298347008"},
  };
  for (const auto& c : cases) EXPECT_EQ(format::shortest(c.value), c.expected) << static_cast<double>(c.value);
}

// A stopwatch's milliseconds as the programs report them after their checks and searches.
TEST(Formatting, SecondsText) {
  // 45 ms is 0.045: zeros right after the point stay, and trailing zeros go, as 2300 becoming 2.3
  // shows.
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {2000, "2"}, {2300, "2.3"}, {250, "0.25"}, {45, "0.045"}, {0, "0"},    {1, "0.001"},
      {123456789, "123456.789"}, {47, "0.047"}, {1500, "1.5"}, {16, "0.016"}, {31, "0.031"}, {1000, "1"},
  };
  for (const auto& [milliseconds, text] : cases) EXPECT_EQ(platform::format::secondsText(milliseconds), text) << milliseconds;
}

TEST(Formatting, DateTexts) {
  // The weekday here is the struct's own field (1), which weekdayName only reads; it is not worked
  // out from the date.
  format::DateTime evening{2026, 12, 14, 19, 5, 22, 1};
  EXPECT_EQ(format::shortDate(evening), "12/14/2026");
  EXPECT_EQ(format::longTime(evening), "19:05:22");
  EXPECT_EQ(format::generalDate(evening), "12/14/2026 19:05:22");
  EXPECT_EQ(format::weekdayName(evening), "Monday");
  format::DateTime morning{2004, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(format::generalDate(morning), "01/02/2004 03:04:05");
  EXPECT_EQ(format::weekdayName(morning), "Saturday");
  EXPECT_EQ(format::monthName(12), "December");
  EXPECT_EQ(format::monthName(1), "January");
  EXPECT_EQ(format::monthName(0), "");
  EXPECT_EQ(format::monthName(13), "");

  format::DateTime now = format::localNow();
  EXPECT_GE(now.year, 2024);
  // A second of 60 allows for the leap second that localtime may report.
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31 && now.hour < 24 && now.minute < 60 &&
              now.second <= 60 && now.weekday >= 0 && now.weekday < 7);
}

TEST(Formatting, ParseDateTime) {
  struct Case {
    const char* text;
    std::optional<format::DateTime> expected;
  };
  // The leap day passes, with weekday 0 filled in by the parser, but the same day in a common year
  // fails; a first field of up to four digits is read, so 260 reaches the month range check.
  const std::vector<Case> cases = {
      {"2004-02-29 09:05:03", format::DateTime{2004, 2, 29, 9, 5, 3, 0}},
      {"  2004-01-05 13:04:05 ", format::DateTime{2004, 1, 5, 13, 4, 5, 1}},
      {"01/05/2004 13:04:05", format::DateTime{2004, 1, 5, 13, 4, 5, 1}},
      {"2004-01-05", format::DateTime{2004, 1, 5, 0, 0, 0, 1}},
      {"2004-01-05 13:04", format::DateTime{2004, 1, 5, 13, 4, 0, 1}},
      {"2003-02-29 00:00:00", std::nullopt},
      {"12/31/2026", format::DateTime{2026, 12, 31, 0, 0, 0, 4}},
      {"260/1/2026", std::nullopt},  // a month the calendar type would keep only the low bits of
      {"13/1/2026", std::nullopt},
      {"0/1/2026", std::nullopt},
      {"1/0/2026", std::nullopt},
      {"1/32/2026", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2004-01-05 24:00:00", std::nullopt},
      {"2004-01-05T13:04:05", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = format::parseDateTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(format::isoText(*parsed), format::isoText(*c.expected)) << c.text;
    EXPECT_EQ(parsed->weekday, c.expected->weekday) << c.text;
  }
  auto a = format::parseDateTime("2004-12-31 23:59:59");
  auto b = format::parseDateTime("2005-01-01 00:00:01");
  // Two seconds across the turn of the year, because calendar days are counted with no time zone.
  EXPECT_EQ(format::calendarSeconds(*b) - format::calendarSeconds(*a), 2);
  // One day of 86400 seconds plus one second; the weekday field plays no part in the count.
  EXPECT_EQ(format::calendarSeconds(format::DateTime{1970, 1, 2, 0, 0, 1, 5}), 86401);
}

}  // namespace
