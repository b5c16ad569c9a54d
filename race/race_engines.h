#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace race {

// The server may start the checker a moment before the uploaded file shows under its final name; the
// engine looks for it this many times, this far apart (about ten seconds), before it gives up on the
// upload and ends the run.
inline constexpr int kUploadChecks = 21;
inline constexpr std::chrono::milliseconds kUploadCheckPause{500};
// A file that is there but whose size cannot be read restarts that wait at most this many times (each
// restart costs one pause while the file stays): a size that stays unreadable ends the run rather than
// recording a wrong size or waiting for ever.
inline constexpr int kSizeReadRestarts = 20;

// The race is complete when every expected file is counted: an expected total above 0 and exactly that
// many files. Counted rather than read back from the rounded percentage, which reads 100.0 at 1999 of
// 2000. The taggers and the announce lines decide with this too.
bool raceComplete(const RaceState& state);

// Removes what a complete race kept in the check folder: its mark of unrecorded lines, its upload
// record, NFO excerpt cache and announce list. The tagger calls it once it has made
// the complete tag: until then the record tells every check of the release that the race is on
// (RaceEngine::showsComplete), so a run stopped between the two leaves a race the next check counts
// complete again, never one it counts anew from nothing.
void removeCompletedRaceFiles(brenvik::RunContext& context);

// The check that finds its race complete makes the complete tag, the .message and their rows, and
// removes the race's files, in several steps: killed amid them, the next check would complete the race
// again as its own upload's (the rows its uploader's), or find it complete with files left. So, holding
// the release, it journals the completion before its first step (brenvik::beginCheckJournal), its
// uploader and group the fact, and the journal goes with the race's files. A check whose record line
// may complete the race journals it before the line, the line's file a fourth field: killed between
// the two, the next check finds the file in the record or not, and so the completion begun or not. The
// next check that finds it (takeCompletionFact) completes the race as that check, or, finding it
// complete, removes what is left of its files; a race that counts short ends the journal.
// Where the race is complete: journaled (or found journaled), and the run's uploader and group become
// the completing check's for the steps of the completion (the caller keeps its own to give them back).
void journalCompletion(brenvik::RunContext& context);
// A journal's fact of a completion, true; false for a fact of another kind. A completion begun is
// taken into the run (RunContext::completedBy); one journaled before a line the record does not hold
// is not.
bool takeCompletionFact(brenvik::RunContext& context, const std::string& fact);
// The first word of that fact: "completed TAB <user> TAB <group>", and " TAB <file>" where it was
// journaled before that file's line.
inline constexpr const char* kCompletionFact = "completed";

// The two race engines: append the upload's record line, count the race from the whole record,
// write the reply race box, the .message and the announce lines, remove the old tags, and return
// the race result "percent|files|bytes" ("66.7|8|2,500"). zipRace counts against the file_id.diz disk
// total (state.diskTotal), sfvRace against context.sfvCount. `checkPause` is the pause between the
// looks for the uploaded file (tests shorten it).
std::string zipRace(brenvik::RunContext& context, RaceState& state, const std::string& releasePath, std::int16_t startPos,
                    std::chrono::milliseconds checkPause = kUploadCheckPause);
std::string sfvRace(brenvik::RunContext& context, RaceState& state, const std::string& releasePath, std::int16_t startPos,
                    std::chrono::milliseconds checkPause = kUploadCheckPause);

}  // namespace race
