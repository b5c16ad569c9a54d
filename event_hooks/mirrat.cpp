/*
 * Removes a deleted archive or music file's row from the dupe list, then answers with the credits
 * the deletion cost. The row name is the file name without any upload-checker marker, and the
 * credits are the size field times the ratio, shown in KB, MB or GB. runMirrat deletes only in
 * sections with dupe checking, and its answer always starts with "1", so a deletion is never
 * refused.
 */
#include "event_hooks/mirrat.h"

#include "event_hooks/dupe_tables.h"
#include "platform/formatting.h"
#include "platform/regex.h"
#include "records/reserved_names.h"

#include <algorithm>
#include <cmath>

namespace hooks {

namespace {

constexpr const char* kArchiveExtensionPattern = R"(\.(mp3|zip|rar|r\d{2}|\d{3}))";
// ".r05": a point and three characters; a marker suffix follows them.
constexpr std::size_t kExtensionLength = 4;

constexpr long long kKilobytesPerMegabyte = 1000, kKilobytesPerGigabyte = 1000000;

}  // namespace

std::optional<std::string> dupeRowName(const std::string& fileName, const std::string& extension) {
  static const platform::Regex pattern(kArchiveExtensionPattern, true, false);
  if (!pattern.test(extension)) return std::nullopt;
  std::string suffix = extension.size() > kExtensionLength ? extension.substr(kExtensionLength) : std::string();
  // What follows the four extension characters is a marker suffix: ".r05-bad" leaves "-bad", so
  // "sg-grp.r05-bad" becomes "sg-grp.r05". A tail that is no marker, as in ".0001" or
  // ".r05-missing", gives no row.
  if (suffix.empty()) return extension.size() == kExtensionLength ? std::optional(fileName) : std::nullopt;
  // The upload checker's marks on a file's extension.
  if (suffix != records::kWaitingSuffix && suffix != records::kBadSuffix) return std::nullopt;
  // Keeps the substr below from running before the start of a name shorter than its suffix.
  if (fileName.size() < suffix.size()) return fileName;
  return fileName.substr(0, fileName.size() - suffix.size());
}

std::string creditsText(const std::string& sizeField, const std::string& ratioField) {
  if (ratioField == "Unlimited") return "0";
  std::int16_t ratio = 0;
  std::size_t colon = ratioField.find(':');
  // The ratio is the number after the colon, or the whole field without one. A field that does not
  // parse leaves 0, so "unlimited" in another case shows "0KB".
  if (auto number = wholeNumber16(colon == std::string::npos ? ratioField : ratioField.substr(colon + 1))) ratio = *number;
  // A deletion never gives credits back: a negative size or ratio counts as none.
  ratio = std::max<std::int16_t>(ratio, 0);
  long long credits = 0;
  if (auto size = platform::format::parseNumber(sizeField)) {
    long double rounded = std::nearbyintl(std::max<long double>(*size, 0) * ratio);
    // A product outside the 32-bit range leaves credits at 0.
    if (rounded >= INT32_MIN && rounded <= INT32_MAX) credits = static_cast<long long>(rounded);
  }
  // For example, 999999 KB at ratio 3 makes 2999997, which is shown with one decimal as "3.0GB".
  if (credits >= kKilobytesPerGigabyte) {
    return platform::format::fixed(static_cast<long double>(credits) / kKilobytesPerGigabyte, 1, true) + "GB";
  }
  if (credits >= kKilobytesPerMegabyte) {
    return platform::format::fixed(static_cast<long double>(credits) / kKilobytesPerMegabyte, 2, true) + "MB";
  }
  return std::to_string(credits) + "KB";
}

void runMirrat(HookRun& run) {
  if (run.sectionEntry().dupeCheck) {
    std::optional<std::string> rowName;
    run.step([&] { rowName = dupeRowName(run.field(3), run.field(4)); });
    if (rowName) run.databaseStep("Tolmar", [&] { deleteDupeFiles(run.database.database(), *rowName); });
  }
  run.answer("1\r\n DELE command successful. (" + creditsText(run.field(6), run.field(7)) + " credits removed from " +
             run.userName() + ")\r\n");
}

}  // namespace hooks
