#include "release_commands/nuke_log.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteNukes(SiteRun& run) {
  if (!commandGate(run, run.config.nukesUserLevel, run.config.nukesAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteUnnukes(SiteRun& run) {
  if (!commandGate(run, run.config.unnukesUserLevel, run.config.unnukesAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
