#include "tests/support/handler_run.h"

#include "platform/text_helpers.h"
#include "site_frame/arguments.h"

namespace testsite {

HandlerRun::HandlerRun() {
  for (const char* folder : {"Output", "here", "bin"}) makeFolder(folder);
  services.messages = &messages;
  services.programFolder = path("bin/");
  services.replyRetryPause = std::chrono::milliseconds(1);
}

tolmar::SiteRun HandlerRun::run(const std::string& commandText, const tolmar::SiteConfig& config) {
  tolmar::RunContext context;
  context.userName = "alice";
  context.groupName = "Racers";
  context.userLevel = "0";
  context.eventId = "4711";
  context.currentDir = path("here");
  context.commandText = commandText;
  context.commandWords = tolmar::commandWords(commandText);
  context.commandWord = platform::upperCase(context.commandWords.empty() ? std::string() : context.commandWords[0]);
  context.outputDir = path("Output/");
  return tolmar::SiteRun(context, config, services);
}

}  // namespace testsite
