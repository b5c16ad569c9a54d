#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

namespace race {

// The .message writers for the moments the race engine does not rewrite it: an upload before the
// SFV, the SFV's arrival, and an NFO upload (new message, or the excerpt put into an existing one).
void uncheckedMessage(brenvik::RunContext& context, RaceState& state);
void sfvMessage(brenvik::RunContext& context, RaceState& state);
void nfoMessage(brenvik::RunContext& context, RaceState& state);
void addNFOInfo(brenvik::RunContext& context, RaceState& state);

}  // namespace race
