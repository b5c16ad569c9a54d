#pragma once

// How a Tolmar command handler is written.
//
// Every handler has the one signature `void siteX(SiteRun& run)`. Main reads Tolmar.ini, parses the
// server's argument line into run.context, picks the handler by run.context.commandWord from the
// command table (release_commands/command_table.h) and calls it once. A handler:
//   1. applies its gate first: `if (!commandGate(run, run.config.seenUserLevel, run.config.seenAllowed)) return;`
//      (site_frame/command_gate.h; the refusal is already written);
//   2. reads its arguments from run.context.commandWords (item 0 is the command word as typed);
//   3. writes its answer with run.reply(text) into "site-<WORD>.<eventId>" (or run.appendReply(text,
//      name) for another reply file); the writer adds no line end, so add "\r\n" where a line ends;
//   4. runs each step that may fail inside run.step([&] { ... }): a failure (any std::exception)
//      shows the error box and the handler goes on with its next step;
//   5. works on a database as one step with withDatabase(run, "Tolmar" / "dupeDB", ...)
//      (site_frame/database_statements.h), which opens run.database, runs the work and closes it.
// Outside services (the server control, the clock, ...) come from run.services; tests give fakes.
// A handler simply returns when it is done: whatever it holds (the database link included) is let go
// when the run ends, and nothing keeps the process alive.

#include "platform/formatting.h"
#include "platform/q_timer.h"
#include "site_frame/configuration.h"
#include "site_frame/database_link.h"
#include "site_frame/reply_writer.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class ArchiveTester;
class MessageSink;
}  // namespace platform
namespace records {
class ServerControl;
}  // namespace records

namespace tolmar {

// The run context: the server's argument line as the handlers read it.
struct RunContext {
  std::string userName;     // field 0
  std::string groupName;    // field 1
  std::string userLevel;    // field 2, kept as text: 0 root, 1 super, 2 normal, 3 guest
  std::string tagline;      // field 3, "%20" read as a blank
  std::string eventId;      // field 4: a plain token, the extension of the reply files
  std::string currentDir;   // field 5: the caller's folder, "\" read as "/", no trailing "/"
  std::string commandText;  // field 6, blanks at both ends removed
  std::vector<std::string> commandWords;  // commandText split at every blank (empty words kept)
  std::string commandWord;                // commandWords[0] upper-cased: selects the handler
  std::string outputDir;                  // raidenPath & "Output/"
};

// The outside world of a run. The program wires in the real ones; tests pass fakes. Add a member
// here when a handler needs a new outside service (and wire it in apps/tolmar.cpp).
struct Services {
  platform::MessageSink* messages = nullptr;        // message boxes: one line on stderr
  records::ServerControl* serverControl = nullptr;  // the server's per-folder record
  platform::ArchiveTester* archiveTester = nullptr;  // ZIPCHK, ZIPLIST and NFO: none makes every archive bad
  std::string programFolder;                         // the folder of Tolmar and Tolmar.ini, ending in "/"
  std::string programPath;                           // the program file, for the usage text
  platform::qTimer::TickSource tick;                 // empty: the system tick
  std::function<platform::format::DateTime()> now;  // empty: the local clock
  std::chrono::milliseconds replyRetryPause = kReplyRetryPause;
  // How long a database statement waits for another program's lock on the file.
  std::chrono::milliseconds databaseBusyWait = platform::kDatabaseBusyTimeout;
};

// One run: what every handler is given.
class SiteRun {
 public:
  SiteRun(RunContext context, SiteConfig config, Services services);

  RunContext context;
  SiteConfig config;
  Services services;
  DatabaseLink database;

  // "site-" & commandWord: the reply file of the running command.
  std::string replyName() const { return "site-" + context.commandWord; }
  // Appends the text to this command's reply file; appendReply to another reply file of this event.
  bool reply(const std::string& text) { return appendReply(text, replyName()); }
  bool appendReply(const std::string& text, const std::string& name);

  // Runs one step of a handler: a failure shows the error box and the handler goes on. False when
  // the step failed.
  bool step(const std::function<void()>& work);
  void showError(int errorNumber, const std::string& description);

  // The current local date and time (services.now, or the system clock).
  platform::format::DateTime now() const;
};

using Handler = void (*)(SiteRun& run);

// One row of the command table: the command word (upper case) and its handler.
struct CommandEntry {
  const char* word;
  Handler handler;
};

}  // namespace tolmar
