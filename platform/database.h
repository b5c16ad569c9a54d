#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

// The databases Tolmar.mdb and dupeDB.mdb: SQLite files made from platform/schema.sql. Every value a
// user or the server supplied goes into a statement as a bound parameter, never as statement text.
namespace platform {

// How long a statement waits for another process's lock on the file before it fails.
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{10000};
// The files run in write-ahead-log mode (a commit appends to "<file>-wal" and waits for no disk
// write). Once the log holds this many pages a commit copies it into the file and empties it
// (waiting for the disk twice): every process that opens the file first reads the whole log back
// and checks it, so the log is kept to a few events' commits.
inline constexpr int kLogCheckpointPages = 32;
// How long that copy waits for other processes to finish reading the log. It is left to a later
// commit when they take longer, so a reader that stays (an administrator's open session) never holds
// up an event for the whole busy wait.
inline constexpr std::chrono::milliseconds kLogCheckpointWait{100};

// Why a database file could not be opened.
struct DatabaseOpenFailure {
  enum class Kind {
    missing,     // there is no such file
    busy,        // another process held it locked for longer than the busy wait
    damaged,     // the file is no database, or a damaged one
    unreadable,  // anything else: no permission, a read error, ...
  };
  Kind kind = Kind::unreadable;
  std::string description;  // the database's own words
};

// A statement parameter: NULL, a whole number or a text (bytes, stored as given).
using DbValue = std::variant<std::monostate, std::int64_t, std::string>;
// One result row, a value per column in the statement's order; nothing for NULL. Numbers come as
// their decimal text.
using DbRow = std::vector<std::optional<std::string>>;

class Database {
 public:
  // Opens an existing database file for reading and writing, in write-ahead-log mode with
  // synchronous=NORMAL (a file still in another journal mode is switched); nothing when the file is
  // missing or is not a database, and then `failure` (when given) tells why. A missing file is never
  // created, so that a misconfigured folder shows as a failure. `busyWait` bounds each wait for
  // another process's lock.
  static std::optional<Database> open(const std::string& path, DatabaseOpenFailure* failure = nullptr,
                                      std::chrono::milliseconds busyWait = kDatabaseBusyTimeout);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one statement with its `?` parameters in order; false when it fails.
  bool execute(const std::string& sql, const std::vector<DbValue>& params = {});
  // Runs one statement and returns all its rows; nothing when it fails.
  std::optional<std::vector<DbRow>> query(const std::string& sql, const std::vector<DbValue>& params = {});
  // The key the database gave the last row inserted through this connection.
  std::int64_t lastInsertId() const;
  // The database's description of the last failure, for error messages.
  std::string lastError() const;

 private:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_ = nullptr;
};

// Makes a database file with every table of the schema (tables it already has are kept). False when
// the file cannot be made; a file this call created is then removed.
bool createDatabase(const std::string& path);

}  // namespace platform
