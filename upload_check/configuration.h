#pragma once

#include "upload_check/run_context.h"

#include <string>

namespace brenvik {

// Reads Brenvik.ini from the program's folder into context.config, showing a message for a missing
// file, each missing key and each malformed section entry; the run goes on with empty, 0 or off.
void loadConfiguration(RunContext& context);

}  // namespace brenvik
