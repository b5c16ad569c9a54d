/*
 * Text helpers for the command handlers: fixed-width padding, a time of day or a placeholder,
 * case-insensitive list membership, interval texts in six styles, two-digit numbers and comma
 * replacement. formatElapsed turns two date texts into calendar seconds and passes their
 * difference to formatElapsedSeconds. That function splits the seconds once into years, days,
 * hours, minutes and seconds, then builds the chosen style from those counts. A date text that
 * readDate cannot read ends the call with readDate's exception.
 */
#include "site_frame/site_helpers.h"

#include "platform/formatting.h"
#include "site_frame/date_text.h"
#include "site_frame/error_box.h"

#include <cstdlib>

namespace tolmar {

std::string padRight(const std::string& text, int width) {
  // The check comes before the cast to size_t, which would turn -1 into an enormous width.
  if (width < 0) throw StepFailure(5, "Invalid procedure call or argument");
  auto size = static_cast<std::size_t>(width);
  // A text at least as long as the width is cut, for example "abcdef" at 4 gives "abcd". A text of
  // exactly the width comes back unchanged.
  if (text.size() >= size) return text.substr(0, size);
  return text + std::string(size - text.size(), ' ');
}

std::string timeOrUnknown(const std::string& dateString) {
  // An empty text returns before readDate, so it never throws.
  if (dateString.empty()) return "??:??:??";
  return platform::format::longTime(readDate(dateString));
}

bool isInList(const std::string& item, const std::string& list, const std::string& separator) {
  // An empty item is refused even when the list has an empty element, as in "alice,".
  if (item.empty() || list.empty()) return false;
  // Elements are compared untrimmed, so "bob, alice" holds " alice" and not "alice".
  for (const std::string& element : platform::splitText(list, separator)) {
    if (platform::equalsNoCase(element, item)) return true;
  }
  return false;
}

namespace {

constexpr long long kYear = 31536000, kDay = 86400, kHour = 3600, kMinute = 60;

// "1 day, ", "0 day, ", "2 days, ": the word takes its plural from two on.
std::string counted(long long count, const char* word, const char* tail) {
  return std::to_string(count) + " " + word + (count >= 2 ? "s" : "") + tail;
}

}  // namespace

std::string formatElapsedSeconds(long long seconds, int style) {
  // Dropping the sign makes either order of the two dates give the same text.
  seconds = std::llabs(seconds);
  // Years are blocks of 365 days, so 366 days gives years 1 and days 1 ("1y 1d" in style 4).
  long long years = seconds / kYear;
  seconds -= years * kYear;
  long long days = seconds / kDay;
  seconds -= days * kDay;
  long long hours = seconds / kHour;
  seconds -= hours * kHour;
  long long minutes = seconds / kMinute;
  long long secs = seconds % kMinute;
  auto number = [](long long n) { return std::to_string(n); };

  switch (style) {
    // Each unit appears once it or any larger unit except years is nonzero. Exactly 2 days gives
    // "2 d 0 h 0 m 0 s", and zero seconds gives the empty text.
    case 0: {
      std::string text;
      if (days > 0) text += number(days) + " d ";
      if (hours > 0 || days > 0) text += number(hours) + " h ";
      if (minutes > 0 || hours > 0 || days > 0) text += number(minutes) + " m ";
      if (secs > 0 || minutes > 0 || hours > 0 || days > 0) text += number(secs) + " s";
      return text;
    }
    // Seconds are never shown, so 45 seconds gives the empty text. "day" takes an "s" only from 2
    // on, which gives "1 day, 0 hour, 0 minute".
    case 1: {
      std::string text;
      if (days > 0) text += counted(days, "day", ", ");
      if (hours > 0 || days > 0) text += counted(hours, "hour", ", ");
      if (minutes > 0 || hours > 0 || days > 0) text += counted(minutes, "minute", "");
      return text;
    }
    // All four fields always appear, unpadded, as in "0:3:4:5" for 3 h 4 m 5 s.
    case 2:
      return number(days) + ":" + number(hours) + ":" + number(minutes) + ":" + number(secs);
    case 3:
    case 4: {
      // Only the largest nonzero unit and the next one are shown, even when the next is zero. 3
      // hours gives "3 h 0 m", and seconds alone give "5 s".
      const long long counts[] = {years, days, hours, minutes, secs};
      const char* const spaced[] = {" y ", " d ", " h ", " m ", " s"};
      const char* const compact[] = {"y ", "d ", "h ", "m ", "s"};
      const char* const* units = style == 3 ? spaced : compact;
      std::string text;
      for (int largest = 0; largest < 5; ++largest) {
        if (counts[largest] == 0) continue;
        text = number(counts[largest]) + units[largest];
        if (largest < 4) text += number(counts[largest + 1]) + units[largest + 1];
        break;
      }
      // Trimming drops the blank that " s" lacks but the other units carry, so "364 d 0 h "
      // becomes "364 d 0 h". Zero seconds leave the text empty.
      return platform::trimBlanks(text);
    }
    case 5: {
      // Each unit shows when it or the next larger one is not zero.
      std::string text;
      if (years > 0) text += number(years) + "y ";
      if (days > 0 || years > 0) text += number(days) + "d ";
      if (hours > 0 || days > 0) text += number(hours) + "h ";
      if (minutes > 0 || hours > 0) text += number(minutes) + "m ";
      if (secs > 0 || minutes > 0) text += number(secs) + "s";
      // Zero seconds build no text, so the explicit "0s" is returned.
      return text.empty() ? "0s" : platform::trimBlanks(text);
    }
    default:
      return {};
  }
}

std::string formatElapsed(const std::string& date1, const std::string& date2, int style) {
  long long first = platform::format::calendarSeconds(readDate(date1));
  long long second = platform::format::calendarSeconds(readDate(date2));
  // The order of the dates doesn't matter, because formatElapsedSeconds drops the sign.
  return formatElapsedSeconds(second - first, style);
}

std::string twoDigits(long long number) { return (number < 10 ? "0" : "") + std::to_string(number); }

std::string commaToPoint(const std::string& text) { return platform::replaceAll(text, ",", "."); }

}  // namespace tolmar
