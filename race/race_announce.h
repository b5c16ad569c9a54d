#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

namespace race {

// NEW RACER: a user's first file in a race somebody else started. Reads state.recordText.
void writeNewRacerLine(const brenvik::RunContext& context, const RaceState& state);
// COMPLETE with the UserTop and GroupTop lists at 100 %, else UPDATE and HALFWAY.
void writeRaceEndLines(const brenvik::RunContext& context, const RaceState& state);

}  // namespace race
