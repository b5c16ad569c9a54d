#include "release_commands/dupe_commands.h"

#include "platform/formatting.h"
#include "site_frame/command_gate.h"

#include <cstdint>

namespace tolmar {

void siteDupe(SiteRun& run) {
  if (!commandGate(run, run.config.dupeUserLevel, run.config.dupeAllowed)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

void siteUndupe(SiteRun& run) {
  // A caller at or below the public undupe level may undupe too.
  auto publicLevel = platform::format::parseNumber(run.config.publicUndupeUserLevel);
  bool publicUndupe = publicLevel && *publicLevel >= -32768 && *publicLevel <= 32767 &&
                      levelAdmits(run, static_cast<std::int16_t>(*publicLevel));
  if (!commandGate(run, run.config.undupeUserLevel, run.config.undupeAllowed, publicUndupe)) return;
  // Not built yet: the command answers nothing beyond its gate.
}

}  // namespace tolmar
