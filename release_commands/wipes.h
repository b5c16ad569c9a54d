#pragma once

#include "site_frame/site_run.h"

#include <string>

namespace tolmar {

// WIPE <directory>: deletes one folder below a section folder for good. WIPENUKES: deletes every
// nuked folder ("[NUKED]-..." in any case) directly inside the caller's folder, with their byte total.
void siteWipe(SiteRun& run);
void siteWipeNukes(SiteRun& run);

// True when the folder (an absolute path) lies below a section folder of the path table, and is
// neither a section folder, a folder above one, nor a protected subfolder (protectedSubDirs, names
// joined by ",", not trimmed) directly inside one. Any section's refusal wins over another's admission.
bool isWipeAllowed(const SiteConfig& config, const std::string& folder);

}  // namespace tolmar
