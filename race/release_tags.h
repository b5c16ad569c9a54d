#pragma once

#include "race/completion_actions.h"
#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace race {

// The release taggers: run the release's race and show its state as a tag folder inside the
// release and, while incomplete, an incomplete marker beside it; at 100 % the complete tag and the
// completion actions.
void processDIZ(brenvik::RunContext& context, RaceState& state);
void updateSfvTags(brenvik::RunContext& context, RaceState& state, std::int16_t totalFiles);

// The removers: every tag folder of the release and, once the race is complete, its incomplete
// marker. While the race stays incomplete the marker is kept (state.keptMarker) and the tagger gives
// it what a marker made anew would have: the check's time and a row naming this upload's user and
// group with mode 544. Nothing is removed and made again, and the section's control record, whose
// rows are as many as the section's releases, changes only where the marker's row does. A link by the
// marker's name is no marker: it goes at once. delIncompleteTag reads the race's completion from
// `state`; the checks call delIncompleteiSOTag before the race with raceComplete false.
void delIncompleteTag(brenvik::RunContext& context, RaceState& state);
void delIncompleteiSOTag(brenvik::RunContext& context, RaceState& state, bool raceComplete);

// --- The parts the taggers and removers are made of ---

// Deleting a tag or marker that another run holds is tried this often, with this pause between
// tries: 21 tries 200 ms apart outlast a concurrent run's short hold without stalling a run for long.
inline constexpr int kRemovalAttempts = 21;
inline constexpr std::chrono::milliseconds kRemovalRetryPause{200};

// The size text of tags: one decimal and "KB" up to 999999 bytes, two decimals and "MB" above,
// "." as decimal mark and no digit grouping ("976.6KB", "0.95MB", "1500.00MB").
std::string tagSizeText(std::uint64_t bytes);
// The tag bar: one "#" per full 10 % and two "." per missing 10 %; above 100 % ten "#" and no dot.
std::string tagBar(long double percent);

// Every tag name ends in this, and the removers know tag folders by it alone.
std::string tagEnding(const std::string& siteName);
std::string completeTagName(const std::string& siteName, const std::string& sizeText, int files,
                            const std::string& label);
// True for a name of completeTagName's form, whatever its size, count and label.
bool isCompleteTagName(const std::string& name, const std::string& siteName);
std::string progressTagName(const std::string& siteName, const std::string& bar, const std::string& sizeText,
                            int files, const std::string& releaseTotal, long long percentShown,
                            const std::string& label);
std::string dizMissingTagName(const std::string& siteName);
std::string badDizTagName(const std::string& siteName);

// The incomplete marker beside the release: root & incompleteTagPrefix & flat release name &
// incompleteTagSufix; the root is the day or section folder of dirPath (RIP, MP3) or the configured
// ISO section folder.
std::string incompleteMarkerPath(const brenvik::RunContext& context, ReleaseKind kind);
// A completing check removes the incomplete marker and, in its one change of the section's record at
// its end, the marker's row: one killed before that change leaves the row naming nothing among the
// section's thousands. Where no marker stands, this looks up that one row (never the record whole)
// and, where it stands, takes it out with the run's changes: a check that finds the release complete,
// and a race that completes it without a marker, call it.
void forgetRowOfGoneMarker(const brenvik::RunContext& context, ReleaseKind kind);

// What a tagger hands over once its race has run (or was not run): the race result "percent|files|
// bytes", the release total t, the label, and whether the first failing step ends the tagging (RIP)
// or is skipped (ISO, MP3).
struct RaceOutcome {
  ReleaseKind kind = ReleaseKind::Rip;
  std::string raceResult;
  std::string releaseTotal;
  std::string label;
  bool stopAtFirstFailure = false;
};

// Decides from the race state and the outcome which tags the release gets and makes them: the
// completion steps at 100 %, the bad DIZ tag for a RIP total of 0, the progress steps otherwise.
// Complete is decided by counting (race::raceComplete), never from the rounded percentage.
void applyRaceResult(brenvik::RunContext& context, RaceState& state, const RaceOutcome& outcome);

// The removal steps with their error IDs; `pause` is the wait between tries.
void removeTagFolders(brenvik::RunContext& context, const std::string& errorId,
                      std::chrono::milliseconds pause = kRemovalRetryPause);
void removeIncompleteMarker(const brenvik::RunContext& context, ReleaseKind kind, const std::string& errorId,
                            std::chrono::milliseconds pause = kRemovalRetryPause);

// The retry rule: while `exists` holds, at most kRemovalAttempts calls of `remove` (which fills in
// its failure); each failed one is recorded under errorId and followed by the pause. True when the
// target is gone.
bool removeWithRetry(const brenvik::RunContext& context, const std::string& errorId,
                     const std::function<bool()>& exists, const std::function<bool(std::string&)>& remove,
                     std::chrono::milliseconds pause = kRemovalRetryPause);

}  // namespace race
