#include "release_commands/unnuke.h"

#include "release_commands/nuke.h"
#include "site_frame/command_gate.h"

namespace tolmar {

void siteUnnuke(SiteRun& run) {
  if (!commandGate(run, run.config.unnukeUserLevel, run.config.unnukeAllowed, nukeListsAdmit(run))) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
