/*
 * Builds the expected .message and reply texts as 72-column boxes, one string per line, which
 * crlfLines later joins. framed pads text into the box's inner width. boxBody lays out the place,
 * name and file columns of each row plus the total row, and both messageBox and replyRaceBox use
 * it. sizeColumn and releaseSize format byte counts with whole-number rounding through fixedText.
 * frameWidthFaults, splitAtTiming and isTimingEnd check a produced reply against this layout and
 * its timing line.
 */
#include "tests/support/message_files.h"

#include <regex>

#include "upload_check/text_helpers.h"

namespace testsite {

namespace {

// The width of every box line, for example framed's " | " (3) + 68 + "|" (1). The dash run of
// headBoxBottom is sized from it.
constexpr std::size_t kBoxWidth = 72;

std::string rightAligned(const std::string& text, std::size_t width) {
  // Text as wide as the field or wider is returned whole, not cut, so an overlong value widens its
  // line and frameWidthFaults reports it.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string leftAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Rounded to `decimals`, halves away from zero, computed on whole numbers so no binary fraction moves a half.
std::string fixedText(std::uint64_t numerator, std::uint64_t denominator, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Adding the denominator before dividing by twice it rounds a half up on whole numbers. Example:
  // 1536 / 1024 at one decimal gives (30720 + 1024) / 2048 = 15, shown as "1.5".
  std::uint64_t scaled = (2 * numerator * scale + denominator) / (2 * denominator);
  std::string text = std::to_string(scaled / scale);
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % scale);
    // The fraction is zero-padded to `decimals` digits: scale 100 and scaled 105 give "1" and "5",
    // so the text is "1.05".
    text += "." + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

// The columns from the file count's "F" on, the same in racer rows and total rows.
std::string rowTail(const BoxRow& row) {
  return "F " + rightAligned(sizeColumn(row.bytes), 12) + " " + rightAligned(row.percent, 11) + "% " +
         rightAligned(row.speed, 12) + "KB/s |";
}

// The rows with their places, the rule and the total row, shared by the .message and the reply.
std::vector<std::string> boxBody(const std::vector<BoxRow>& rows, const BoxRow& total) {
  std::vector<std::string> lines;
  for (std::size_t place = 1; place <= rows.size(); ++place) {
    const BoxRow& row = rows[place - 1];
    // In racer rows the "F" falls at column 26: 3 + 2 + 1 + 16 + 1 + 3.
    lines.push_back(" | " + rightAligned(std::to_string(place), 2) + " " + leftAligned(row.name, 16) + " " +
                    rightAligned(std::to_string(row.files), 3) + rowTail(row));
  }
  lines.push_back(kBoxRule);
  // The total row reaches the same column 26 as 3 + 2 + 7 (" Total ") + 14, so rowTail lines up in
  // both kinds of row. Its place column holds the number of rows.
  lines.push_back(" | " + rightAligned(std::to_string(rows.size()), 2) + " Total " +
                  rightAligned(std::to_string(total.files), 14) + rowTail(total));
  return lines;
}

}  // namespace

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string framed(const std::string& text) { return " | " + leftAligned(text, 68) + "|"; }

std::string headBoxBottom() {
  std::string banner = "[ Brenvik " + std::to_string(brenvik::kVersionMajor) + "." +
                       std::to_string(brenvik::kVersionMinor) + "." + std::to_string(brenvik::kVersionRevision) + " ]";
  // The 4 counts " `" and "-'", so the line is 72 columns whatever the banner's length.
  return " `" + std::string(kBoxWidth - 4 - banner.size(), '-') + banner + "-'";
}

std::vector<std::string> raceInfoLines(const std::string& name, const std::string& status, const std::string& files,
                                       const std::string& progress, const std::string& size) {
  return {kFramedBlank,
          framed("Race Information"),
          framed("----------------"),
          framed("RlsName : " + name),
          framed("Status  : " + status),
          framed("#Files  : " + files),
          framed("Progress: " + progress),
          framed("RlsSize : " + size)};
}

std::vector<std::string> excerptLines(const std::vector<std::string>& shown) {
  std::vector<std::string> lines{framed("Excerpt from .NFO file"), framed("----------------------")};
  for (const auto& line : shown) lines.push_back(framed(line));
  lines.push_back(kFramedBlank);
  return lines;
}

std::vector<std::string> messageBox(const std::string& top, const std::vector<BoxRow>& rows, const BoxRow& total) {
  std::vector<std::string> lines{top};
  for (auto& line : boxBody(rows, total)) lines.push_back(line);
  lines.push_back(kBoxBottom);
  return lines;
}

std::vector<std::string> replyRaceBox(const std::vector<BoxRow>& rows, const BoxRow& total, int barCells, int filesDone,
                                      int expected) {
  std::vector<std::string> lines{kRacersTop};
  for (auto& line : boxBody(rows, total)) lines.push_back(line);
  std::string bracket = "[ " + std::to_string(filesDone) + "/" + std::to_string(expected) + " ]";
  // The bar is 10 cells: barCells "#" and then "." up to ten. With more than 10 cells there are no
  // dots and the bar grows.
  std::string bar = std::string(static_cast<std::size_t>(barCells), '#') +
                    std::string(barCells < 10 ? static_cast<std::size_t>(10 - barCells) : 0, '.');
  // The line is 4 + 10 + 1 + 40 + (15 - bracket) + bracket + 2 = 72 columns. Example: "[ 3/5 ]" is
  // 7 characters and gets 8 more dashes.
  lines.push_back(" `-[" + bar + "]" + std::string(40, '-') + std::string(15 - bracket.size(), '-') + bracket + "-'");
  return lines;
}

std::vector<std::string> placeholderBoxes() {
  // Fixed text for a race with no files. The same row and total appear in both boxes.
  const std::string row = " |  1 none               0F        0.0MB         0.0%          0.0KB/s |";
  const std::string total = " |  1 Total              0F        0.0MB         0.0%          0.0KB/s |";
  return {kRacersTop, row, kBoxRule, total, kBoxBottom, "", kGroupsTop, row, kBoxRule, total, kBoxBottom};
}

std::string sizeColumn(std::uint64_t bytes) {
  // The cutoff is on bytes, not kilobytes. 999999 gives "976.6KB" and 1000000 gives "1.0MB".
  if (bytes <= 999999) return fixedText(bytes, 1024, 1) + "KB";
  return fixedText(bytes, 1024 * 1024, 1) + "MB";
}

std::string releaseSize(std::uint64_t bytes) {
  // Kilobytes are rounded first and megabytes are computed from that whole count, so the value is
  // rounded twice. Example: 1536000 bytes gives 1500 KB, then "1.46 MB".
  std::uint64_t kilobytes = (2 * bytes + 1024) / 2048;
  if (kilobytes < 1000) return std::to_string(kilobytes) + " KB";
  return fixedText(kilobytes, 1024, 2) + " MB";
}

std::string askReplyText(const std::string& text) { return brenvik::replaceAll(text, "%", "%%"); }

std::vector<std::string> frameWidthFaults(const std::string& text) {
  std::vector<std::string> faults;
  for (const auto& line : brenvik::splitText(text, "\r\n")) {
    // Only lines that start a box are measured. Empty lines and the timing line pass whatever
    // their width.
    bool boxLine = line.starts_with(" |") || line.starts_with(" .") || line.starts_with(" `");
    if (boxLine && line.size() != kBoxWidth) faults.push_back(line);
  }
  return faults;
}

TimedReply splitAtTiming(const std::string& reply) {
  auto at = reply.find(" Checks completed in ");
  // Without the timing text, `timing` is empty, which isTimingEnd rejects.
  if (at == std::string::npos) return {reply, ""};
  return {reply.substr(0, at), reply.substr(at)};
}

bool isTimingEnd(const std::string& timing) {
  // regex_match must cover the whole string, so anything after the empty line fails. "0.5s" and
  // "12s" pass. "0.50s", "05s" and ".5s" fail.
  static const std::regex kTiming(R"( Checks completed in (0|[1-9][0-9]*)(\.[0-9]*[1-9])?s\r\n\r\n)");
  return std::regex_match(timing, kTiming);
}

}  // namespace testsite
