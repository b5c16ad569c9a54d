#include "race/nfo_excerpt.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/regex.h"
#include "race/field_helpers.h"
#include "race/race_info.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/text_helpers.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace race {

namespace {

constexpr const char* kExcerptTitle = " | Excerpt from .NFO file                                              |";
constexpr const char* kExcerptUnderline = " | ----------------------                                              |";

// An excerpt line shows at most this many characters of its NFO line, in a 67-column field.
constexpr std::size_t kExcerptLineLength = 66;
constexpr std::int16_t kExcerptFieldWidth = 67;
// The walk over the excerpt's lines ends after the first line shown from this index on.
constexpr std::size_t kLastLineIndex = 10;

// The characters an excerpt keeps: ASCII letters and digits, white space and a few punctuation marks;
// the art characters of an NFO go.
bool keptInExcerpt(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code >= 128 || code == 0) return false;  // strchr would find a NUL as the list's own end
  return std::isalnum(code) || std::strchr("[].,;:'@/-#*&_<>=(){}% \t\r\n\f\v", c) != nullptr;
}

bool hasLetterOrDigit(const std::string& text) {
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code < 128 && std::isalnum(code)) return true;
  }
  return false;
}

// The folder name between the last two "/" of a folder path ending in "/".
std::string lastFolderName(const std::string& folder) {
  std::string withoutSlash = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
  return platform::fs::nameOf(withoutSlash);
}

// The settings' pattern runs on NFO text that users upload: a pattern that hits the match limit, or
// a pattern that does not compile, finds nothing instead of failing or hanging the run.
std::vector<platform::RegexMatch> patternMatches(const brenvik::RunContext& context, const std::string& text,
                                                  bool global) {
  try {
    return platform::Regex(context.config.thePattern, true, global).execute(text);
  } catch (const platform::RegexError&) {
    return {};
  }
}

// Where the excerpt starts and ends, as 0-based offsets: after the line break before the first
// match's line, and at the line break that ends the last match's line. Nothing when either is missing.
struct ExcerptEnds {
  std::size_t start = 0, end = 0;
};

std::optional<ExcerptEnds> excerptEnds(const std::string& text, std::size_t first, std::size_t last) {
  if (first == 0 || last == 0) return std::nullopt;
  for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
    std::size_t before = text.substr(0, first).rfind(lineBreak);
    if (before == std::string::npos) continue;  // the next kind of line break is tried
    // Searched from the last match itself, so the break found is the one that ends its line.
    std::size_t after = text.find(lineBreak, last);
    if (after == std::string::npos || after <= before) return std::nullopt;
    return ExcerptEnds{before, after};
  }
  return std::nullopt;
}

void logUnparsableNfo(const brenvik::RunContext& context) {
  std::string line =
      platform::format::generalDate(platform::format::localNow()) + " | " + context.uploadName;
  // A note for the operator: when the log cannot be written the note is lost, and the run goes on.
  platform::appendLocked(context.config.scriptPath + "Brenvik.log", brenvik::stripNewlines(line) + "\r\n");
}

}  // namespace

std::string nfoSearchFolder(const brenvik::RunContext& context) {
  std::string name = lastFolderName(context.dirPath);
  if (name.empty()) return context.dirPath;
  bool partFolder = brenvik::upperCase(context.config.multidir).find(brenvik::upperCase(name)) != std::string::npos;
  if (!partFolder) return context.dirPath;
  return context.dirPath.substr(0, context.dirPath.size() - name.size() - 1);
}

bool scanNFO(brenvik::RunContext& context, RaceState& state) {
  std::string folder = nfoSearchFolder(context);
  auto names = brenvik::releaseFiles(context, folder);
  if (!names) return false;
  for (const auto& name : *names) {
    if (name.size() < 4 || brenvik::upperCase(name.substr(name.size() - 4)) != ".NFO") continue;
    state.nfoFileName = name;
    std::string path = folder + name;
    if (platform::fs::fileSize(path).value_or(0) > 0) {
      // A huge file named .nfo is read only up to the bound; no link is followed out of the release.
      auto text = platform::fs::readPrefix(path, platform::fs::kNfoReadLimit);
      if (!text) {
        // An NFO that cannot be read does not match; the scan goes on with the next one.
        brenvik::logError(context, "scanNFO", brenvik::kFileAccessError);
        continue;
      }
      state.nfoText = *text;
    } else {
      state.nfoText.clear();
    }
    if (!patternMatches(context, state.nfoText, false).empty()) return true;
  }
  return false;
}

std::string parseNFO(brenvik::RunContext& context, RaceState& state) {
  const std::string& text = state.nfoText;
  auto matches = patternMatches(context, text, true);
  std::size_t first = matches.empty() ? 0 : matches.front().position;
  std::size_t last = matches.size() > 1 ? matches.back().position : 0;

  // An uploaded NFO that yields no excerpt is logged, so that the site can adjust its pattern.
  if (brenvik::upperCase(context.fileExt) == ".NFO" && (first == 0 || last == 0)) {
    logUnparsableNfo(context);
    return {};
  }
  auto ends = excerptEnds(text, first, last);
  if (!ends) return {};

  std::string excerpt;
  for (std::size_t i = ends->start; i < ends->end; ++i) {
    if (keptInExcerpt(text[i])) excerpt += text[i];
  }
  // Every kind of line break becomes CR LF before the split; with CR LF in the NFO this leaves empty
  // entries between the lines, so the index limit below counts them too.
  excerpt = brenvik::replaceAll(brenvik::replaceAll(excerpt, "\n", "\r\n"), "\r", "\r\n");
  std::vector<std::string> entries = brenvik::splitText(excerpt, "\r\n");

  std::string block = std::string(kExcerptTitle) + kCrLf + kExcerptUnderline + kCrLf;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    std::string line = brenvik::trimBlanks(brenvik::stripNewlines(entries[index])).substr(0, kExcerptLineLength);
    if (!hasLetterOrDigit(line)) continue;
    block += " | " + padField(line, kExcerptFieldWidth, "R") + " |" + kCrLf;
    if (index >= kLastLineIndex) break;
  }
  block += std::string(kFramedBlankLine) + kCrLf;

  // Replaced by one rename: a run reading the cache never sees half an excerpt. The cache is a file of
  // the release's: the flat name is taken for it first.
  brenvik::claimReleaseFiles(context);
  if (!platform::fs::replaceByRename(brenvik::nfoCachePath(context), block)) {
    brenvik::logError(context, "parseNFO", brenvik::kFileAccessError);
  }
  return block;
}

std::string nfoExcerptText(brenvik::RunContext& context, RaceState& state, const std::string& errorId) {
  std::string cachePath = brenvik::nfoCachePath(context);
  if (!platform::fs::exists(cachePath)) return parseNFO(context, state);
  auto cached = platform::fs::readText(cachePath);
  if (!cached) {
    if (!errorId.empty()) brenvik::logError(context, errorId, brenvik::kFileAccessError);
    return {};
  }
  return *cached;
}

}  // namespace race
