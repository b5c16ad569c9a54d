/*
 * Decides whether a caller may run a command: the level test first, then the enable switch. Each
 * writes its own refusal to the reply file and returns false.
 */
#include "site_frame/command_gate.h"

#include "platform/formatting.h"

#include <string>

namespace tolmar {

bool levelAdmits(const SiteRun& run, std::int16_t levelKey) {
  auto level = platform::format::parseNumber(run.context.userLevel);
  // Level 2 passes key 2; level 3 does not.
  return level && *level <= levelKey;
}

bool levelGate(SiteRun& run, std::int16_t levelKey, bool alsoAdmitted) {
  if (alsoAdmitted || levelAdmits(run, levelKey)) return true;
  run.reply(std::string(kNoAccessReply));
  return false;
}

bool enableGate(SiteRun& run, bool enableKey, std::string_view disabledReply) {
  if (enableKey) return true;
  run.reply(std::string(disabledReply));
  return false;
}

bool commandGate(SiteRun& run, std::int16_t levelKey, bool enableKey, bool alsoAdmitted, std::string_view disabledReply) {
  // && stops after a level refusal, so only one reply is written.
  return levelGate(run, levelKey, alsoAdmitted) && enableGate(run, enableKey, disabledReply);
}

}  // namespace tolmar
