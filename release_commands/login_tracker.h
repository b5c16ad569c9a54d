#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// LASTON: the login and logout events and the last-on listing.
void siteLaston(SiteRun& run);

}  // namespace tolmar
