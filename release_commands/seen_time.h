#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// SEEN and TIME.
void siteSeen(SiteRun& run);
void siteTime(SiteRun& run);

}  // namespace tolmar
