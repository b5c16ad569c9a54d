#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// ALERT: incoming release alerts.
void siteAlert(SiteRun& run);

}  // namespace tolmar
