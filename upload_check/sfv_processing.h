#pragma once

#include "upload_check/run_context.h"

#include <string>

namespace brenvik {

// The arrival of a release's SFV in an ISO or MP3 section. An empty SFV is announced and deleted.
// Otherwise the files that waited as "-not_tested" are checked now (back to their name, or "-bad" or
// deleted with their credits, dupe row and record line taken back), absent entries get an empty
// "-missing" placeholder, the entries are counted into sfvCount, and the run answers, adds the site
// NFO, writes an MP3 release's playlist and hands the count to the release tagger.
void processSFV(RunContext& context);

// True when the file waiting as `name` & "-not_tested" in the release is one a check of ours made
// wait: its upload's own line (its name, its uploader in the server's record and its size, as its
// check wrote it) is in the upload record or kept in the release's mark. A folder, or a file a user
// put there under that name or renamed to it, is none, whatever its name says.
bool isOwnWaitingFile(const RunContext& context, const std::string& name);

// Files that waited for the SFV are tested before any race counts them, whichever check of the
// release finds the SFV first: the SFV's own check (processSFV), or the check of another upload when
// that one comes first or the SFV's check was killed before it had tested them. Each runs holding the
// release, so no two test one file. A waiting file the SFV does not list goes back to its name with
// its record line taken out, in no race, as an upload the SFV does not list is when it comes after it.

// The check of another upload that found the release's SFV `sfvPath` (holding the release): each file
// waiting as "-not_tested" that the SFV names is tested as processSFV tests it (back to its name, or
// "-bad" or deleted with its credits, dupe row and record lines taken back), and the reply gets the
// SFV check's test lines. Where the release listed under the hold shows no waiting file, nothing is
// done: no file is looked at.
void testFilesWaitingForSfv(RunContext& context, const std::string& sfvPath);

// The SFV's own check of a release whose .message already shows it complete: files that still wait
// for this SFV (a race completed before they were tested) are tested all the same, and the reply
// says so as processSFV's does. Nothing where no file waits.
void testWaitingFilesOfCompleteRelease(RunContext& context);

// The SFV of a release whose files completed its race before this run checked it (their checks read
// the SFV while this run waited for the release): nothing is left to count (what still waited was
// tested just before: testWaitingFilesOfCompleteRelease), but the release
// still gets the site NFO and the MP3 playlist an SFV brings, each only when it has none yet.
void sfvOfCompleteRelease(RunContext& context);

// The SFV's own check journals the steps that no other check makes (beginCheckJournal): placeholders,
// the site NFO and the playlist, and the telling of its race. A check of the release that found such a journal, holding the release,
// gives it its `fact` here: the steps are made as the killed check would have made them, by its SFV and
// for its uploader. False for a fact of another kind. The caller ends the journal.
bool finishKilledSfvCheck(RunContext& context, const std::string& fact);
// The first word of that fact: "sfvcheck TAB <SFV name> TAB <user> TAB <group>".
inline constexpr const char* kSfvCheckFact = "sfvcheck";

}  // namespace brenvik
