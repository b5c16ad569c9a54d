#include "release_commands/invite.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteInvite(SiteRun& run) {
  if (!commandGate(run, run.config.inviteUserLevel, run.config.inviteAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
