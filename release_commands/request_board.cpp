#include "release_commands/request_board.h"

#include "site_frame/command_gate.h"

namespace tolmar {

void siteRequest(SiteRun& run) {
  if (!commandGate(run, run.config.requestUserLevel, run.config.requestAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteReqFilled(SiteRun& run) {
  if (!commandGate(run, run.config.reqfilledUserLevel, run.config.reqfilledAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteReqLog(SiteRun& run) {
  if (!commandGate(run, run.config.reqlogUserLevel, run.config.reqlogAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
