#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// The arrival of a release's SFV in an ISO or MP3 section. An empty SFV is announced and deleted.
// Otherwise the files that waited as "-not_tested" are checked now (back to their name, or "-bad" or
// deleted with their credits, dupe row and record line taken back), absent entries get an empty
// "-missing" placeholder, the entries are counted into sfvCount, and the run answers, adds the site
// NFO, writes an MP3 release's playlist and hands the count to the release tagger.
void processSFV(RunContext& context);

// The SFV of a release whose files completed its race before this run checked it (their checks read
// the SFV while this run waited for the release): nothing is left to test or count, but the release
// still gets the site NFO and the MP3 playlist an SFV brings, each only when it has none yet.
void sfvOfCompleteRelease(RunContext& context);

}  // namespace brenvik
