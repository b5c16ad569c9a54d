// Number and date texts: what the programs read from files and lines, and what they write back.
#include "fuzz/fuzz_support.h"

#include "platform/formatting.h"
#include "site_frame/date_text.h"

#include <cmath>
#include <cstring>

namespace format = platform::format;

namespace {

// A value written with `decimals` decimals reads back as the value, to within its rounding.
void expectFixedReadsBack(long double value, int decimals, bool grouping) {
  std::string text = format::fixed(value, decimals, grouping);
  std::string plain;
  for (char c : text) {
    if (c != ',') plain += c;
  }
  auto back = format::parseNumber(plain);
  fuzzing::expect(back.has_value(), "a fixed text is a number");
  long double allowed = 0.5L * std::pow(10.0L, -decimals) + std::fabs(value) * 1e-14L;
  fuzzing::expect(std::fabs(*back - value) <= allowed, "a fixed text is the value");
  if (decimals > 0) fuzzing::expect(text.size() > static_cast<std::size_t>(decimals) && text[text.size() - decimals - 1] == '.', "the decimals follow the mark");
}

void numbers(std::string_view text) {
  format::leadingNumber(text);
  if (auto value = format::parseNumber(text)) {
    fuzzing::expect(std::isfinite(*value), "a number read is finite");
    for (int decimals : {0, 1, 2}) {
      expectFixedReadsBack(*value, decimals, false);
      expectFixedReadsBack(*value, decimals, true);
    }
    auto back = format::parseNumber(format::shortest(*value));
    fuzzing::expect(back && std::fabs(*back - *value) <= std::fabs(*value) * 1e-14L, "a shortest text is the value");
  }
}

// Any bit pattern of a long double, finite ones included that no text in a file would give.
void rawValue(std::string_view text) {
  if (text.size() < sizeof(long double)) return;
  long double value;
  std::memcpy(&value, text.data(), sizeof value);
  if (!std::isfinite(value)) {
    format::fixed(value, 2);
    format::shortest(value);
    return;
  }
  expectFixedReadsBack(value, 2, true);
  expectFixedReadsBack(value, 0, false);
  format::shortest(value);
}

void dates(std::string_view text) {
  auto when = format::parseDateTime(text);
  if (!when) return;
  // A date read is a calendar date: it is written in every form and reads back as itself.
  fuzzing::expect(when->month >= 1 && when->month <= 12 && when->day >= 1 && when->day <= 31, "a date is possible");
  fuzzing::expect(!format::monthName(when->month).empty(), "a date has a month name");
  auto again = format::parseDateTime(format::isoText(*when));
  fuzzing::expect(again && format::isoText(*again) == format::isoText(*when) && again->weekday == when->weekday,
                  "a date's stored text reads back");
  auto general = format::parseDateTime(format::generalDate(*when));
  fuzzing::expect(general && format::isoText(*general) == format::isoText(*when), "a date's general text reads back");
  tolmar::dateText(*when);
  format::calendarSeconds(*when);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzzing::textOf(data, size);
  numbers(text);
  rawValue(text);
  dates(text);
  if (size >= 4) {
    std::int32_t milliseconds;
    std::memcpy(&milliseconds, data, sizeof milliseconds);
    format::secondsText(milliseconds);
  }
  return 0;
}
