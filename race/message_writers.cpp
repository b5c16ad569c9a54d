#include "race/message_writers.h"

#include "platform/file_system.h"
#include "race/missing_files.h"
#include "race/nfo_excerpt.h"
#include "race/race_info.h"
#include "race/race_tables.h"
#include "race/release_message.h"
#include "records/reserved_names.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <algorithm>
#include <vector>

namespace race {

namespace {

// Far above any .message a race writes (a DIZ, an excerpt, race tables of a few hundred racers).
constexpr std::size_t kMessageReadLimit = 4 * 1024 * 1024;

constexpr const char* kPlaceholderStatus = " | Status  : INCOMPLETE - [0.0%]                                       |";
// Split after the first "?" so that no "??/" trigraph is read.
constexpr const char* kPlaceholderFiles = " | #Files  : ?" "?/?? files present                                       |";
constexpr const char* kPlaceholderProgress = " | Progress: [???]                                                     |";
constexpr const char* kPlaceholderSize = " | RlsSize : ???                                                       |";
constexpr const char* kPlaceholderRow = " |  1 none               0F        0.0MB         0.0%          0.0KB/s |";
constexpr const char* kPlaceholderTotalRow = " |  1 Total              0F        0.0MB         0.0%          0.0KB/s |";
constexpr const char* kNothingMissingLine = " | [none]                                                              |";
constexpr const char* kExtractingReply = " > extracting info from NFO file...\r\n";

// What addNFOInfo looks for in an existing .message.
constexpr const char* kExcerptMark = "Excerpt from .NFO file";
constexpr const char* kMissingSectionMark = "Missing/Unchecked Files";
constexpr const char* kBoxBottomMark = " `------";
constexpr const char* kMissingSfvMark = "Missing: [SFV file]";
constexpr const char* kMissingNfoMark = "Missing: [NFO file]";
// The head box's bottom comes after the box top and the race information: never above this line.
constexpr std::size_t kFirstBoxBottomIndex = 5;

std::string line(const std::string& text) { return text + kCrLf; }

std::string emptyTable(const char* top) {
  return line(top) + line(kPlaceholderRow) + line(kBoxSeparator) + line(kPlaceholderTotalRow) + line(kBoxBottomLine);
}

// The name line's release: dirPath after the section folder (and day folder), without its last "/".
std::string releaseName(const brenvik::RunContext& context) {
  const std::string& folder = context.dirPath;
  auto start = static_cast<std::size_t>(std::max(brenvik::sectionStart(context), 0));
  std::string name = start + 1 < folder.size() ? folder.substr(start, folder.size() - start - 1) : std::string();
  return brenvik::replaceAll(brenvik::trimBlanks(name), "\\", "/");
}

// The box top, the Race Information title and the name line that every writer begins with.
std::string messageTop(const brenvik::RunContext& context) {
  return std::string(kCrLf) + line(context.sectionKind == "MP3" ? kMusicBoxTop : kReleaseBoxTop) +
         line(kFramedBlankLine) + line(kRaceInfoTitle) + line(kRaceInfoUnderline) +
         valueLine(kNameLabel, releaseName(context));
}

// The placeholder message of a release whose race has not started: `figures` are its file-count,
// progress and size lines, `missingKind` the kind of its missing-files section.
std::string placeholderMessage(brenvik::RunContext& context, RaceState& state, const std::string& figures,
                               const std::string& missingKind, const std::string& errorId) {
  const auto& config = context.config;
  std::string text = messageTop(context) + line(kPlaceholderStatus) + figures;
  if (config.allowExtractNFOInfo || config.AllowMissingFilesInMsg) text += line(kFramedBlankLine);
  if (config.allowExtractNFOInfo && state.nfoFound) {
    brenvik::runStep(context, "", [&] { text += nfoExcerptText(context, state, errorId); });
  }
  if (config.AllowMissingFilesInMsg) {
    brenvik::runStep(context, "", [&] { text += writeMissingFile(context, state, missingKind); });
  }
  text += headBoxBottomLine() + kCrLf + emptyTable(kRacersBoxTop) + kCrLf + emptyTable(kGroupsBoxTop);
  brenvik::runStep(context, "", [&] { text += siteFooter(context) + kCrLf; });
  return text;
}

std::string ownMessagePath(const brenvik::RunContext& context) { return context.dirPath + records::kMessageFileName; }

}  // namespace

void uncheckedMessage(brenvik::RunContext& context, RaceState& state) {
  state.nfoFound = platform::fs::exists(brenvik::nfoCachePath(context)) || scanNFO(context, state);
  std::string figures = line(kPlaceholderFiles) + line(kPlaceholderProgress) + line(kPlaceholderSize);
  std::string text = placeholderMessage(context, state, figures, "nosfv", "uncheckedMessage");
  writeMessageFile(context, ownMessagePath(context), [&] { return text; });
}

void sfvMessage(brenvik::RunContext& context, RaceState& state) {
  if (context.sfvRaceDone) return;  // the race engine wrote the .message in this run
  int count = context.sfvCount;
  std::string figures = valueLine(count >= 2 ? kFilesLabel : kFileLabel, filesPresentText(0, count)) +
                        valueLine(kProgressLabel, "[" + std::string(static_cast<std::size_t>(std::max(count, 0)), '-') + "]") +
                        line(kPlaceholderSize);
  std::string text = placeholderMessage(context, state, figures, "sfv", "sfvMessage");
  writeMessageFile(context, ownMessagePath(context), [&] { return text; });
}

void nfoMessage(brenvik::RunContext& context, RaceState& state) {
  const auto& config = context.config;
  bool found = scanNFO(context, state);
  if (found && config.raidenFTPd) {
    brenvik::writeReply(context, kExtractingReply);
    context.nfoInfoAnnounced = true;
  }
  std::string text = messageTop(context);
  if (config.allowExtractNFOInfo || config.AllowMissingFilesInMsg) text += line(kFramedBlankLine);
  // An NFO was just uploaded: its excerpt is cut afresh, whatever the cache holds.
  if (config.allowExtractNFOInfo && found) brenvik::runStep(context, "", [&] { text += parseNFO(context, state); });
  text += headBoxBottomLine() + kCrLf;
  brenvik::runStep(context, "", [&] { text += siteFooter(context) + kCrLf; });
  writeMessageFile(context, ownMessagePath(context), [&] { return text; });
}

void addNFOInfo(brenvik::RunContext& context, RaceState& state) {
  const auto& config = context.config;
  if (!scanNFO(context, state)) return;
  if (config.raidenFTPd && !context.nfoInfoAnnounced) brenvik::writeReply(context, kExtractingReply);

  std::string folder = context.nfoInfoOwnFolder ? context.dirPath : nfoSearchFolder(context);
  std::string path = folder + records::kMessageFileName;
  if (!platform::fs::exists(path)) return;
  // Read without following a link, whose target's text would be written back into the release, and
  // never cut short: a .message beyond any race box is left as it is.
  const std::optional<std::string> old = platform::fs::readPrefix(path, kMessageReadLimit);
  if (!old || old->size() >= kMessageReadLimit) {
    brenvik::logError(context, "addNFOInfo", brenvik::kFileAccessError);
    return;
  }

  // The excerpt follows the switch, as every other writer of the .message does; the missing-NFO
  // notice goes either way, since the NFO is there now.
  std::string excerpt;
  bool excerptCut = false;
  auto excerptText = [&] {
    if (!excerptCut && config.allowExtractNFOInfo) brenvik::runStep(context, "", [&] { excerpt = parseNFO(context, state); });
    excerptCut = true;
    return excerpt;
  };

  std::string text;
  bool excerptPlaced = false, missingSfvSeen = false;
  // Below 0 and never one less than an index: no missing-NFO line removed yet.
  long removedNfoIndex = -2;
  std::vector<std::string> lines = brenvik::splitText(*old, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the text's last line end
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string current = lines[i];
    if (!current.empty() && current.back() == '\r') current.pop_back();
    auto has = [&](const char* mark) { return current.find(mark) != std::string::npos; };
    auto index = static_cast<long>(i);

    if (has(kExcerptMark)) excerptPlaced = true;
    if (has(kMissingSectionMark) && !excerptPlaced) {
      text += excerptText() + line(current);
      excerptPlaced = true;
    } else if (has(kBoxBottomMark) && i >= kFirstBoxBottomIndex && !excerptPlaced) {
      text += excerptText() + line(current);
      excerptPlaced = true;
    } else if (has(kMissingSfvMark)) {
      text += line(current);
      missingSfvSeen = true;
    } else if (has(kMissingNfoMark)) {
      removedNfoIndex = index;
    } else if (index == removedNfoIndex + 1 && !has("Missing:") && !has("Unchecked:") && !missingSfvSeen) {
      // The missing NFO was the only thing listed.
      text += line(kNothingMissingLine) + line(current);
    } else {
      text += line(current);
    }
  }
  writeMessageFile(context, path, [&] { return text; });
}

}  // namespace race
