#include "release_commands/nuke.h"

#include "site_frame/command_gate.h"
#include "site_frame/site_helpers.h"

namespace tolmar {

bool nukeListsAdmit(const SiteRun& run) {
  return isInList(run.context.userName, run.config.nukeExtendUserList, ",") ||
         isInList(run.context.groupName, run.config.nukeExtendGroupList, ",");
}

void siteNuke(SiteRun& run) {
  if (!commandGate(run, run.config.nukeUserLevel, run.config.nukeAllowed, nukeListsAdmit(run))) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
