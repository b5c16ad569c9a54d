#include "race/archive_labels.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/rar_label.h"
#include "platform/regex.h"
#include "upload_check/text_helpers.h"

#include <cmath>

namespace race {

namespace {

// The disk-count notations of release descriptions, tried in this order, first match only.
// "01/15", "01x05", "o1/o5", "[x/15"...: the total is the two characters after the separator.
constexpr const char* kSeparatedTotal = R"([^/xa-z](0[xX]|\d{2}|[xX]{2}|[o]\d{1}|\[x)[x/\\](\d{2}|[xX]{1,2}|[o]\d{1}|\d{1}[o])[^/x0-9a-z])";
// "[1/4]", "[xx/4]": the one character after the "/".
constexpr const char* kBracketedTotal = R"(\[([xX]{2}|\d{1}|[xXoO]{1}|\d{2})/\d{1}\])";
// " [x/15]", " x/15 ": the two characters after the "/".
constexpr const char* kUnknownDiskTotal = R"(\s{1,50}\[{0,1}[xX]{1}/\d{2}\]{0,1}[^/])";

// The separator of a kSeparatedTotal match is its fourth character, so the total starts at the fifth.
constexpr std::size_t kSeparatedTotalOffset = 4;

bool isNumber(const std::string& text) { return platform::format::parseNumber(text).has_value(); }

std::optional<std::size_t> firstMatch(const char* pattern, const std::string& text) {
  platform::Regex expression(pattern, true, false);
  auto matches = expression.execute(text);
  if (matches.empty()) return std::nullopt;
  return matches.front().position;
}

// The `count` characters after the first "/" at or after `from`, when they form a number.
std::string totalAfterSlash(const std::string& text, std::size_t from, std::size_t count) {
  std::size_t slash = text.find('/', from);
  if (slash == std::string::npos) return {};
  std::string total = text.substr(slash + 1, count);
  return total.size() == count && isNumber(total) ? total : std::string();
}

struct CompressionName {
  int methodCode;
  const char* label;
};

constexpr CompressionName kCompressionNames[] = {
    {0x30, "- STORE "}, {0x31, "- FASTEST "}, {0x32, "- FAST "},
    {0x33, "- NORMAL "}, {0x34, "- GOOD "},   {0x35, "- BEST "},
};

// The label goes into a folder name: a text from a user's file must not add a path level or a line.
std::string folderNameSafe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    if (c == '/') {
      safe += '-';
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      safe += c;
    }
  }
  return safe;
}

}  // namespace

std::optional<std::string> findDizFile(const std::string& dirPath) {
  for (const char* name : kDizFileNames) {
    std::string path = platform::fs::entryPath(dirPath, name);
    if (platform::fs::fileExists(path)) return path;
  }
  return std::nullopt;
}

std::string diskCount(const std::string& dizText) {
  std::string total;
  if (auto at = firstMatch(kSeparatedTotal, dizText)) {
    total = dizText.substr(*at + kSeparatedTotalOffset, 2);
    // Groups write a zero as a lower-case "o": "o5" is 5 and "5o" is 50.
    if (!total.empty() && total.front() == 'o') total = total.substr(1, 1);
    if (!total.empty() && total.back() == 'o') total = brenvik::replaceAll(total, "o", "0");
    if (!isNumber(total)) total = "0";
  } else if (auto at2 = firstMatch(kBracketedTotal, dizText)) {
    total = totalAfterSlash(dizText, *at2, 1);
  } else if (auto at3 = firstMatch(kUnknownDiskTotal, dizText)) {
    total = totalAfterSlash(dizText, *at3, 2);
  }
  if (!isNumber(total)) total = "1";
  return platform::format::fixed(std::floor(*platform::format::parseNumber(total)), 0);
}

std::string compressionLabel(int methodCode) {
  for (const auto& name : kCompressionNames) {
    if (name.methodCode == methodCode) return name.label;
  }
  return {};
}

std::string uploadCompressionLabel(const std::string& filePath, const std::string& fileExt) {
  std::string extension = brenvik::upperCase(fileExt);
  if (extension == ".SFV" || extension == ".NFO" || extension == ".MP3") return {};
  return compressionLabel(platform::readRarMethod(filePath));
}

void setMp3Details(RaceState& state) {
  // A file the reader could not read names no genre, year or bit rate either.
  const platform::Mp3Info info = state.mp3Info.value_or(platform::Mp3Info{});
  state.mp3Genre = info.genre.empty() ? kNoGenre : info.genre;
  state.mp3Year = isNumber(info.year) ? info.year : kNoYear;
  // The reader reports 1 bit/s for a stream that names no bit rate.
  state.mp3BitRate = info.bitRate == 1 ? kUnknownBitRate : std::to_string(info.bitRate / 1000);
}

std::string mp3Label(const std::string& genre, const std::string& year, const std::string& bitRate) {
  std::string label = "- ";
  if (!genre.empty()) label += brenvik::upperCase(genre);
  if (isNumber(year)) label += " " + year;
  if (!bitRate.empty()) {
    if (label != "- ") label += " - ";
    label += bitRate + "KBPS ";
  } else {
    label += " ";
  }
  return folderNameSafe(label);
}

}  // namespace race
