#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// The MSG command and the pre-change-directory notice of unread messages.
void siteMsg(SiteRun& run);

}  // namespace tolmar
