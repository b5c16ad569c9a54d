#include "release_commands/imdb_lookup.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteImdb(SiteRun& run) {
  if (!commandGate(run, run.config.imdbUserLevel, run.config.imdbAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
