#include "upload_check/sfv_line.h"

#include "platform/file_system.h"
#include "platform/regex.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"

#include <cctype>
#include <limits>

namespace brenvik {

namespace {

// The names SFV files list for release volumes and tracks, and the CRC after them.
constexpr const char* kSfvEntryPattern = R"((.*\.(?:\d{3}|r(?:ar|\d{2})|mp3))\s{1,5}([a-f0-9]{8}))";

bool passesPreTests(const std::string& line) {
  if (line.empty() || line.front() == '\0' || line.front() == ';') return false;
  std::string trimmed = trimBlanks(line);
  std::size_t dot = trimmed.find('.');
  return dot != std::string::npos && dot > 0 && trimmed.find(' ') != std::string::npos;
}

// A name that is a path rather than a file of the release folder. Two dots inside a name (x..r01)
// are a file name like any other: only a separator, a drive or the names "." and ".." leave.
bool leavesReleaseFolder(const std::string& name) {
  bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  return drive || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
         name == "..";
}

// The lines of an SFV, ended by CR LF, LF or a CR alone (as old Mac tools write them).
std::vector<std::string> sfvLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r' && text[at] != '\n') continue;
    lines.emplace_back(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

bool parseSfvLine(RunContext& context, const std::string& line) {
  if (!passesPreTests(line)) return false;
  static const platform::Regex entry(kSfvEntryPattern, true, true);
  std::vector<platform::RegexMatch> matches;
  try {
    matches = entry.execute(line);
  } catch (const platform::RegexError&) {
    return false;  // a line that exhausts the match limit is no entry
  }
  if (matches.empty() || matches.front().subMatches.size() < 2) return false;
  const std::string& name = matches.front().subMatches[0];
  // Byte 0 ends a name for the system's calls: the entry would check the file named before it.
  if (leavesReleaseFolder(name) || name.find('\0') != std::string::npos) return false;
  context.sfvEntryName = name;
  context.sfvEntryCrc = matches.front().subMatches[1];
  return true;
}

bool SeenEntries::firstOccurrence(const std::string& name) { return upperNames_.insert(upperCase(name)).second; }

std::string entryExtension(const std::string& name) {
  std::size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool entryCounts(const BrenvikConfig& config, const std::string& name) {
  return config.noCRC.find(entryExtension(name)) == std::string::npos;
}

namespace {

// The last of the names, in listing order, that ends in ".SFV" in any letter case.
std::optional<std::string> sfvAmong(const std::optional<std::vector<std::string>>& names) {
  std::optional<std::string> found;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (name.size() >= 4 && upperCase(name.substr(name.size() - 4)) == ".SFV") found = name;
  }
  return found;
}

}  // namespace

std::optional<std::string> releaseSfvName(const std::string& folder) { return sfvAmong(platform::fs::listFiles(folder)); }

std::optional<std::string> releaseSfvName(RunContext& context, const std::string& folder) {
  return sfvAmong(releaseFiles(context, folder));
}

void addToSfvCount(RunContext& context) {
  if (context.sfvCount < std::numeric_limits<std::int16_t>::max()) ++context.sfvCount;
}

bool forEachSfvEntry(RunContext& context, const std::string& sfvPath, const std::function<void(bool firstOccurrence)>& visit) {
  std::optional<std::uint64_t> size = platform::fs::fileSize(sfvPath);
  if (!size || *size > kSfvSizeLimit) return false;
  std::optional<std::string> text = platform::fs::readPrefix(sfvPath, kSfvSizeLimit);
  if (!text) return false;
  forEachSfvEntryIn(context, *text, visit);
  return true;
}

void forEachSfvEntryIn(RunContext& context, std::string_view text, const std::function<void(bool firstOccurrence)>& visit) {
  SeenEntries seen;
  std::size_t entries = 0;
  for (const std::string& rawLine : sfvLines(text)) {
    std::string line = trimBlanks(rawLine);
    if (line.empty() || !parseSfvLine(context, line)) continue;
    visit(seen.firstOccurrence(context.sfvEntryName));
    if (++entries == kMostSfvEntries) break;
  }
}

}  // namespace brenvik
