#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// Finds the upload's section (RIP, then ISO, then MP3 entries) and refuses it, replaces a forced
// upload's target, or hands it to its check. Every path ends or finishes the run.
void sectionDispatch(RunContext& context);

}  // namespace brenvik
