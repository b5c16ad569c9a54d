/*
 * Works out the name a forced re-upload replaces: the force markers are stripped from the matched
 * suffix, which then takes the place of the matched end.
 */
#include "platform/forced_names.h"

#include "platform/text_helpers.h"

namespace platform {

namespace {

// Every occurrence removed, also one that a removal joins together.
std::string removeNoCase(std::string text, const std::string& token) {
  std::string upperToken = upperCase(token);
  // The text is upper-cased again on each pass because erasing shifts it; resuming at `at` removes
  // both tokens of ".ok.ok".
  for (std::size_t at = upperCase(text).find(upperToken); at != std::string::npos; at = upperCase(text).find(upperToken, at)) {
    text.erase(at, token.size());
  }
  return text;
}

}  // namespace

std::optional<std::string> forcedSuffix(const std::string& matchedSuffix) {
  std::string upper = upperCase(matchedSuffix);
  if (upper.find(".OK") == std::string::npos && upper.find(".GOOD") == std::string::npos) return std::nullopt;
  return removeNoCase(removeNoCase(matchedSuffix, ".ok"), ".good");
}

std::string withForcedSuffix(const std::string& text, std::size_t matchedLength, const std::string& suffix) {
  // "x.ok.rar" less its 7 matched characters is "x"; a match longer than the text keeps nothing.
  return text.substr(0, text.size() >= matchedLength ? text.size() - matchedLength : 0) + suffix;
}

}  // namespace platform
