#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>

namespace race {

// The folder that holds the release's NFO and .message: the folder above dirPath when dirPath's last
// folder name occurs in multidir (a part folder such as CD1 of a multi-part release), else dirPath.
std::string nfoSearchFolder(const brenvik::RunContext& context);

// Finds the release's NFO whose text matches thePattern; leaves its text in state.nfoText.
bool scanNFO(brenvik::RunContext& context, RaceState& state);
// The framed NFO excerpt of state.nfoText, also written to the excerpt cache; empty when none.
std::string parseNFO(brenvik::RunContext& context, RaceState& state);

// The excerpt to show: the cache's text when the cache exists, else parseNFO. A cache that cannot be
// read gives the empty text and, when errorId is not empty, an error-log record under it.
std::string nfoExcerptText(brenvik::RunContext& context, RaceState& state, const std::string& errorId);

}  // namespace race
