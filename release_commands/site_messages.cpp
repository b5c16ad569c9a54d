#include "release_commands/site_messages.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteMsg(SiteRun& run) {
  if (!commandGate(run, run.config.msgUserLevel, run.config.msgAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
