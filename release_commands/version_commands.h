#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// SCVER: " Quarnel's Tolmar v1.0.315" and CR LF, for every user, whatever the settings.
void siteScVer(SiteRun& run);
// PRE: a reserved word; " Under construction." without a line end, for every user.
void sitePre(SiteRun& run);

}  // namespace tolmar
