/*
 * SiteRun holds one run's context, configuration and services, and routes reply writing, error
 * boxes and the clock through the services. step runs a handler's work, turns any std::exception
 * into an error box and reports success as a bool.
 */
#include "site_frame/site_run.h"

#include "site_frame/error_box.h"

#include <exception>
#include <utility>

namespace tolmar {

SiteRun::SiteRun(RunContext runContext, SiteConfig runConfig, Services runServices)
    : context(std::move(runContext)),
      config(std::move(runConfig)),
      services(std::move(runServices)),
      database(services.messages, services.databaseBusyWait) {}

bool SiteRun::appendReply(const std::string& text, const std::string& name) {
  return tolmar::appendReply(ReplyFolder{context.outputDir, context.eventId}, text, name, services.messages,
                             services.replyRetryPause);
}

bool SiteRun::step(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const StepFailure& failure) {
    showError(failure.number(), failure.what());
  } catch (const std::exception& failure) {
    showError(0, failure.what());
  }
  return false;
}

void SiteRun::showError(int errorNumber, const std::string& description) {
  tolmar::showError(services.messages, errorNumber, description);
}

platform::format::DateTime SiteRun::now() const {
  // An empty services.now falls back to the local clock, so tests can fix the time.
  return services.now ? services.now() : platform::format::localNow();
}

}  // namespace tolmar
