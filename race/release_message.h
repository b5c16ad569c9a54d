#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

namespace race {

// The race engines' two .message steps: the head (DIZ text or MUSIC box, NFO excerpt, missing
// files) before the race tables, and the report (reply race box with the check time, the .message
// written whole) after them.
void messageHeadStep(brenvik::RunContext& context, RaceState& state);
void reportStep(brenvik::RunContext& context, RaceState& state);

}  // namespace race
