#pragma once

#include "site_frame/site_run.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolmar {

// NUKES and UNNUKES [<num>|CLEAR]: the newest records of the nuke and unnuke logs in a box, or the
// log cleared by a caller at or under the clear level.
void siteNukes(SiteRun& run);
void siteUnnukes(SiteRun& run);

// The logs, opened by bare name in the working folder: one TAB-separated record a line, newest first.
inline constexpr const char* kNukeLogFile = "nukes.dat";
inline constexpr const char* kUnnukeLogFile = "unnukes.dat";

// One record: date (ISO text of the moment written), nuker (unnuker), the release folder's owner,
// factor, total bytes, reason (comment) and the folder name as typed.
struct NukeRecord {
  std::string nuker, owner;
  std::int16_t factor = 0;
  std::uint64_t bytes = 0;
  std::string reason, folder;
};

// Puts the record at the head of the log, under the log's lock, so that a record another run adds at
// the same time is kept. TAB, CR and LF inside a field become blanks (they would split the record).
// False when the log could not be written.
bool appendNukeRecord(SiteRun& run, const NukeRecord& record);

// The line a record takes in its log, dated now and ended by CR LF. An UNNUKE that gave the credits
// back keeps its line in the nuke's marker until the log holds it (nuke_markers.h), so that the run
// that finishes a killed one logs the very record the killed run would have.
std::string nukeRecordLine(SiteRun& run, const NukeRecord& record);
// Puts such a line at the head of nukes.dat, as appendNukeRecord does; with `unlessLogged` nothing is
// added when the log holds it already (the line a killed NUKE journaled, which it may have logged).
// True when the log holds the line afterwards.
bool appendNukeRecordLine(SiteRun& run, const std::string& line, bool unlessLogged);
// Puts such a line at the head of unnukes.dat, as appendNukeRecord does. With `unlessLogged` nothing
// is added when the log holds the line already: the line of a killed run, which may have been killed
// after it logged it. True when the log holds the line afterwards.
bool appendUnnukeRecordLine(SiteRun& run, const std::string& line, bool unlessLogged);

// The release that the newest nuke record giving the nuked folder name `nukedName` (nukedFolderName or
// nukedFolderNameApart) names: the whole name of a release whose nuked name had to be cut. A release
// that begins alike and is, in `parent` (ending in "/"), back under its name or nuked apart has not
// the cut name. Nothing when the log holds none.
std::optional<std::string> nukedReleaseName(const std::string& nukedName, const std::string& parent);

// The rows of the box for the newest `limit` records (below 1 or above 100: 10); empty when the log
// holds none. Throws a StepFailure for a record of fewer than seven fields or whose date is no date.
std::string formatNukeList(SiteRun& run, int limit);
std::string formatUnnukeList(SiteRun& run, int limit);

}  // namespace tolmar
