#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// DUPE and UNDUPE over the dupe tables.
void siteDupe(SiteRun& run);
void siteUndupe(SiteRun& run);

}  // namespace tolmar
