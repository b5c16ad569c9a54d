#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>

namespace race {

// The Missing/Unchecked Files section of the release box, each line ended by CR LF, always ending
// with the framed blank line.
// Kind "sfv": the SFV entries not uploaded yet (an entry counts as uploaded when a record line's
// file name equals it, letter case aside, as the upload checker counts it), and the NFO when
// state.nfoFound is clear. Any other kind ("nosfv"): the missing SFV (and NFO) and every file of the
// upload record, all unchecked.
std::string writeMissingFile(brenvik::RunContext& context, const RaceState& state, const std::string& kind);

}  // namespace race
