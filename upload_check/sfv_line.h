#pragma once

#include "upload_check/run_context.h"
#include "upload_check/text_helpers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brenvik {

// True when the line is an SFV entry: a name ending in a dot and three digits, "rar", "r" and two
// digits or "mp3", one to five white-space characters, and eight hexadecimal digits (text after them
// is ignored). Then sfvEntryName and sfvEntryCrc hold its name and CRC text; otherwise they keep their
// values. A name that could lead out of the release folder ("/", "\", a drive, or exactly "." or "..")
// or that holds byte 0 is no entry: the checks use entry names as file names.
bool parseSfvLine(RunContext& context, const std::string& line);

// The entry names met so far in one SFV. Only an equal name (ignoring letter case) is a repeat.
class SeenEntries {
 public:
  // True the first time a name is met.
  bool firstOccurrence(const std::string& name);

 private:
  std::set<std::string> upperNames_;
};

// The entry's extension text: its name from the first "." on (a.part1.rar gives .part1.rar).
std::string entryExtension(const std::string& name);

// An entry counts towards the release's file total (and gets a placeholder) unless noCRC, as
// configured and with letter case counting, contains its extension text.
bool entryCounts(const BrenvikConfig& config, const std::string& name);

// Counts one more racing file into sfvCount; the count stops at its largest value.
void addToSfvCount(RunContext& context);

// An SFV lists a release's files in a few kilobytes. A bigger file named so is no list: every upload
// of the release would read it whole.
inline constexpr std::uint64_t kSfvSizeLimit = 16 * 1024 * 1024;

// Each entry may make a placeholder file, and the race counts no more files than this: entries past
// it are not read, so one SFV cannot make a million files in one run.
inline constexpr std::size_t kMostSfvEntries = std::numeric_limits<std::int16_t>::max();

// Reads the SFV file line by line and calls `visit` for each entry, in file order, with sfvEntryName
// and sfvEntryCrc set and whether the entry is met for the first time. Lines are taken with LF, CR LF
// or CR ends, trimmed of blanks; empty lines and lines that are no entry are skipped, and so is every
// line after the kMostSfvEntries-th entry. An SFV that cannot be read, or is larger than kSfvSizeLimit,
// gives no entries and false.
bool forEachSfvEntry(RunContext& context, const std::string& sfvPath, const std::function<void(bool firstOccurrence)>& visit);
// The same for the text of an SFV read already (records::readWholeUpload).
void forEachSfvEntryIn(RunContext& context, std::string_view text, const std::function<void(bool firstOccurrence)>& visit);

// The name of the release's SFV: the last file of the folder's listing whose name ends in ".sfv" in
// any letter case; nothing when the folder holds none.
std::optional<std::string> releaseSfvName(const std::string& folder);
// The same from the listing of the release the run holds (releaseFiles) when `folder` is that release.
std::optional<std::string> releaseSfvName(RunContext& context, const std::string& folder);

}  // namespace brenvik
