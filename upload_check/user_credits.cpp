#include "upload_check/user_credits.h"

#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/server_user_file.h"
#include "upload_check/text_helpers.h"

#include <cctype>
#include <limits>
#include <vector>

namespace brenvik {

namespace {

// size * factor / 1024 / 1024 megabytes rounded to hundredths, halves away from zero. The whole
// megabytes of the size and the rest are multiplied apart, so that no product leaves 64 bits.
long double creditAmount(std::uint64_t size, std::int16_t factor) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  std::uint64_t magnitude = static_cast<std::uint64_t>(factor < 0 ? -static_cast<int>(factor) : factor);
  std::uint64_t wholeMegabytes = size / kMegabyte * magnitude;                               // < 2^44 * 2^15
  std::uint64_t hundredths = (size % kMegabyte * magnitude * 100 + kMegabyte / 2) / kMegabyte;  // < 2^20 * 2^15 * 2^7
  long double amount = static_cast<long double>(wholeMegabytes) + static_cast<long double>(hundredths) / 100.0L;
  return factor < 0 ? -amount : amount;
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) text += separator;
    text += parts[index];
  }
  return text;
}

}  // namespace

bool adjustUserCredits(const std::string& userFile, const std::string& user, std::uint64_t size, std::int16_t factor,
                       bool add) {
  if (!platform::fs::fileExists(userFile)) return true;
  long double amount = creditAmount(size, factor);
  if (!add) amount = -amount;
  return platform::rewriteLocked(
      userFile,
      [&](const std::string& old) -> std::optional<std::string> {
        std::string text;
        for (const std::string& line : platform::splitUserLines(old)) {
          std::vector<std::string> fields = splitText(line, ":");
          if (!equalsNoCase(fields[0], user)) {
            text += line + "\r\n";
            continue;
          }
          // A line of the user without credits leaves the whole file as it was.
          if (fields.size() <= kCreditsField) return std::nullopt;
          long double credits = platform::format::leadingNumber(fields[kCreditsField]) + amount;
          fields[kCreditsField] = platform::format::fixed(credits, 2);
          text += join(fields, ':') + "\r\n";
        }
        return text;
      },
      false);
}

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
