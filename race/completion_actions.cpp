#include "race/completion_actions.h"

namespace race {

void writePreInfoFile(const brenvik::RunContext&, const RaceState&, const std::string&) {}
void mp3GroupAccess(const brenvik::RunContext&, const RaceState&) {}
void startVantrel(const brenvik::RunContext&, const RaceState&, const std::string&) {}
void startFelbrin(const brenvik::RunContext&, const RaceState&) {}

}  // namespace race
