#include "release_commands/wipes.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteWipe(SiteRun& run) {
  if (!commandGate(run, run.config.wipeUserLevel, run.config.wipeAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteWipeNukes(SiteRun& run) {
  if (!commandGate(run, run.config.wipenukesUserLevel, run.config.wipenukesAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
