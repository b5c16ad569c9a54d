#include "release_commands/seen_time.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteSeen(SiteRun& run) {
  if (!commandGate(run, run.config.seenUserLevel, run.config.seenAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteTime(SiteRun& run) {
  if (!commandGate(run, run.config.timeUserLevel, run.config.timeAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
