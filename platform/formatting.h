#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Locale-free number and date texts: "." as decimal mark, English day and month names, 24-hour times.
namespace platform::format {

// The value with exactly `decimals` decimals, halves rounded away from zero; with `grouping` the whole
// part gets a "," every three digits.
std::string fixed(long double value, int decimals, bool grouping = false);

// The shortest plain decimal text of the value rounded to 15 significant digits: no exponent, no
// grouping, no trailing zeros ("76.16", "100", "-2.5", "0.532"). Credits and factors are written so.
std::string shortest(long double value);
// A stopwatch's milliseconds as seconds in that form ("2", "0.25", "0.045"): how every program
// reports how long its checks or a search took.
std::string secondsText(std::int32_t milliseconds);

// A whole text read as a decimal number (blanks around it allowed, "." as mark, optional sign and
// exponent); nothing when the text is not a number.
std::optional<long double> parseNumber(std::string_view text);

// A whole text read as a whole number of the type: digits only (a sign where the type has one),
// nothing for an empty text, anything else in it, or a value out of the type's range.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The leading decimal number of a text (after leading blanks), 0 when it does not begin with one.
long double leadingNumber(std::string_view text);

struct DateTime {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 Sunday
};

DateTime localNow();

std::string shortDate(const DateTime& when);    // 12/14/2026
std::string longTime(const DateTime& when);     // 19:05:22
std::string generalDate(const DateTime& when);  // 12/14/2026 19:05:22
std::string weekdayName(const DateTime& when);  // Monday
std::string monthName(int month);               // December
std::string isoText(const DateTime& when);      // 2026-12-14 19:05:22, the stored form of moments

// A date and time written as text: "2026-12-14 19:05:22" (stored moments), "12/14/2026 19:05:22"
// (generalDate), either date alone (midnight), with "HH:MM" or "HH:MM:SS"; blanks around it allowed.
// The weekday is filled in. Nothing for any other text or an impossible date or time.
std::optional<DateTime> parseDateTime(std::string_view text);

// Seconds from 1970-01-01 00:00:00 to the moment read as calendar time (no time zone or summer time),
// so the difference of two moments is their distance on the clock.
long long calendarSeconds(const DateTime& when);

}  // namespace platform::format
