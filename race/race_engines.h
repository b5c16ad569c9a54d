#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <cstdint>
#include <string>

namespace race {

// The two race engines: append the upload's record line, count the race from the whole record,
// write the reply race box, the .message and the announce lines, remove the old tags, and return
// the race result "percent|files|bytes". zipRace counts against the file_id.diz disk total
// (state.diskTotal), sfvRace against context.sfvCount.
std::string zipRace(brenvik::RunContext& context, RaceState& state, const std::string& releasePath, std::int16_t startPos);
std::string sfvRace(brenvik::RunContext& context, RaceState& state, const std::string& releasePath, std::int16_t startPos);

}  // namespace race
