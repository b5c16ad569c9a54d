#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// RECHECK: a file through the upload checker again.
void siteRecheck(SiteRun& run);

}  // namespace tolmar
