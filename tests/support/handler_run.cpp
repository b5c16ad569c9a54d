/*
 * Prepares the folders and shared services, then makes one SiteRun per command for a caller in
 * here/, replying into Output/.
 */
#include "tests/support/handler_run.h"

#include "tests/support/site_run_fixture.h"

namespace testsite {

HandlerRun::HandlerRun() {
  for (const char* folder : {"Output", "here", "bin"}) makeFolder(folder);
  services.messages = &messages;
  services.programFolder = path("bin/");
  // One millisecond keeps reply retries from slowing the tests.
  services.replyRetryPause = std::chrono::milliseconds(1);
}

tolmar::SiteRun HandlerRun::run(const std::string& commandText, const tolmar::SiteConfig& config) {
  tolmar::RunContext context = callerContext(commandText, SiteCaller{}, path("here"), path("Output/"));
  return tolmar::SiteRun(context, config, services);
}

}  // namespace testsite
