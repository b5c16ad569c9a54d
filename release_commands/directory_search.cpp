#include "release_commands/directory_search.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/q_timer.h"
#include "platform/text_helpers.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"
#include "site_frame/site_helpers.h"

#include <cmath>
#include <vector>

namespace tolmar {

namespace {

constexpr const char* kSearchCacheFile = "search.cache";
constexpr const char* kReleaseMessageFile = records::kMessageFileName;
constexpr int kFolderReadError = 76;
constexpr int kAgeStyle = 4;
constexpr const char* kMoreHitsLine = " ... more results not shown.\r\n";

// One cache line that names a visible section and a folder inside it.
struct CacheEntry {
  std::size_t section = 0;
  std::string directory, date;
};

// The line's entry when its directory holds `wanted` (upper case); that test comes first, as it
// rules out nearly every line of a large cache at the least cost.
std::optional<CacheEntry> cacheEntryOf(const std::string& line, const SiteConfig& config, const std::string& wanted) {
  auto fields = platform::splitText(line, "|");
  if (fields.size() < 3) return std::nullopt;
  if (platform::upperCase(fields[1]).find(wanted) == std::string::npos) return std::nullopt;
  auto index = platform::format::parseNumber(fields[0]);
  if (!index || *index < 0 || *index != std::floor(*index) || *index >= config.pathEntries.size()) return std::nullopt;
  // A date the age cannot be measured from makes no hit line.
  if (!platform::format::parseDateTime(fields[2])) return std::nullopt;
  return CacheEntry{static_cast<std::size_t>(*index), fields[1], fields[2]};
}

// The files directly in the folder that a listing shows: not the server's record, not ".message".
std::optional<std::size_t> releaseFileCount(const std::string& folder) {
  auto files = platform::fs::listFiles(folder);
  if (!files) return std::nullopt;
  std::size_t count = 0;
  for (const auto& name : *files) {
    if (!records::AclFileServerControl::isRecordFile(name)) ++count;
  }
  if (count > 0 && platform::fs::fileExists(folder + "/" + kReleaseMessageFile)) --count;
  return count;
}

}  // namespace

std::string searchSizeText(std::uint64_t bytes) {
  long double kilobytes = std::llround(static_cast<long double>(bytes) / 1024);
  std::string text;
  if (bytes >= 1000000000ULL) {
    text = platform::format::fixed(kilobytes / 1024 / 1024, 2, true) + "GB";
  } else if (bytes >= 1000000ULL) {
    text = platform::format::fixed(kilobytes / 1024, 2, true) + "MB";
  } else {
    text = platform::format::fixed(kilobytes, 0, true) + "KB";
  }
  return commaToPoint(text);
}

std::optional<std::string> cacheEntryFolder(const PathEntry& section, const std::string& directory) {
  std::string below = platform::toForwardSlashes(directory);
  bool absolute = !below.empty() && (below.front() == '/' || (below.size() > 1 && below[1] == ':'));
  if (below.empty() || absolute || section.sectionFolder.empty()) return std::nullopt;
  std::string base = platform::fs::lexicallyResolved(platform::withTrailingSlash(section.sectionFolder));
  std::string folder = platform::fs::lexicallyResolved(base + below);
  while (folder.size() > base.size() && folder.back() == '/') folder.pop_back();
  if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return std::nullopt;
  return folder;
}

void siteSearch(SiteRun& run) {
  if (!commandGate(run, run.config.searchUserLevel, run.config.searchAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() < 2) {
    run.reply(" Syntax:  SITE SEARCH <string>\r\n");
    return;
  }
  platform::qTimer timer(run.services.tick);  // an empty tick source falls back to the system tick
  timer.StartTimer();
  const std::string& searched = words[1];
  std::string answer = " Doing case-insensitive search for '" + searched + "':\r\n" +
                       " (Values displayed after dir names are Files/Megs/Age)\r\n";
  long double level = platform::format::parseNumber(run.context.userLevel).value_or(0);

  if (!platform::fs::fileExists(kSearchCacheFile)) {
    run.reply(" Search cache not found");
    return;
  }
  if (platform::fs::fileSize(kSearchCacheFile) == std::uint64_t{0}) {
    run.reply(" Search cache is empty");
    return;
  }

  // Read line by line, whatever its size: an outside program writes it (and it may be a link to that
  // program's file), so no bound of ours fits it.
  // A short text matches nearly every line of a large cache: only the first kMostSearchHits hits of
  // the order are kept (the lists are cut back whenever they reach twice that), so memory, the folders
  // looked at and the reply stay bounded whatever the cache holds.
  std::vector<std::string> keys, dates;
  bool moreHits = false;
  auto keepFirstHits = [&] {
    if (keys.size() > 1) platform::quickSortPair(keys, dates, 0, static_cast<int>(keys.size()) - 1);
    if (keys.size() <= kMostSearchHits) return;
    moreHits = true;
    keys.resize(kMostSearchHits);
    dates.resize(kMostSearchHits);
  };
  const std::string wanted = platform::upperCase(searched);
  run.step([&] {
    bool read = platform::fs::forEachLine(kSearchCacheFile, [&](const std::string& line) {
      auto entry = cacheEntryOf(platform::trimBlanks(line), run.config, wanted);
      if (entry && run.config.pathEntries[entry->section].searchLevel >= level) {
        keys.push_back(std::to_string(entry->section) + "|" + entry->directory);
        dates.push_back(entry->date);
        if (keys.size() >= 2 * kMostSearchHits) keepFirstHits();
      }
      return true;
    });
    if (!read) throw StepFailure(kFolderReadError, "Path not found");
  });
  keepFirstHits();

  const std::string now = platform::format::isoText(run.now());
  std::size_t listed = 0;
  for (std::size_t hit = 0; hit < keys.size(); ++hit) {
    std::size_t bar = keys[hit].find('|');
    const PathEntry& section = run.config.pathEntries[std::stoul(keys[hit].substr(0, bar))];
    std::string directory = keys[hit].substr(bar + 1);
    // A directory that would lie outside its section is never looked at or shown.
    auto folder = cacheEntryFolder(section, directory);
    if (!folder || !platform::fs::folderExists(*folder)) continue;
    run.step([&] {
      auto bytes = platform::fs::treeBytes(*folder, records::AclFileServerControl::kRecordName);
      auto files = releaseFileCount(*folder);
      if (!bytes || !files) throw StepFailure(kFolderReadError, "Path not found");
      answer += " " + platform::toForwardSlashes(platform::withTrailingSlash(section.virtualFolder) + directory) + " (" +
                std::to_string(*files) + "F/" + searchSizeText(*bytes) + "/" +
                formatElapsed(dates[hit], now, kAgeStyle) + ")\r\n";
      ++listed;
    });
  }

  if (moreHits) answer += kMoreHitsLine;

  timer.StopTimer();
  std::string seconds = "0";
  run.step([&] { seconds = platform::format::secondsText(timer.Elapsed()); });
  answer += "\r\n " + std::to_string(listed) + (listed > 1 ? " directories found" : " directory found") +
            " (checks in " + seconds + "s).\r\n";
  run.reply(answer);
}

}  // namespace tolmar
