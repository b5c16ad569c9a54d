#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// WIPE and WIPENUKES.
void siteWipe(SiteRun& run);
void siteWipeNukes(SiteRun& run);

}  // namespace tolmar
