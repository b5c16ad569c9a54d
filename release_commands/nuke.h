#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// NUKE.
void siteNuke(SiteRun& run);

}  // namespace tolmar
