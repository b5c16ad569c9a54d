#pragma once

#include "platform/formatting.h"
#include "site_frame/site_run.h"

namespace tolmar {

// SEEN <user>: when the user was last seen, from table laston. TIME: the present time, the caller's
// log-on time and time online, and the time left until the weekly statistics reset.
void siteSeen(SiteRun& run);
void siteTime(SiteRun& run);

// Seconds from `now` to the next weekly statistics reset: the next Sunday after today (a week ahead
// on a Sunday), at 00:00:01.
long long secondsToWeeklyReset(const platform::format::DateTime& now);

}  // namespace tolmar
