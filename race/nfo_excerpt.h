#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>

namespace race {

// Finds the release's NFO whose text matches thePattern; leaves its text in state.nfoText.
bool scanNFO(brenvik::RunContext& context, RaceState& state);
// The framed NFO excerpt of state.nfoText, also written to the excerpt cache; empty when none.
std::string parseNFO(brenvik::RunContext& context, RaceState& state);

}  // namespace race
