#pragma once

#include "platform/database.h"

#include <chrono>
#include <optional>
#include <string>

namespace platform {
class MessageSink;
}

namespace tolmar {

// The run's one database link. openDatabase("Tolmar") opens Tolmar.mdb, openDatabase("dupeDB")
// dupeDB.mdb, by bare name in the process's current folder (the server starts the programs in the
// site's database folder). A missing file is never created: the open fails and is reported.
class DatabaseLink {
 public:
  // `busyWait` bounds each wait for another process's lock on the file.
  explicit DatabaseLink(platform::MessageSink* messages,
                        std::chrono::milliseconds busyWait = platform::kDatabaseBusyTimeout)
      : messages_(messages), busyWait_(busyWait) {}

  // Opens name & ".mdb", closing a link already open. A file that is missing, held locked past the
  // busy wait or no database shows one error box telling which, and leaves the link closed; false then.
  bool openDatabase(const std::string& name);
  // Closes the link. Closing a link that is not open shows an error box, as any failed step does.
  void closeDatabase();

  bool isOpen() const { return database_.has_value(); }
  // The open database; throws StepFailure 3704 when the link is closed, so a query on a link whose
  // opening failed fails its own step.
  platform::Database& database();
  // The file the last openDatabase named.
  const std::string& fileName() const { return fileName_; }

 private:
  platform::MessageSink* messages_;
  std::chrono::milliseconds busyWait_;
  std::optional<platform::Database> database_;
  std::string fileName_;
};

}  // namespace tolmar
