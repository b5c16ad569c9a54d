#include "upload_check/site_nfo.h"

#include "platform/file_replacement.h"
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
  // The copy is the template and the stamp, put in place by one rename: the target may lie in a
  // release, where a link by its name must be replaced rather than written through.
  if (auto pristine = platform::fs::readText(config.scriptPath + config.SiteNFO + "_")) {
    return platform::fs::replaceByRename(target, *pristine + uploadStamp(context));
  }
  // No template: the stamp goes onto whatever the target holds, which is never created.
  platform::fs::appendNoFollow(target, uploadStamp(context));
  return false;
}

}  // namespace brenvik
