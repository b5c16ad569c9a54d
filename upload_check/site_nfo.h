#pragma once

#include "upload_check/run_context.h"

#include <string>

namespace brenvik {

// The line block appended to a site NFO copy: two empty lines, then who uploaded and when.
std::string uploadStamp(const RunContext& context);

// Copies the site NFO template (scriptPath & SiteNFO & "_") over `target` and appends the upload
// stamp to it; a target that is still missing is not made. False when the copy or the stamp failed
// (the stamp still goes into whatever the target held when only the copy failed).
bool writeSiteNfo(const RunContext& context, const std::string& target);

}  // namespace brenvik
