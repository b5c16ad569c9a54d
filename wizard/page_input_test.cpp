/*
 * Table tests of the number-box filters and of wholeNumber. They check which typed keys and pasted
 * texts each digit range takes, and how a text becomes a number within its setting type's range or
 * is refused.
 */
#include "wizard/page_input.h"

#include "platform/text_helpers.h"

#include <gtest/gtest.h>

namespace wizard {
namespace {

TEST(DigitFilter, TypedKeys) {
  struct Case {
    DigitRange range;
    char key;
    bool taken;
  };
  // The halfway range starts at '2', so '0' and '1' are refused even though they are digits.
  const DigitRange port{'0', '9'}, halfway{'2', '9'};
  const Case cases[] = {
      {port, '0', true},     {port, '9', true},      {port, 'a', false},    {port, ' ', false},
      {port, '-', false},    {port, kBackspaceKey, true}, {port, kEnterKey, true},
      {port, 22, false},     // Ctrl+V
      {port, 3, false},      // Ctrl+C
      {halfway, '1', false}, {halfway, '0', false},  {halfway, '2', true},  {halfway, '9', true},
      {halfway, kBackspaceKey, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(acceptsKey(c.range, c.key), c.taken) << int(c.key) << " in " << c.range.lowest << ".." << c.range.highest;
}

TEST(DigitFilter, PastedText) {
  EXPECT_TRUE(acceptsText({'0', '9'}, "6667"));
  // Empty text passes, because acceptsText refuses only when it meets a character outside the
  // range.
  EXPECT_TRUE(acceptsText({'0', '9'}, ""));
  EXPECT_FALSE(acceptsText({'0', '9'}, "66a"));
  EXPECT_FALSE(acceptsText({'0', '9'}, " 1"));
  // The '1' refuses the whole text, although "2" on its own would pass.
  EXPECT_FALSE(acceptsText({'2', '9'}, "21"));
  EXPECT_TRUE(acceptsText({'2', '9'}, "25"));
}

TEST(WholeNumber, ConvertsAsThePagesStore) {
  struct Case {
    std::string_view text;
    SettingType type;
    std::optional<std::int64_t> value;
  };
  // The 19-character "0000000000000000012" passes because leading zeros do not count toward the
  // 12-digit limit. Twenty nines fail that limit before any conversion could overflow.
  const Case cases[] = {
      {"007", SettingType::Signed16, 7},
      {" 42 ", SettingType::Signed16, 42},
      {"2.5", SettingType::Signed16, 2},   // halves to even
      {"3.5", SettingType::Signed16, 4},
      {"2.51", SettingType::Signed16, 3},
      {"-4", SettingType::Signed16, -4},
      {"32767", SettingType::Signed16, 32767},
      {"32768", SettingType::Signed16, std::nullopt},
      {"25000000", SettingType::Signed32, 25000000},
      {"99999", SettingType::Signed32, 99999},
      {"2147483648", SettingType::Signed32, std::nullopt},
      {"0000000000000000012", SettingType::Signed16, 12},
      {"99999999999999999999", SettingType::Signed32, std::nullopt},
      {"", SettingType::Signed16, std::nullopt},
      {"   ", SettingType::Signed16, std::nullopt},
      {"12a", SettingType::Signed16, std::nullopt},
      {".", SettingType::Signed16, std::nullopt},
      {"5", SettingType::Text, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text, c.type), c.value) << "[" << c.text << "]";
}

TEST(TrimBlanks, RemovesOnlyOuterBlanks) {
  // trimBlanks on blanks only gives empty text, which wholeNumber then refuses.
  EXPECT_EQ(platform::trimBlanks("  Good Site  "), "Good Site");
  EXPECT_EQ(platform::trimBlanks("   "), "");
  EXPECT_EQ(platform::trimBlanks("x"), "x");
}

}  // namespace
}  // namespace wizard
