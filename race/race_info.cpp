#include "race/race_info.h"

#include "platform/formatting.h"
#include "race/field_helpers.h"
#include "upload_check/text_helpers.h"

#include <algorithm>
#include <stdexcept>

namespace race {

namespace {

constexpr std::int16_t kValueWidth = 57;

// Longer bars are all cut to the same 54 characters and "...", so no bar needs more cells than this.
constexpr int kLongestBarShown = kValueWidth + 1;

// Releases below this many kilobytes show whole KB; from it on MB with two decimals.
constexpr long double kMegabyteFromKilobytes = 1000;

std::string progressBar(int files, int total) {
  int counted = std::max(files, 0);
  int present = std::min(counted, kLongestBarShown);
  int missing = std::clamp(total - counted, 0, kLongestBarShown);
  return "[" + std::string(static_cast<std::size_t>(present), '#') + std::string(static_cast<std::size_t>(missing), '-') +
         "]";
}

std::string sizeText(std::uint64_t bytes) {
  // Whole kilobytes first, so that 999.5 KB and more already count as 1000 KB and show as 0.98 MB.
  long double kilobytes = static_cast<long double>(bytes) / 1024.0L;
  std::string wholeKilobytes = platform::format::fixed(kilobytes, 0);
  long double rounded = *platform::format::parseNumber(wholeKilobytes);
  if (rounded < kMegabyteFromKilobytes) return wholeKilobytes + " KB";
  // Every size from 1000 KB on, however large, is shown in MB: one unit for all big releases.
  return brenvik::normalizeDecimal(platform::format::fixed(rounded / 1024.0L, 2)) + " MB";
}

}  // namespace

std::string valueLine(const std::string& label, const std::string& value) {
  return label + padFieldEllipsis(value, kValueWidth, "R") + " |" + kCrLf;
}

std::string headBoxBottomLine() { return " `" + std::string(48, '-') + brenvik::versionBanner() + "-'" + kCrLf; }

std::string filesPresentText(int files, int total) {
  return std::to_string(files) + "/" + std::to_string(total) + (total >= 2 ? " files present" : " file present");
}

std::string raceInfoBlock(const std::string& releaseName, const std::string& percentText, int total, int files,
                          std::uint64_t bytes) {
  // Trimmed first: normalizeDecimal reads a blank as a decimal mark.
  std::string percent = brenvik::normalizeDecimal(brenvik::trimBlanks(percentText));
  if (!platform::format::parseNumber(percent)) throw std::invalid_argument("Type mismatch: percent " + percentText);

  std::string block = std::string(kFramedBlankLine) + kCrLf + kRaceInfoTitle + kCrLf + kRaceInfoUnderline + kCrLf;
  block += valueLine(kNameLabel, brenvik::replaceAll(brenvik::trimBlanks(releaseName), "\\", "/"));
  bool complete = total > 0 && files == total;
  block += complete ? std::string(kCompleteStatusLine) + kCrLf : valueLine(kStatusLabel, "INCOMPLETE - [" + percent + "%]");
  block += valueLine(kFilesLabel, filesPresentText(files, total));
  block += valueLine(kProgressLabel, progressBar(files, total));
  block += valueLine(kSizeLabel, sizeText(bytes));
  return block;
}

std::string siteFooter(const brenvik::RunContext& context) {
  const auto& config = context.config;
  if (config.raidenFTPd) return {};
  std::string footer = platform::replaceAllNoCase(config.msgFooter, "$SiteName", config.SiteName) + kCrLf;
  return platform::replaceAllNoCase(footer, "$FullName", config.FullName) + kCrLf;
}

}  // namespace race
