#include "platform/formatting.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform::format {

namespace {

// A magnitude written with `significant` significant digits: its digits ("d.ddd" without the mark) and
// the power of ten of the first. The text is as long as the value needs, however large it is.
struct Scientific {
  std::string digits;
  long exponent = 0;
};

Scientific scientific(long double magnitude, int significant) {
  const int length = std::snprintf(nullptr, 0, "%.*Le", significant - 1, magnitude);  // d.ddddde+XX
  if (length <= 0) return {"0", 0};  // never for a number, which always has a text
  std::string text(static_cast<std::size_t>(length), '\0');
  // Written with its terminator into the string's own, which follows its last character.
  std::snprintf(text.data(), text.size() + 1, "%.*Le", significant - 1, magnitude);
  Scientific result;
  std::size_t mark = text.find('e');
  for (std::size_t at = 0; at < mark; ++at) {
    if (text[at] != '.') result.digits += text[at];
  }
  result.exponent = std::strtol(text.c_str() + mark + 1, nullptr, 10);
  return result;
}

// The decimal digits of |value| rounded to `decimals` decimals, halves away from zero, as one whole
// number ("3" for 0.25 with one decimal). The value is first written with 15 significant digits, as the
// scripts' number formatting did: 0.15 or 1.005, stored a hair below the half in binary, then round up
// as written, while 0.4999999999 stays below the half. Whole parts longer than 15 digits keep all of them.
std::string roundedDigits(long double value, int decimals) {
  long double magnitude = std::fabs(value);
  if (magnitude == 0) return "0";
  // The whole part's length. 21 digits are more than a long double holds, so they never round up to
  // the next power of ten.
  long wholeDigits = scientific(magnitude, 21).exponent + 1;
  Scientific written = scientific(magnitude, static_cast<int>(std::max(15L, wholeDigits)));
  std::string& digits = written.digits;
  // Digit i stands for 10^(exponent - i); the digits kept are those down to 10^-decimals.
  long kept = written.exponent + decimals + 1;
  if (kept < 0) return "0";
  if (kept == 0) return digits[0] >= '5' ? "1" : "0";
  if (kept >= static_cast<long>(digits.size())) {
    return digits + std::string(static_cast<std::size_t>(kept) - digits.size(), '0');
  }
  bool roundUp = digits[static_cast<std::size_t>(kept)] >= '5';
  digits.resize(static_cast<std::size_t>(kept));
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(0, "1");
    } else {
      ++digits[i - 1];
    }
  }
  return digits;
}

}  // namespace

std::string fixed(long double value, int decimals, bool grouping) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) value = 0;
  std::string all = roundedDigits(value, decimals);
  std::size_t first = all.find_first_not_of('0');
  all = first == std::string::npos ? "0" : all.substr(first);
  bool negative = value < 0 && all != "0";  // no "-0.0"
  if (static_cast<int>(all.size()) <= decimals) all.insert(0, static_cast<std::size_t>(decimals + 1) - all.size(), '0');
  std::string whole = all.substr(0, all.size() - static_cast<std::size_t>(decimals));
  std::string fraction = all.substr(all.size() - static_cast<std::size_t>(decimals));
  if (grouping) {
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), ",");
  }
  std::string text = negative ? "-" + whole : whole;
  if (decimals > 0) text += "." + fraction;
  return text;
}

std::string shortest(long double value) {
  if (!std::isfinite(value) || value == 0) return "0";
  Scientific written = scientific(std::fabs(value), 15);
  std::string& digits = written.digits;
  long exponent = written.exponent;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Digit 0 stands for 10^exponent.
  std::string whole, fraction;
  if (exponent < 0) {
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    whole = "0";
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    whole = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  std::string result = value < 0 ? "-" + whole : whole;
  if (!fraction.empty()) result += "." + fraction;
  return result;
}

std::string secondsText(std::int32_t milliseconds) { return shortest(milliseconds / 1000.0L); }

namespace {

// Reads [sign] digits [. digits] [e [sign] digits] from `at`; returns the end or npos when no digit.
std::size_t scanNumber(std::string_view text, std::size_t at) {
  std::size_t pos = at;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t digits = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  }
  if (digits == 0) return std::string_view::npos;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exponent = pos + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    std::size_t exponentDigits = exponent;
    while (exponentDigits < text.size() && std::isdigit(static_cast<unsigned char>(text[exponentDigits]))) ++exponentDigits;
    if (exponentDigits > exponent) pos = exponentDigits;
  }
  return pos;
}

}  // namespace

std::optional<long double> parseNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  std::size_t end = scanNumber(text, start);
  if (end == std::string_view::npos) return std::nullopt;
  for (std::size_t rest = end; rest < text.size(); ++rest) {
    if (text[rest] != ' ' && text[rest] != '\t') return std::nullopt;
  }
  long double value = std::strtold(std::string(text.substr(start, end - start)).c_str(), nullptr);
  // A number too large for the type reads as infinity: it is not the number written.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

long double leadingNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  std::size_t end = scanNumber(text, start);
  if (end == std::string_view::npos) return 0;
  return std::strtold(std::string(text.substr(start, end - start)).c_str(), nullptr);
}

DateTime localNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  parts.tm_wday};
}

std::string shortDate(const DateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", when.month, when.day, when.year);
  return text;
}

std::string longTime(const DateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", when.hour, when.minute, when.second);
  return text;
}

std::string generalDate(const DateTime& when) { return shortDate(when) + " " + longTime(when); }

std::string weekdayName(const DateTime& when) {
  static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return names[((when.weekday % 7) + 7) % 7];
}

std::string monthName(int month) {
  static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

std::string isoText(const DateTime& when) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  return text;
}

namespace {

// Reads digits from text[at..] into `number`; false when there are none or too many.
bool readDigits(std::string_view text, std::size_t& at, int& number, std::size_t most) {
  std::size_t start = at;
  number = 0;
  while (at < text.size() && at - start < most && std::isdigit(static_cast<unsigned char>(text[at]))) {
    number = number * 10 + (text[at] - '0');
    ++at;
  }
  return at > start && (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  DateTime when;
  std::size_t at = 0;
  int first = 0, second = 0, third = 0;
  if (!readDigits(text, at, first, 4)) return std::nullopt;
  if (expect(text, at, '-')) {
    when.year = first;
    if (!readDigits(text, at, second, 2) || !expect(text, at, '-') || !readDigits(text, at, third, 2)) return std::nullopt;
    when.month = second;
    when.day = third;
  } else if (expect(text, at, '/')) {
    when.month = first;
    if (!readDigits(text, at, second, 2) || !expect(text, at, '/') || !readDigits(text, at, third, 4)) return std::nullopt;
    when.day = second;
    when.year = third;
  } else {
    return std::nullopt;
  }
  if (at < text.size()) {
    if (!expect(text, at, ' ')) return std::nullopt;
    while (at < text.size() && text[at] == ' ') ++at;
    if (!readDigits(text, at, when.hour, 2) || !expect(text, at, ':') || !readDigits(text, at, when.minute, 2)) {
      return std::nullopt;
    }
    if (expect(text, at, ':') && !readDigits(text, at, when.second, 2)) return std::nullopt;
    if (at != text.size()) return std::nullopt;
  }
  // The calendar types keep only the low bits of a month or day: 260 would pass as April.
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31) return std::nullopt;
  namespace chrono = std::chrono;
  chrono::year_month_day date{chrono::year(when.year), chrono::month(static_cast<unsigned>(when.month)),
                              chrono::day(static_cast<unsigned>(when.day))};
  if (when.year < 100 || !date.ok() || when.hour > 23 || when.minute > 59 || when.second > 59) return std::nullopt;
  when.weekday = static_cast<int>(chrono::weekday(chrono::sys_days(date)).c_encoding());
  return when;
}

long long calendarSeconds(const DateTime& when) {
  namespace chrono = std::chrono;
  chrono::sys_days days{chrono::year_month_day{chrono::year(when.year), chrono::month(static_cast<unsigned>(when.month)),
                                               chrono::day(static_cast<unsigned>(when.day))}};
  return static_cast<long long>(days.time_since_epoch().count()) * 86400LL + when.hour * 3600LL + when.minute * 60LL +
         when.second;
}

}  // namespace platform::format
