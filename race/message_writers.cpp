#include "race/message_writers.h"

namespace race {

void uncheckedMessage(brenvik::RunContext&, RaceState&) {}
void sfvMessage(brenvik::RunContext&, RaceState&) {}
void nfoMessage(brenvik::RunContext&, RaceState&) {}
void addNFOInfo(brenvik::RunContext&, RaceState&) {}

}  // namespace race
