#pragma once

#include "site_frame/site_run.h"

#include <chrono>
#include <string>
#include <vector>

namespace tolmar {

// RECHECK: a file through the upload checker again.
void siteRecheck(SiteRun& run);

// Brenvik checks one file and updates its race within this; a run that takes longer is stopped.
inline constexpr std::chrono::milliseconds kRecheckWaitLimit{300000};

// The upload record that marks the running race of the release in `currentDir` (below a section
// folder of the [PATHS] table, the first one found in table order, ignoring case; a day folder of at
// most 7 characters dropped): its flat name with ".crc" ("Some.Release-GRP-CD1.crc"; named as the
// checker names it, records::checkerFileName, when that is too long for a file name). Only ".crc"
// for a folder outside every section.
std::string recheckRecordName(const std::string& currentDir, const std::vector<PathEntry>& paths);

// Where the upload record of the release in the caller's folder is: in the upload checker's check
// folder, named as the checker names it, read from the Brenvik.ini beside this program; without that
// file, `recheckRecordName` in BrenvikPath's "check/". Empty when the checker keeps no record there.
std::string recheckRecordPath(const SiteRun& run);

// The owner's ratio for Brenvik: field 7 of the owner's user line ("0" passed as "Unlimited"), "1:3"
// when there is none.
std::string recheckRatio(const std::string& userFile, const std::string& owner);

// Brenvik's argument line for a recheck of `fullPath`: the nine fields of the server's upload event,
// speed "0" and the event id marked by "+sc", every field quoted.
std::string recheckArgumentLine(const std::string& fullPath, const std::string& fileName, const std::string& extension,
                                const std::string& owner, const std::string& group, const std::string& eventId,
                                const std::string& ratio);

}  // namespace tolmar
