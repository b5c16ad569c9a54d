#include "race/race_engine.h"

namespace race {

void RaceEngine::skipIfComplete(brenvik::RunContext&) {}

void RaceEngine::processDIZ(brenvik::RunContext&) {}

}  // namespace race
