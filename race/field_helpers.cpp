/*
 * Builds fixed-width text fields: every byte outside 32-126 and 192-253 first becomes a blank,
 * then the value is cut and padded to the width. padField keeps the value's tail, while
 * padFieldEllipsis keeps its head with "..." or throws. Both reject widths below 1.
 */
#include "race/field_helpers.h"

#include <stdexcept>

namespace race {

namespace {

std::string drawable(std::string text) {
  for (char& c : text) {
    auto code = static_cast<unsigned char>(c);
    // Tab (9) and 127 become blanks, while 192 and 253 stay.
    if (!((code >= 32 && code <= 126) || (code >= 192 && code <= 253))) c = ' ';
  }
  return text;
}

std::string padTo(const std::string& text, std::size_t width, bool padRight) {
  // Counts bytes; a text already at or over the width gets no blanks.
  std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
  return padRight ? text + blanks : blanks + text;
}

void requirePositive(std::int16_t width) {
  if (width < 1) throw std::invalid_argument("Invalid procedure call or argument");
}

}  // namespace

std::string padField(const std::string& value, std::int16_t width, const std::string& side) {
  requirePositive(width);
  // Width 5 keeps 4 characters: "abcdefghij" becomes "ghij", then "ghij " for side "R".
  auto keep = static_cast<std::size_t>(width - 1);
  std::string tail = value.size() > keep ? value.substr(value.size() - keep) : value;
  return padTo(drawable(tail), static_cast<std::size_t>(width), side == "R");
}

std::string padFieldEllipsis(const std::string& value, std::int16_t width, const std::string& side) {
  requirePositive(width);
  auto size = static_cast<std::size_t>(width);
  std::string text = drawable(value);
  bool padRight = side == "R";
  if (text.size() > size) {
    if (!padRight || width < 3) throw std::invalid_argument("Invalid procedure call or argument");
    // "abcdefghij", width 5, side "R" gives "ab" plus "...", exactly 5 long.
    return text.substr(0, size - 3) + "...";
  }
  return padTo(text, size, padRight);
}

}  // namespace race
