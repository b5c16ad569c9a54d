/*
 * Builds Tolmar handler runs in the fixture's temporary folder without starting the program. The
 * constructor makes the server's output and sitebot folders, writes and loads Tolmar.ini from
 * tolmarSettings, and creates the two empty databases. run turns a command line and caller into a
 * SiteRun whose clock stays at one fixed moment. siteCommand builds on run: it dispatches the
 * command word through the command table and reads back the reply file that reply names
 * "<replyName>.<eventId>".
 */
#include "tests/support/site_run_fixture.h"

#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "release_commands/command_table.h"
#include "site_frame/arguments.h"
#include "site_frame/configuration.h"

#include <filesystem>
#include <stdexcept>

namespace testsite {

tolmar::RunContext callerContext(const std::string& commandText, const SiteCaller& caller,
                                 const std::string& currentDir, const std::string& outputDir) {
  tolmar::RunContext context;
  context.userName = caller.user;
  context.groupName = caller.group;
  context.userLevel = caller.level;
  context.tagline = caller.tagline;
  context.eventId = caller.eventId;
  // The caller's own current folder wins; the fixture's ftp folder is used only when it is empty.
  context.currentDir = caller.currentDir.empty() ? currentDir : caller.currentDir;
  context.commandText = platform::trimBlanks(commandText);
  context.commandWords = tolmar::commandWords(context.commandText);
  // at(0) throws std::out_of_range when the trimmed text has no words, so blank command text never
  // reaches a handler.
  context.commandWord = platform::upperCase(context.commandWords.at(0));
  context.outputDir = outputDir;
  return context;
}

SiteRunFixture::SiteRunFixture() {
  folder.makeFolder("raiden/Output");
  folder.makeFolder("sitebot");
  folder.write("bin/Tolmar.ini", iniText(tolmarSettings(folder.root())));
  config = tolmar::loadSiteConfiguration(folder.path("bin/Tolmar.ini"), &messages);
  for (const char* name : {"Tolmar.mdb", "dupeDB.mdb"}) {
    if (!platform::createDatabase(folder.path(name))) throw std::runtime_error(std::string("cannot make ") + name);
  }
  // Drops what loading the configuration reported, so a test sees only its run's messages.
  messages.messages.clear();
}

tolmar::SiteRun SiteRunFixture::run(const std::string& commandText, const SiteCaller& caller, const std::string& now) {
  tolmar::RunContext context = callerContext(commandText, caller, folder.path("ftp"), config.raidenPath + "Output/");
  auto moment = platform::format::parseDateTime(now);
  if (!moment) throw std::runtime_error("no moment: " + now);
  tolmar::Services services;
  services.messages = &messages;
  // The moment is captured by value: every call of now() during the run returns it unchanged.
  services.now = [when = *moment] { return when; };
  services.replyRetryPause = std::chrono::milliseconds(1);
  services.databaseBusyWait = databaseBusyWait;
  return tolmar::SiteRun(std::move(context), config, std::move(services));
}

std::string SiteRunFixture::siteCommand(const std::string& commandText, const SiteCaller& caller,
                                        const std::string& now) {
  tolmar::SiteRun siteRun = run(commandText, caller, now);
  // Removes any earlier reply of this name and event, so a handler that writes none yields empty
  // text rather than a stale reply.
  std::filesystem::remove(folder.path("raiden/Output/" + siteRun.replyName() + "." + caller.eventId));
  // Only the first entry whose word matches runs; an unknown word runs no handler.
  for (const auto& entry : tolmar::commandTable()) {
    if (siteRun.context.commandWord == entry.word) {
      entry.handler(siteRun);
      break;
    }
  }
  return reply(siteRun.replyName(), caller.eventId);
}

std::string SiteRunFixture::reply(const std::string& replyName, const std::string& eventId) const {
  return folder.read("raiden/Output/" + replyName + "." + eventId);
}

platform::Database SiteRunFixture::database(const std::string& name) const {
  return openDatabase(folder.path(name));
}

}  // namespace testsite
