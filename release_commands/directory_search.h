#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// SEARCH: release folders through the search cache.
void siteSearch(SiteRun& run);

}  // namespace tolmar
