#pragma once

#include "race/race_state.h"

#include <string>

namespace race {

// Sets the MP3 details (genre, year, bit-rate texts) from state.mp3Info; empty texts without it.
void setMp3Details(RaceState& state);

}  // namespace race
