#pragma once

#include "wizard/settings_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the pages' number boxes let in, and how a page turns a box's text into a number.
namespace wizard {

inline constexpr char kBackspaceKey = 8;
inline constexpr char kEnterKey = 13;

// The digits a number box takes, such as '0' to '9' for a port or '2' to '9' for the halfway limit.
struct DigitRange {
  char lowest = '0';
  char highest = '9';
};

// A typed key: Backspace and Enter pass, a digit of the range passes, every other key (the control
// characters of the copy and paste shortcuts included) is refused and beeps.
bool acceptsKey(DigitRange range, char key);
// Text put in at once (pasted, dropped): taken only when every character is a digit of the range.
bool acceptsText(DigitRange range, std::string_view text);

// A box's text as a whole number of the setting's type: blanks around it are ignored, a fraction is
// rounded to the nearest whole number (halves to even). Empty text, anything else than a number, or
// a number outside the type's range gives nothing, and the page does not store it.
std::optional<std::int64_t> wholeNumber(std::string_view text, SettingType type);

}  // namespace wizard
