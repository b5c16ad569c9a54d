#include "release_commands/nfo_viewer.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteNfo(SiteRun& run) {
  if (!commandGate(run, run.config.nfoUserLevel, run.config.nfoAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
