/*
 * Formats text for reply and announce lines: sizes with one decimal, the dash-padded version
 * banner, and an announce path whose last folder is in IRC bold.
 */
#include "upload_check/text_helpers.h"

#include "platform/announce_file.h"
#include "platform/formatting.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace brenvik {

std::string formatSize(std::uint64_t bytes) {
  bool kilobytes = bytes <= 999999;
  // 1000000 bytes divide twice: 1000000 / 1048576 is about 0.954, shown as 1.0MB.
  long double quotient = kilobytes ? bytes / 1024.0L : bytes / 1024.0L / 1024.0L;
  return normalizeDecimal(platform::format::fixed(quotient, 1, true)) + (kilobytes ? "KB" : "MB");
}

std::string padDashes(const std::string& text, int width) {
  if (isBlank(text)) return {};
  if (static_cast<int>(text.size()) > width) throw std::invalid_argument("Invalid procedure call or argument");
  return std::string(static_cast<std::size_t>(width) - text.size(), '-') + text;
}

std::string versionBanner() {
  return padDashes("[ Brenvik " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                       std::to_string(kVersionRevision) + " ]",
                   20);
}

std::string releaseAnnouncePath(const std::string& folder, int skip) {
  if (folder.empty()) return {};
  // A negative skip counts as 0, and a skip at or past the length leaves nothing: "/site/ftp/mp3/"
  // with skip 40 gives "".
  std::string rest = skip < static_cast<int>(folder.size()) ? folder.substr(static_cast<std::size_t>(std::max(skip, 0))) : "";
  rest = toForwardSlashes(rest);
  // One trailing slash is dropped, so the bold last part is the release folder and not an empty
  // part.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return {};
  return platform::withLastPartBold(splitText(rest, "/"));
}

}  // namespace brenvik
