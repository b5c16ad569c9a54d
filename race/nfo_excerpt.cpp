#include "race/nfo_excerpt.h"

namespace race {

bool scanNFO(brenvik::RunContext&, RaceState&) { return false; }
std::string parseNFO(brenvik::RunContext&, RaceState&) { return {}; }

}  // namespace race
