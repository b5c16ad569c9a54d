#pragma once

#include "upload_check/run_context.h"

#include <string>

namespace brenvik {

// The number of leading characters of dirPath that belong to the matched section (and its day
// folder): ripStart, isoStart or mp3Start by sectionKind ("" means RIP).
int sectionStart(const RunContext& context);

// The section table entry the dispatch matched (RIP when sectionKind is empty, else iSO or MP3).
const SectionEntry& matchedSection(const RunContext& context);

// Sets releasePath (dirPath less its first startPos characters and its closing "/") and
// flatReleaseName (releasePath with every "/" made "-").
void computeReleaseNames(RunContext& context, int startPos);

// The release's upload record file and NFO excerpt cache in tempCheck, named by the flat release name.
std::string uploadRecordPath(const RunContext& context);
std::string nfoCachePath(const RunContext& context);

// A release deleted while a run works on it stays deleted: before the run makes anything for the
// release (tags, marker, .message), this records the loss under "releaseGone" and ends the run
// (throws RunEnded) when dirPath is no folder any more.
void stopWhenReleaseGone(const RunContext& context);

}  // namespace brenvik
