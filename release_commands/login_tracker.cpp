#include "release_commands/login_tracker.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteLaston(SiteRun& run) {
  // The enable test comes first, for the login and logout events too; the level test guards only
  // the listing, after the event work.
  if (!enableGate(run, run.config.lastonAllowed)) return;
  if (!levelGate(run, run.config.lastonUserLevel)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
