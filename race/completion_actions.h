#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>

namespace race {

// The actions of a completed release. Each throws when it fails; the tagger decides whether the
// next one still runs.

// Adds the release's size to its pre info file in scriptPath "pre/" (pre sections only).
void writePreInfoFile(const brenvik::RunContext& context, const RaceState& state, const std::string& sizeText);
// Gives an MP3 release folder the genre as its group (RaidenFTPD mode; never an empty group).
void mp3GroupAccess(const brenvik::RunContext& context, const RaceState& state);
// Starts the companion programs without waiting, when their switches ask for them.
void startVantrel(const brenvik::RunContext& context, const RaceState& state, const std::string& releaseTotal);
void startFelbrin(const brenvik::RunContext& context, const RaceState& state);

}  // namespace race
