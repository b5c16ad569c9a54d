#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// The per-file check of ISO and MP3 uploads against the release's SFV.
void isoCheck(RunContext& context);

}  // namespace brenvik
