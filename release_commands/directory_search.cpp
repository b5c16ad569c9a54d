#include "release_commands/directory_search.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteSearch(SiteRun& run) {
  if (!commandGate(run, run.config.searchUserLevel, run.config.searchAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
