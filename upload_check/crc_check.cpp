/*
 * Checks a file against the CRC text of its SFV line. The text must be exactly eight hexadecimal
 * digits, and the file's CRC-32 comes from platform::fileCrc32. A failure in either step gives
 * kCrcNoVerdict, never a mismatch.
 */
#include "upload_check/crc_check.h"

#include "platform/crc32.h"

#include <cctype>
#include <cstdint>
#include <optional>

namespace brenvik {

namespace {

constexpr std::size_t kCrcDigits = 8;

std::optional<std::uint32_t> crcFromText(const std::string& text) {
  // Eight hexadecimal digits always fit in 32 bits, so the sum below cannot overflow.
  if (text.size() != kCrcDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    auto digit = static_cast<unsigned char>(c);
    if (!std::isxdigit(digit)) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(std::isdigit(digit) ? digit - '0' : std::tolower(digit) - 'a' + 10);
  }
  return value;
}

}  // namespace

int checkFileCrc(const std::string& path, const std::string& crcText) {
  auto expected = crcFromText(crcText);
  if (!expected) return kCrcNoVerdict;
  auto actual = platform::fileCrc32(path);
  if (!actual) return kCrcNoVerdict;
  return *actual == *expected ? kCrcMatch : kCrcMismatch;
}

}  // namespace brenvik
