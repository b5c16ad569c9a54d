#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <cstdint>

namespace race {

// The release taggers: run the release's race and show its state as a tag folder inside the
// release and, while incomplete, an incomplete marker beside it; at 100 % the complete tag and the
// completion actions.
void processDIZ(brenvik::RunContext& context, RaceState& state);
void updateSfvTags(brenvik::RunContext& context, RaceState& state, std::int16_t totalFiles);

// The removers: every tag folder of the release and its incomplete marker.
void delIncompleteTag(brenvik::RunContext& context, RaceState& state);
void delIncompleteiSOTag(brenvik::RunContext& context);

}  // namespace race
