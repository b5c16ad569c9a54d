#include "release_commands/alert_commands.h"

#include "site_frame/command_gate.h"

namespace tolmar {

namespace {

constexpr std::string_view kAlertDisabledReply = " This command has been disable. (not yet implemented)";

}  // namespace

void siteAlert(SiteRun& run) {
  if (!commandGate(run, run.config.alertUserLevel, run.config.alertAllowed, false, kAlertDisabledReply)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
