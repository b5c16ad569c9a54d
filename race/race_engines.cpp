#include "race/race_engines.h"

namespace race {

std::string zipRace(brenvik::RunContext&, RaceState&, const std::string&, std::int16_t) { return "||"; }
std::string sfvRace(brenvik::RunContext&, RaceState&, const std::string&, std::int16_t) { return "||"; }

}  // namespace race
