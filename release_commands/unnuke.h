#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// UNNUKE.
void siteUnnuke(SiteRun& run);

}  // namespace tolmar
