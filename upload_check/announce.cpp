/*
 * Writes announce lines for the bot by appending them to the configured announce file. A failed
 * append is reported through tellUnwritten with the errno text. badFileLine builds the bold-marked
 * failure line from the run context.
 */
#include "upload_check/announce.h"

#include "upload_check/error_log.h"
#include "upload_check/text_helpers.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

// A single line goes through announceLines as a one-element group, so it gets the same append and
// the same failure report.
void announce(const RunContext& context, const std::string& line) { announceLines(context, {line}); }

void announceLines(const RunContext& context, const std::vector<std::string>& lines) {
  if (!platform::appendAnnounceLines(context.config.announceFile, lines)) {
    tellUnwritten(context, "the announce file " + context.config.announceFile, std::strerror(errno), "the bot misses a line");
  }
}

std::string badFileLine(const RunContext& context, const std::string& section) {
  const std::string bold(1, kBold);
  return context.config.FullName + " -" + bold + section + bold + "- Bad file detected: " + bold + " " +
         context.uploadName + bold + " in " + context.announcePath + " Uploaded by " + bold + context.userName + bold +
         "/" + context.groupName;
}

}  // namespace brenvik
