#include "upload_check/user_credits.h"

#include "platform/database.h"
#include "upload_check/text_helpers.h"

#include <cctype>
#include <limits>

namespace brenvik {

std::optional<std::int16_t> factorFromRatio(const std::string& ratioText) {
  if (equalsNoCase(ratioText, "unlimited")) return std::nullopt;
  std::size_t at = 2;
  while (at < ratioText.size() && ratioText[at] == ' ') ++at;
  bool negative = at < ratioText.size() && ratioText[at] == '-';
  if (at < ratioText.size() && (ratioText[at] == '-' || ratioText[at] == '+')) ++at;
  long number = 0;
  for (; at < ratioText.size() && std::isdigit(static_cast<unsigned char>(ratioText[at])); ++at) {
    number = number * 10 + (ratioText[at] - '0');
    if (number > std::numeric_limits<std::int16_t>::max() + 1L) return std::nullopt;
  }
  if (negative) number = -number;
  if (number < std::numeric_limits<std::int16_t>::min() || number > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(number);
}

void removeDupeFileRow(const RunContext& context, const std::string& fileName) {
  std::optional<platform::Database> database = platform::Database::open(context.config.tolmarPath + "Tolmar.mdb");
  if (!database) return;
  database->execute("DELETE FROM dupelistfile WHERE fileName = ?", {fileName});
}

}  // namespace brenvik
