#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// The arrival of a release's SFV in an ISO or MP3 section. An empty SFV is announced and deleted.
// Otherwise the files that waited as "-not_tested" are checked now (back to their name, or "-bad" or
// deleted with their credits, dupe row and record line taken back), absent entries get an empty
// "-missing" placeholder, the entries are counted into sfvCount, and the run answers, adds the site
// NFO, writes an MP3 release's playlist and hands the count to the release tagger.
void processSFV(RunContext& context);

}  // namespace brenvik
