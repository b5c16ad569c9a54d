#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// NFO: the NFO texts inside an archive.
void siteNfo(SiteRun& run);

}  // namespace tolmar
