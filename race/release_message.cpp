#include "race/release_message.h"

namespace race {

void messageHeadStep(brenvik::RunContext&, RaceState&) {}
void reportStep(brenvik::RunContext&, RaceState&) {}

}  // namespace race
