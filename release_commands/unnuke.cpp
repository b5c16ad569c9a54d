#include "release_commands/unnuke.h"

#include "site_frame/command_gate.h"
#include "site_frame/site_helpers.h"

namespace tolmar {

void siteUnnuke(SiteRun& run) {
  // The NUKE section's extend lists admit their users and groups to NUKE and UNNUKE whatever their level.
  bool extended = isInList(run.context.userName, run.config.nukeExtendUserList, ",") ||
                  isInList(run.context.groupName, run.config.nukeExtendGroupList, ",");
  if (!commandGate(run, run.config.unnukeUserLevel, run.config.unnukeAllowed, extended)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
