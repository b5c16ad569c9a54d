#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// The request board: REQUEST, REQFILLED and REQLOG.
void siteRequest(SiteRun& run);
void siteReqFilled(SiteRun& run);
void siteReqLog(SiteRun& run);

}  // namespace tolmar
