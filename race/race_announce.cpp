#include "race/race_announce.h"

namespace race {

void writeNewRacerLine(const brenvik::RunContext&, const RaceState&) {}
void writeRaceEndLines(const brenvik::RunContext&, const RaceState&) {}

}  // namespace race
