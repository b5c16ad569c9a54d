#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// INVITE: the IRC bot invites a user.
void siteInvite(SiteRun& run);

}  // namespace tolmar
