#pragma once

#include "site_frame/site_run.h"

#include <string>
#include <vector>

namespace tolmar {

// NUKE and UNNUKE journal their move of a release (JournaledMove, release_hold.h; the protocol is told
// in records/release_journal.h). A NUKE's journal also keeps what it needs to finish its own steps:
// its facts (nukeJournalFacts). Before a NUKE, UNNUKE, WIPE or WIPENUKES looks at a release, what a
// killed run left journaled under its path is settled, holding the folder where it is now: the
// checker's files and the section's row follow the folder, and a killed NUKE is finished where it had
// charged (the folder's mode and the log line it had not written yet) or undone where it had not (its
// marker goes and the folder takes its name back, as though the NUKE had never run).
void settleKilledChange(SiteRun& run, const std::string& folder);

// A NUKE's facts for its journal: the release folder's owner and group, and the log line it writes
// (nukeRecordLine).
std::vector<std::string> nukeJournalFacts(const std::string& owner, const std::string& group,
                                          const std::string& logLine);

}  // namespace tolmar
