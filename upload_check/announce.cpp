#include "upload_check/announce.h"

#include "platform/locked_file.h"
#include "upload_check/text_helpers.h"

namespace brenvik {

void announce(const RunContext& context, const std::string& line) {
  platform::appendLocked(context.config.announceFile, stripNewlines(line) + "\r\n");
}

std::string badFileLine(const RunContext& context, const std::string& section) {
  const std::string bold(1, kBold);
  return context.config.FullName + " -" + bold + section + bold + "- Bad file detected: " + bold + " " +
         context.uploadName + bold + " in " + context.announcePath + " Uploaded by " + bold + context.userName + bold +
         "/" + context.groupName;
}

}  // namespace brenvik
