#include "release_commands/zip_commands.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteZipChk(SiteRun& run) {
  if (!commandGate(run, run.config.zipchkUserLevel, run.config.zipchkAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteZipList(SiteRun& run) {
  if (!commandGate(run, run.config.ziplistUserLevel, run.config.ziplistAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
