#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// NUKES and UNNUKES: the nuke and unnuke logs.
void siteNukes(SiteRun& run);
void siteUnnukes(SiteRun& run);

}  // namespace tolmar
