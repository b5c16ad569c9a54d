#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// NUKE.
void siteNuke(SiteRun& run);

// The NUKE section's extend lists admit the users and groups they name to NUKE and UNNUKE whatever
// their level: nukeExtendUserList and nukeExtendGroupList, names joined by ",".
bool nukeListsAdmit(const SiteRun& run);

}  // namespace tolmar
