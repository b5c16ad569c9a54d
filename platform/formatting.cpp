#include "platform/formatting.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform::format {

std::string fixed(long double value, int decimals, bool grouping) {
  long double scale = std::pow(10.0L, decimals);
  // Values like 976.5625 or 0.25 are exact in binary; the tiny bias keeps 0.15-style halves that the
  // binary form stores a hair low from rounding the wrong way.
  long double scaled = value * scale;
  long double rounded = std::roundl(scaled + (scaled >= 0 ? 1e-9L : -1e-9L));
  bool negative = rounded < 0;
  long double magnitude = negative ? -rounded : rounded;
  char digits[80];
  std::snprintf(digits, sizeof digits, "%.0Lf", magnitude);
  std::string all = digits;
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
  return std::strtold(std::string(text.substr(start, end - start)).c_str(), nullptr);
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

}  // namespace platform::format
