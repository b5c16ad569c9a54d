#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// ZIPCHK and ZIPLIST.
void siteZipChk(SiteRun& run);
void siteZipList(SiteRun& run);

}  // namespace tolmar
