#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// IMDB: a film's title page from the IMDb web service.
void siteImdb(SiteRun& run);

}  // namespace tolmar
