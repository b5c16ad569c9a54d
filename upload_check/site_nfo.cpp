#include "upload_check/site_nfo.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "upload_check/text_helpers.h"

namespace brenvik {

std::string uploadStamp(const RunContext& context) {
  auto now = platform::format::localNow();
  return "\r\n\r\n    uPLoADED: " + platform::format::shortDate(now) + " at " + platform::format::longTime(now) + " by " +
         stripNewlines(context.userName) + "\r\n";
}

bool writeSiteNfo(const RunContext& context, const std::string& target) {
  const auto& config = context.config;
  bool copied = platform::fs::copyFile(config.scriptPath + config.SiteNFO + "_", target);
  bool stamped = platform::fs::appendText(target, uploadStamp(context), false);
  return copied && stamped;
}

}  // namespace brenvik
