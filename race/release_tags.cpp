#include "race/release_tags.h"

namespace race {

void processDIZ(brenvik::RunContext&, RaceState&) {}
void updateSfvTags(brenvik::RunContext&, RaceState&, std::int16_t) {}
void delIncompleteTag(brenvik::RunContext&, RaceState&) {}
void delIncompleteiSOTag(brenvik::RunContext&) {}

}  // namespace race
