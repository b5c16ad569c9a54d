/*
 * Checks both field helpers against one table of inputs, each row holding the two expected
 * outputs, then checks the narrowest widths and each throwing case.
 */
#include "race/field_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One table row: the input, then what padField and padFieldEllipsis must each return for it.
struct FieldCase {
  const char* name;
  std::string value;
  std::int16_t width;
  std::string side;
  std::string padField;  // expected results
  std::string padFieldEllipsis;
};

std::string blanks(std::size_t count) { return std::string(count, ' '); }
std::string letters(std::size_t count) {
  std::string text;
  // Cycles through a-z, so after a cut the remaining letters show which end was kept.
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(FieldHelpers, PadAndCutTable) {
  const std::string sixty = letters(60);
  const std::string fiftySeven = letters(57);
  // For 57 letters at width 57, padField still drops the first letter (it keeps width - 1), while
  // padFieldEllipsis leaves them all. For 60 letters, padField keeps the last 56 (substr(4)), and
  // padFieldEllipsis keeps 54 plus "...", which is 57.
  const std::vector<FieldCase> cases = {
      {"short value right-aligned", "7", 2, "L", " 7", " 7"},
      {"only width - 1 characters stay", "12", 2, "L", " 2", "12"},
      {"long value loses its beginning", "abcdefghij", 5, "R", "ghij ", "ab..."},
      {"empty value", "", 4, "R", blanks(4), blanks(4)},
      {"lower-case r is the other side", "ab", 4, "r", "  ab", "  ab"},
      {"L pads on the left", "ab", 4, "L", "  ab", "  ab"},
      {"value of exactly the width", fiftySeven, 57, "R", fiftySeven.substr(1) + " ", fiftySeven},
      {"value longer than the width", sixty, 57, "R", sixty.substr(4) + " ", sixty.substr(0, 54) + "..."},
      {"short value padded right", letters(10), 57, "R", letters(10) + blanks(47), letters(10) + blanks(47)},
      {"control, DEL, no-break space and 254 become blanks; accents 192-253 stay",
       std::string("a\tb\x7f" "c\xa0" "d\xc0\xfd\xfe"), 12, "R",
       std::string("a b c d\xc0\xfd   "), std::string("a b c d\xc0\xfd   ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(race::padField(c.value, c.width, c.side), c.padField);
    EXPECT_EQ(race::padFieldEllipsis(c.value, c.width, c.side), c.padFieldEllipsis);
  }
}

TEST(FieldHelpers, NarrowAndInvalidWidths) {
  // Width 1 keeps 1 - 1 = 0 characters of the value.
  EXPECT_EQ(race::padField("xyz", 1, "R"), " ");  // width 1 leaves room for the blank alone
  EXPECT_EQ(race::padFieldEllipsis("abcd", 3, "R"), "...");
  EXPECT_THROW(race::padField("x", 0, "R"), std::invalid_argument);
  EXPECT_THROW(race::padField("x", -3, "L"), std::invalid_argument);
  EXPECT_THROW(race::padFieldEllipsis("", 0, "R"), std::invalid_argument);
  // Only side "R" may cut; a right-aligned field never does.
  EXPECT_THROW(race::padFieldEllipsis("abcdef", 5, "L"), std::invalid_argument);
  // Side "R" may cut, but "..." needs a width of at least 3.
  EXPECT_THROW(race::padFieldEllipsis("abc", 2, "R"), std::invalid_argument);
}

}  // namespace
