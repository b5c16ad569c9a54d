#include "records/checker_files.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/ini_store.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/flat_name_claims.h"
#include "records/marked_lines.h"
#include "records/moving_file_marks.h"
#include "records/server_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

namespace fs = platform::fs;
namespace format = platform::format;
using platform::IniStore;
using platform::IniView;
using platform::cutAtCharacterBoundary;
using platform::endsWithNoCase;
using platform::equalsNoCase;
using platform::isBlank;
using platform::lowerCase;
using platform::replaceAll;
using platform::rewriteRecordLocked;
using platform::splitText;
using platform::startsWithNoCase;
using platform::stripNewlines;
using platform::toForwardSlashes;
using platform::withTrailingSlash;
using platform::withoutTrailingSlash;

namespace {

namespace stdfs = std::filesystem;


// What stands for the cut part of a long flat name: "~" and the digest's 16 hex digits.
constexpr std::size_t kDigestLength = 17;

// FNV-1a, 64 bits: fixed constants, no seed, so every run on every machine names a release's files alike.
std::uint64_t nameDigest(std::string_view text) {
  std::uint64_t digest = 14695981039346656037ull;
  for (unsigned char byte : text) {
    digest ^= byte;
    digest *= 1099511628211ull;
  }
  return digest;
}

template <typename Settings>
bool switchOn(const Settings& ini, const char* section, const char* key) {
  auto number = format::parseNumber(ini.read(section, key));
  return number && *number != 0;
}

// Whole numbers, halves to the even neighbour; anything else, negative or past 16 bits, is 0.
template <typename Settings>
int countOf(const Settings& ini, const char* section, const std::string& key) {
  auto number = format::parseNumber(ini.read(section, key));
  if (!number) return 0;
  long double rounded = std::nearbyintl(*number);
  return rounded < 0 || rounded > INT16_MAX ? 0 : static_cast<int>(rounded);
}

}  // namespace

std::string incompleteMarkerSuffix(const std::string& configured, bool asFolder) {
  std::string suffix = configured.empty() ? kDefaultMarkerSuffix : configured;
  // A marker file is hidden.
  if (!asFolder && suffix.find('.') == std::string::npos) suffix = "." + suffix;
  return suffix;
}

std::size_t releaseStart(const std::string& folder, const std::string& sectionFolder, bool dated, int dayLength) {
  std::size_t start = sectionFolder.size();
  if (!dated) return start;
  start += static_cast<std::size_t>(dayLength > 0 ? dayLength : 0);
  if (start < folder.size() && folder[start] == '/') ++start;
  return start;
}

std::string flatReleaseName(const std::string& releasePath) { return replaceAll(releasePath, "/", "-"); }

namespace {

// "~" and the 16 hex digits of the text's digest.
std::string digestText(std::string_view text) {
  char digest[kDigestLength + 1];
  std::snprintf(digest, sizeof digest, "~%016llx", static_cast<unsigned long long>(nameDigest(text)));
  return digest;
}

}  // namespace

std::string cutWithDigest(const std::string& name, std::size_t limit) {
  const std::size_t room = limit > kDigestLength ? limit - kDigestLength : 0;
  return cutAtCharacterBoundary(name, room) + digestText(name);
}

std::string checkerFileName(const std::string& flatName, const std::string& extension) {
  if (flatName.size() + extension.size() <= fs::kNameLimit) return flatName + extension;
  return cutWithDigest(flatName, fs::kNameLimit > extension.size() ? fs::kNameLimit - extension.size() : 0) + extension;
}

namespace {

// A path's own form in one file name: "%" written "%25" and "/" written "%2F", so two paths never give
// one form (a name never holds "/").
std::string ownPathForm(const std::string& path) {
  std::string form;
  for (char c : path) {
    if (c == '%') {
      form += "%25";
    } else if (c == '/') {
      form += "%2F";
    } else {
      form += c;
    }
  }
  return form;
}

}  // namespace

std::string ReleaseFileNames::file(const std::string& extension) const {
  if (holdsFlatName) return checkFolder + checkerFileName(flatName, extension);
  return checkFolder + checkerFileName(ownPathForm(folderPath), extension + kOwnPathEnd);
}

std::vector<std::string> ReleaseFileNames::files() const {
  return {file(kRecordExtension), file(kExcerptCacheExtension), file(kAnnouncedExtension), file(kMovingExtension),
          file(kUnrecordedExtension)};
}

std::string ReleaseFileNames::folderMark() const { return checkFolder + checkerFileName(flatName, kFolderMarkExtension); }

std::string ReleaseFileNames::markerName(std::size_t room) const {
  if (holdsFlatName) return flatName;
  const std::string digest = digestText(folderPath);
  if (flatName.size() + digest.size() <= room) return flatName + digest;
  return cutAtCharacterBoundary(flatName, room > digest.size() ? room - digest.size() : 0) + digest;
}

std::optional<bool> sectionEntryFlag(const std::string& text) {
  if (equalsNoCase(text, "True")) return true;
  if (equalsNoCase(text, "False")) return false;
  if (auto number = format::parseNumber(text)) return *number != 0;
  return std::nullopt;
}

std::string incompleteMarkerPath(const std::string& root, const std::string& prefix, const std::string& flatName,
                                 const std::string& suffix) {
  return root + prefix + flatName + suffix;
}

std::size_t markerNameRoom(const std::string& prefix, const std::string& suffix) {
  const std::size_t taken = prefix.size() + suffix.size();
  return fs::kNameLimit > taken ? fs::kNameLimit - taken : 0;
}

namespace {

// True for an empty folder or empty file at the path, never a link; `asFolder`, when given, allows
// only folders (true) or only files (false).
bool isEmptyMarker(const std::string& path, std::optional<bool> asFolder) {
  std::error_code error;
  stdfs::file_status status = stdfs::symlink_status(path, error);
  if (error) return false;
  if (stdfs::is_directory(status) && asFolder.value_or(true)) return stdfs::is_empty(path, error) && !error;
  if (stdfs::is_regular_file(status) && !asFolder.value_or(false)) return stdfs::file_size(path, error) == 0 && !error;
  return false;
}

bool removeEmpty(const std::string& path, std::optional<bool> asFolder) {
  std::error_code error;
  // remove() takes a folder only while it is empty, so one filled meanwhile stays.
  return isEmptyMarker(path, asFolder) && stdfs::remove(path, error) && !error;
}

}  // namespace

bool removeEmptyMarker(const std::string& path) { return removeEmpty(path, std::nullopt); }

bool removeEmptyMarker(const std::string& path, bool asFolder) { return removeEmpty(path, asFolder); }

bool stampEmptyMarker(const std::string& path, bool asFolder) {
  if (!isEmptyMarker(path, asFolder)) return false;
  // Not through a link that took the marker's place meanwhile.
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  return ::utimensat(AT_FDCWD, path.c_str(), now, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// A table of sections of Brenvik.ini, in the checker's order, and whether the checker dates it.
struct SectionTable {
  const char* section;
  const char* countKey;
  const char* entryKey;
  bool dated;
  bool markerInConfiguredFolder;  // ISO: the marker lies in the section folder as configured
};

template <typename Settings>
std::vector<SectionTable> sectionTablesOf(const Settings& ini) {
  return {{"RIP", "nbripPath", "ripPath", switchOn(ini, "NEWDAY", "DaylyRiPStructure"), false},
          {"ISO", "nbisoPath", "isoPath", false, true},
          {"MP3", "nbmp3Path", "mp3Path", switchOn(ini, "NEWDAY", "DaylyMP3Structure"), false}};
}

// Calls take(folder) for each entry of the table the checker matches, in order: its section folder,
// "/" separated, with a closing "/".
template <typename Settings, typename Take>
void forEachSectionFolder(const Settings& ini, const SectionTable& table, Take take) {
  int entries = countOf(ini, table.section, table.countKey);
  for (int n = 1; n <= entries; ++n) {
    std::vector<std::string> fields = splitText(ini.read(table.section, table.entryKey + std::to_string(n)), "|");
    // A malformed entry is never matched by the checker either.
    if (fields.size() < 3 || !sectionEntryFlag(fields[2]) || isBlank(fields[0])) continue;
    take(withTrailingSlash(toForwardSlashes(fields[0])));
  }
}

}  // namespace

CheckerFiles CheckerFiles::of(const IniStore& ini) {
  CheckerFiles files;
  std::string checkFolder = ini.read("SCRIPT", "tempCheck");
  if (!isBlank(checkFolder)) files.checkFolder_ = withTrailingSlash(toForwardSlashes(checkFolder));
  files.dayFolders_.dayLength_ = countOf(ini, "NEWDAY", "daylength");
  for (const SectionTable& table : sectionTablesOf(ini)) {
    forEachSectionFolder(ini, table, [&](std::string folder) {
      if (table.dated) files.dayFolders_.sections_.push_back(folder);
      files.sections_.push_back({std::move(folder), table.dated, table.markerInConfiguredFolder});
    });
  }
  files.markerPrefix_ = ini.read("SCRIPT", "incompleteTagPrefix");
  files.markerAsFolder_ = switchOn(ini, "SCRIPT", "incompleteTagAsFolder");
  files.markerSuffix_ = incompleteMarkerSuffix(ini.read("SCRIPT", "incompleteTagSufix"), files.markerAsFolder_);
  return files;
}

DayFolders DayFolders::read(const IniView& ini) {
  DayFolders days;
  days.dayLength_ = countOf(ini, "NEWDAY", "daylength");
  for (const SectionTable& table : sectionTablesOf(ini)) {
    if (table.dated) forEachSectionFolder(ini, table, [&](std::string folder) { days.sections_.push_back(std::move(folder)); });
  }
  return days;
}

std::optional<CheckerFiles> CheckerFiles::read(const std::string& iniPath) {
  IniStore ini;
  if (!ini.load(iniPath)) return std::nullopt;
  return of(ini);
}

std::optional<CheckerFiles::Place> CheckerFiles::placeOf(const std::string& folder) const {
  std::string path = withTrailingSlash(toForwardSlashes(folder));
  for (const Section& section : sections_) {
    if (!startsWithNoCase(path, section.folder)) continue;
    std::size_t start = releaseStart(path, section.folder, section.dated, dayFolders_.dayLength_);
    if (start + 1 >= path.size()) return std::nullopt;
    return Place{&section, std::move(path), start};
  }
  return std::nullopt;
}

bool DayFolders::isDayFolder(const std::string& folder) const {
  // `path` (with its closing "/") names a folder right below `sectionFolder`.
  const auto rightBelow = [](const std::string& path, const std::string& sectionFolder) {
    return path.size() > sectionFolder.size() + 1 && startsWithNoCase(path, sectionFolder) &&
           path.find('/', sectionFolder.size()) == path.size() - 1;
  };
  const std::string path = withTrailingSlash(toForwardSlashes(folder));
  const std::optional<std::string> resolved = fs::canonicalPath(folder);
  for (const std::string& section : sections_) {
    if (rightBelow(path, section)) return true;
    const std::optional<std::string> resolvedSection = fs::canonicalPath(section);
    if (resolved && resolvedSection && rightBelow(withTrailingSlash(*resolved), withTrailingSlash(*resolvedSection))) {
      return true;
    }
  }
  return false;
}

bool DayFolders::outsideDayFolders(const std::string& folder) const {
  // Without a day length the checker takes no day folder, and every folder is a release.
  return dayLength_ > 0 && isDayFolder(folder) &&
         fs::nameOf(withoutTrailingSlash(toForwardSlashes(folder))).size() != static_cast<std::size_t>(dayLength_);
}

std::optional<std::string> CheckerFiles::flatNameOf(const std::string& folder) const {
  auto place = placeOf(folder);
  if (!place) return std::nullopt;
  return flatReleaseName(place->path.substr(place->start, place->path.size() - place->start - 1));
}

std::optional<std::string> CheckerFiles::releaseFolderOf(const std::string& folder) const {
  auto place = placeOf(folder);
  if (!place) return std::nullopt;
  return place->path.substr(0, place->path.find('/', place->start));
}

std::optional<ReleaseFileNames> CheckerFiles::fileNamesOf(const std::string& folder) const {
  auto place = placeOf(folder);
  auto flatName = flatNameOf(folder);
  if (!place || !flatName) return std::nullopt;
  const std::size_t below = place->section->folder.size();
  return findReleaseFileNames(checkFolder_, *flatName, place->path.substr(below, place->path.size() - below - 1));
}

std::optional<ReleaseFileNames> CheckerFiles::claimedFileNamesOf(const std::string& folder) const {
  auto names = fileNamesOf(folder);
  if (!names) return std::nullopt;
  return claimReleaseFileNames(names->checkFolder, names->flatName, names->folderPath);
}

std::optional<std::string> CheckerFiles::incompleteMarkerOf(const std::string& folder) const {
  auto place = placeOf(folder);
  auto names = fileNamesOf(folder);
  if (!place || !names) return std::nullopt;
  // As the checker roots it: the section as configured, or the folder's own path up to the release.
  const std::string root =
      place->section->markerInConfiguredFolder ? place->section->folder : place->path.substr(0, place->start);
  return incompleteMarkerPath(root, markerPrefix_, names->markerName(markerNameRoom(markerPrefix_, markerSuffix_)),
                              markerSuffix_);
}

std::vector<std::string> CheckerFiles::incompleteMarkersOf(const std::string& folder) const {
  std::vector<std::string> markers;
  if (auto marker = incompleteMarkerOf(folder)) markers.push_back(*marker);
  for (const std::string& name : fs::listFolders(folder).value_or(std::vector<std::string>{})) {
    if (auto marker = incompleteMarkerOf(withTrailingSlash(folder) + name)) markers.push_back(*marker);
  }
  return markers;
}

bool CheckerFiles::removeIncompleteMarker(const std::string& marker, ServerControl* server) const {
  if (!removeEmptyMarker(marker, markerAsFolder_)) return false;
  if (server) server->forgetPath(marker);
  return true;
}

std::vector<std::string> CheckerFiles::filesOf(const ReleaseFileNames& names) const {
  // A name holding "/" could reach outside the check folder; the checker never makes one.
  if (checkFolder_.empty() || names.flatName.empty() || names.flatName.find('/') != std::string::npos) return {};
  return names.files();
}

std::optional<std::string> CheckerFiles::movingMarkOf(const std::string& folder) const {
  auto names = fileNamesOf(folder);
  if (!names || filesOf(*names).empty()) return std::nullopt;
  return names->file(kMovingExtension);
}

std::optional<std::string> CheckerFiles::uploadRecordOf(const std::string& folder) const {
  auto names = fileNamesOf(folder);
  if (!names) return std::nullopt;
  std::vector<std::string> files = filesOf(*names);
  if (files.empty()) return std::nullopt;
  return files.front();
}

void CheckerFiles::removeFilesOf(const std::string& folder) const {
  auto names = fileNamesOf(folder);
  if (!names) return;
  const std::vector<std::string> files = filesOf(*names);
  for (const std::string& file : files) {
    if (fs::fileExists(file)) fs::removeFile(file);
  }
  if (!files.empty()) releaseFlatName(*names);
}

namespace {

// The names a record line may give of the files in `folder`, as the checker writes them, in lower
// case (the checker matches them without regard to case); a file waiting as "-not_tested" gives both
// forms. Nothing when the folder cannot be listed.
std::optional<std::set<std::string>> recordNamesIn(const std::string& folder) {
  auto entries = fs::listEntries(folder);
  if (!entries) return std::nullopt;
  std::set<std::string> left;
  for (const fs::TreeEntry& entry : *entries) {
    std::string name = lowerCase(replaceAll(entry.name, "|", "_"));
    if (endsWithNoCase(name, kWaitingSuffix)) {
      left.insert(name.substr(0, name.size() - std::string_view(kWaitingSuffix).size()));
    }
    left.insert(std::move(name));
  }
  return left;
}

// True when the record line `line` names a file that is not among `left`. A line without a file field
// names no file that could be gone.
bool namesFileGone(const std::string& line, const std::set<std::string>& left) {
  std::vector<std::string> fields = splitText(line, "|");
  return fields.size() > kRecordFileField && !left.contains(lowerCase(fields[kRecordFileField]));
}

}  // namespace

void CheckerFiles::keepRecordOfWhatIsLeft(const std::string& folder) const {
  auto names = fileNamesOf(folder);
  std::vector<std::string> files = names ? filesOf(*names) : std::vector<std::string>{};
  if (files.empty()) return;
  const std::string* record = &files.front();
  bool hadLines = false, lineLeft = false;
  bool rewritten = fs::fileExists(*record) && rewriteRecordLocked(
      *record,
      [&](const std::string& old) -> std::optional<std::string> {
        // The folder is listed under the record's lock: a line a check appended before it got the lock
        // names a file that was on disk by then, and the listing sees it.
        auto left = recordNamesIn(folder);
        if (!left) return std::nullopt;
        std::string kept;
        hadLines = lineLeft = false;
        for (const std::string& piece : splitText(old, "\n")) {
          std::string line = stripNewlines(piece);
          if (line.empty()) continue;
          hadLines = true;
          if (namesFileGone(line, *left)) continue;
          lineLeft = true;
          kept += line + "\r\n";
        }
        if (!hadLines) return std::nullopt;
        return kept;
      },
      false);
  // The lines a full disk kept out of the record keep to what is left too, under the mark's own lock
  // (taken after the record's is given back, so never both at once): a line kept of a file the wipe
  // removed would count a later upload of that name for the user who uploaded the wiped one.
  bool markedLineLeft = false;
  const std::string& mark = files.back();
  platform::withHeldRecordFile(mark, [&](platform::HeldRecordFile& held) {
    auto left = recordNamesIn(folder);
    if (!left) {
      markedLineLeft = true;
      return;
    }
    std::string kept;
    bool dropped = false;
    const bool read = held.forEachLine([&](const std::string& text) {
      const std::string line = stripNewlines(text);
      if (line.empty()) return true;
      const std::optional<MarkedLine> marked = parseMarkedLine(line);
      if (marked && namesFileGone(marked->line, *left)) {
        dropped = true;
      } else {
        markedLineLeft = true;
        kept += line + "\r\n";
      }
      return true;
    });
    if (!read) {
      markedLineLeft = true;
    } else if (!markedLineLeft) {
      held.remove();
    } else if (dropped) {
      held.replaceWith(kept);
    }
  });
  if (rewritten && !lineLeft && !markedLineLeft) removeFilesOf(folder);
}

std::vector<std::string> CheckerFiles::moveFilesOf(const std::string& from, const std::string& to) const {
  std::vector<std::string> left;
  const bool destinationFree = !fs::entryExists(to);
  std::vector<std::pair<std::string, std::string>> folders{{from, to}};
  auto names = fs::listFolders(from);
  if (!names) names = fs::listFolders(to);
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    folders.emplace_back(withTrailingSlash(from) + name, withTrailingSlash(to) + name);
  }
  for (const auto& [oldFolder, newFolder] : folders) {
    auto oldNames = fileNamesOf(oldFolder);
    if (!oldNames || !fileNamesOf(newFolder)) continue;
    std::vector<std::string> oldFiles = filesOf(*oldNames);
    const auto there = [](const std::string& file) { return fs::fileExists(file); };
    const bool moving = std::any_of(oldFiles.begin(), oldFiles.end(), there);
    // The new name is taken for the files only where there are files to take it: a flat name another
    // folder holds leaves them named by the new path.
    auto newNames = moving ? claimedFileNamesOf(newFolder) : fileNamesOf(newFolder);
    std::vector<std::string> newFiles = filesOf(*newNames);
    for (std::size_t index = 0; index < oldFiles.size() && index < newFiles.size(); ++index) {
      // The release's own files are the truth: one left under the new name by a release long gone
      // yields, also where the release has none of its kind (an announce list not begun yet), as long
      // as no folder has that name yet (moved back after a failed rename, the release's files stay).
      if (!fs::fileExists(oldFiles[index])) {
        if (destinationFree && fs::fileExists(newFiles[index])) fs::removeFile(newFiles[index]);
      } else if (!fs::moveFile(oldFiles[index], newFiles[index])) {
        left.push_back(oldFiles[index]);
      }
    }
    // The old path holds its flat name no longer once none of its files is left there; a mark of a
    // check that made no file after all goes so too.
    releaseFlatName(*oldNames);
  }
  return left;
}

void CheckerFiles::removeFilesLeftBehind(const std::string& from, const std::string& to,
                                         const std::vector<std::string>& left) const {
  for (const std::string& file : left) fs::removeFile(file);
  if (left.empty()) return;
  std::vector<std::string> folders{from};
  for (const std::string& name : fs::listFolders(to).value_or(std::vector<std::string>{})) {
    folders.push_back(withTrailingSlash(from) + name);
  }
  for (const std::string& folder : folders) {
    if (auto names = fileNamesOf(folder); names && !filesOf(*names).empty()) releaseFlatName(*names);
  }
}

bool preInfoFull(const std::string& path) { return fs::fileSize(path).value_or(0) >= kPreInfoLimit; }

}  // namespace records
