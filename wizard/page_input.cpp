#include "wizard/page_input.h"

#include "platform/text_helpers.h"

namespace wizard {

bool acceptsKey(DigitRange range, char key) {
  if (key == kBackspaceKey || key == kEnterKey) return true;
  return key >= range.lowest && key <= range.highest;
}

bool acceptsText(DigitRange range, std::string_view text) {
  for (const char c : text)
    if (c < range.lowest || c > range.highest) return false;
  return true;
}

std::optional<std::int64_t> wholeNumber(std::string_view text, SettingType type) {
  if (type == SettingType::Text) return std::nullopt;
  const std::string number = platform::trimBlanks(std::string(text));
  std::size_t at = 0;
  bool negative = false;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) negative = number[at++] == '-';
  // Whole part and fraction, digits only; at least one digit in all.
  std::string whole, fraction;
  while (at < number.size() && number[at] >= '0' && number[at] <= '9') whole += number[at++];
  if (at < number.size() && number[at] == '.') {
    ++at;
    while (at < number.size() && number[at] >= '0' && number[at] <= '9') fraction += number[at++];
  }
  if (at != number.size() || (whole.empty() && fraction.empty())) return std::nullopt;
  // Long digit runs are out of every range; leading zeros are not.
  const auto significant = whole.find_first_not_of('0');
  if (significant != std::string::npos && whole.size() - significant > 12) return std::nullopt;

  std::int64_t value = 0;
  for (const char c : whole) value = value * 10 + (c - '0');
  // Round the fraction: above one half up, below down, exactly one half to the even neighbour.
  const auto fractionDigits = fraction.find_last_not_of('0');
  if (fractionDigits != std::string::npos) {
    const std::string_view significantFraction(fraction.data(), fractionDigits + 1);
    const int firstDigit = significantFraction[0] - '0';
    const bool exactlyHalf = firstDigit == 5 && significantFraction.size() == 1;
    if (firstDigit > 5 || (firstDigit == 5 && !exactlyHalf) || (exactlyHalf && value % 2 == 1)) ++value;
  }
  if (negative) value = -value;
  if (value < lowestValue(type) || value > highestValue(type)) return std::nullopt;
  return value;
}

}  // namespace wizard
