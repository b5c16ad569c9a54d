/*
 * Reads and rewrites the server's user file, a text of colon-separated lines with one user on
 * each. splitUserLines is the one place where lines are cut out, so readUserLines and the credit
 * rewrite both see the same lines. The lookup helpers then work on single lines by splitting them
 * on ':'. changeUserCredits sums every change aimed at a line's user, adds the sum to the credits
 * field and hands the new text to rewriteLocked. adjustUserCredits turns an upload's size and
 * factor into such a change through creditAmount.
 */
#include "platform/server_user_file.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <cmath>

namespace platform {

std::vector<std::string> splitUserLines(const std::string& text) {
  std::vector<std::string> result;
  for (std::string& line : splitText(text, "\n")) {
    // The CR is stripped before the emptiness test, so a line holding only CR LF is dropped too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) result.push_back(std::move(line));
  }
  return result;
}

std::optional<std::vector<std::string>> readUserLines(const std::string& userFile) {
  auto text = fs::readPrefix(userFile, kUserFileReadLimit);
  if (!text) return std::nullopt;
  return splitUserLines(*text);
}

std::string userNameOf(const std::string& line) {
  std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

std::string userField(const std::string& line, std::size_t index) {
  std::vector<std::string> fields = splitText(line, ":");
  // The whole line is split on each call; an index past the last field, such as 40 on a 16-field
  // line, gives empty text.
  return index < fields.size() ? fields[index] : std::string();
}

std::optional<std::string> findUserLine(const std::vector<std::string>& lines, const std::string& user) {
  for (const auto& line : lines) {
    // The colon test keeps colonless lines, whose userNameOf is empty, from matching an empty
    // `user`. The first match wins, so a later duplicate of the same name is never returned.
    if (line.find(':') != std::string::npos && equalsNoCase(userNameOf(line), user)) return line;
  }
  return std::nullopt;
}

bool userLineInGroup(const std::string& line, const std::string& group) {
  // A colon is needed on both sides, so text in the first or last field never matches, while any
  // inner field equal to the group does, not only one meant for groups.
  return upperCase(line).find(":" + upperCase(group) + ":") != std::string::npos;
}

namespace {

// size * factor / 1024 / 1024 megabytes rounded to hundredths, halves away from zero. The whole
// megabytes of the size and the rest are multiplied apart, so that no product leaves 64 bits.
long double creditAmount(std::uint64_t size, std::int16_t factor) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  // Negating through int keeps -32768 from overflowing the 16-bit type.
  std::uint64_t magnitude = static_cast<std::uint64_t>(factor < 0 ? -static_cast<int>(factor) : factor);
  std::uint64_t wholeMegabytes = size / kMegabyte * magnitude;                               // < 2^44 * 2^15
  // For 3.5 MB (3 * 1048576 + 524288 bytes) and factor -2: whole = 3 * 2 = 6, hundredths = (524288
  // * 200 + 524288) / 1048576 = 100, amount 7.00, returned as -7.00.
  std::uint64_t hundredths = (size % kMegabyte * magnitude * 100 + kMegabyte / 2) / kMegabyte;  // < 2^20 * 2^15 * 2^7
  long double amount = static_cast<long double>(wholeMegabytes) + static_cast<long double>(hundredths) / 100.0L;
  return factor < 0 ? -amount : amount;
}

}  // namespace

bool changeUserCredits(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                       LeftCopies leftCopies) {
  // A missing file counts as success, and nothing is written.
  if (!fs::fileExists(userFile)) return true;
  return rewriteLocked(
      userFile,
      [&](const std::string& old) -> std::optional<std::string> {
        std::string text;
        // Every kept line is written back ending in CR LF, so LF-only lines and empty lines come
        // out changed even for users who were not named.
        for (const std::string& line : splitUserLines(old)) {
          std::vector<std::string> fields = splitText(line, ":");
          bool named = false;
          long double megabytes = 0;
          // All changes naming this user are summed, so +1.5 and -0.5 for the same user add 1.0; a
          // change with an empty user names nobody.
          for (const CreditChange& change : changes) {
            if (!change.user.empty() && equalsNoCase(fields[kUserNameField], change.user)) {
              named = true;
              megabytes += change.megabytes;
            }
          }
          if (!named) {
            text += line + "\r\n";
            continue;
          }
          // A line of a named user without credits leaves the whole file as it was.
          if (fields.size() <= kUserCreditsField) return std::nullopt;
          long double credits = format::leadingNumber(fields[kUserCreditsField]) + megabytes;
          // A NaN fails this test as well, and it returns nothing, just as a missing credits field
          // does.
          if (!(std::fabs(credits) < kMostCredits)) return std::nullopt;
          fields[kUserCreditsField] = form == CreditText::kTwoDecimals ? format::fixed(credits, 2) : format::shortest(credits);
          text += joinText(fields, ":") + "\r\n";
        }
        return text;
      },
      false, std::nullopt, leftCopies);
}

bool adjustUserCredits(const std::string& userFile, const std::string& user, std::uint64_t size, std::int16_t factor,
                       bool add) {
  // The sign is applied after rounding, so adding one upload and then taking it back moves the
  // credits by the same amount each way.
  long double amount = creditAmount(size, factor);
  // Every good upload's check comes here: it reads no folder for copies (a site command's change does).
  return changeUserCredits(userFile, {{user, add ? amount : -amount}}, CreditText::kTwoDecimals, LeftCopies::kKept);
}

}  // namespace platform
