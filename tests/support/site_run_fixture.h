#pragma once

#include "platform/database.h"
#include "platform/message_sink.h"
#include "site_frame/site_run.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tolmar_site.h"

#include <chrono>
#include <string>

namespace testsite {

// The run context of the command text as the server's line would give it for the caller, its reply
// files going to `outputDir`. `currentDir` stands in for the caller's when that is empty.
tolmar::RunContext callerContext(const std::string& commandText, const SiteCaller& caller,
                                 const std::string& currentDir, const std::string& outputDir);

// A Tolmar handler run without the program, for unit tests: a temporary folder made current, holding
// Tolmar.mdb and dupeDB.mdb made from the schema, the server's raiden/Output/ and sitebot/; the
// settings of tolmarSettings (every command on at level 2), which a test may change in `config`; the
// clock fixed at a moment of the test's choosing.
class SiteRunFixture {
 public:
  SiteRunFixture();

  // A run of the command text by the caller, with the clock at `now` (stored moment text).
  tolmar::SiteRun run(const std::string& commandText, const SiteCaller& caller = {},
                      const std::string& now = "2026-12-14 10:00:00");
  // Runs the command's handler (any command word of the table) and returns its reply file's text.
  std::string siteCommand(const std::string& commandText, const SiteCaller& caller = {},
                          const std::string& now = "2026-12-14 10:00:00");
  // A reply file of event `eventId`; empty when missing.
  std::string reply(const std::string& replyName, const std::string& eventId = "4711") const;
  // An open connection to a database of the folder, for setting rows up and checking them.
  platform::Database database(const std::string& name = "Tolmar.mdb") const;

  TemporaryFolder folder;
  WorkingFolder here{folder.root()};  // the handlers open databases and msg.dat by bare name
  platform::CollectingMessageSink messages;
  tolmar::SiteConfig config;
  // The runs' wait for another program's lock on a database.
  std::chrono::milliseconds databaseBusyWait = platform::kDatabaseBusyTimeout;
};

}  // namespace testsite
