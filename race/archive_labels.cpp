#include "race/archive_labels.h"

namespace race {

void setMp3Details(RaceState&) {}

}  // namespace race
