#include "release_commands/recheck_launcher.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteRecheck(SiteRun& run) {
  if (!commandGate(run, run.config.recheckUserLevel, run.config.recheckAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
