#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    refused,     // a statement the open file refused (no such table, a broken constraint, ...)
  };
  Kind kind = Kind::unreadable;
  std::string description;  // the database's own words
};

// What an operator is told of a database step that failed: "The database file '<fileName>' is busy:
// another program held it locked for more than <busyWait> ms." (or could not be found, is not a
// database, ...), the same words whether the open or a later statement gave up; then, when `undone`
// is given, "Not done: " and `undone`, the statement that did not change its rows (statementText).
std::string databaseFailureText(const std::string& fileName, const DatabaseOpenFailure& failure,
                                std::chrono::milliseconds busyWait, const std::string& undone = {});

// A statement parameter: NULL, a whole number or a text (bytes, stored as given).
using DbValue = std::variant<std::monostate, std::int64_t, std::string>;
// A value as a failure report shows it: a text in single quotes (its quotes doubled, line breaks
// dropped, a long one cut), a number, NULL.
std::string shownValue(const DbValue& value);
// The statement with its values shown in place of its "?", as an operator would run it again by
// hand: it names the rows a failed statement did not change.
std::string statementText(const std::string& sql, const std::vector<DbValue>& params);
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
  // The last failure as the run reports it: databaseFailureText for this file and its busy wait, so a
  // file held locked past the wait at a statement reads as it does at the open. `undone` is the
  // statement that failed (statementText), or the change a failed transaction was for.
  std::string failureText(const std::string& undone) const;
  // SQLite's primary result code of the last failure (5 when another program held the file).
  int lastErrorCode() const;

 private:
  Database(sqlite3* handle, std::string fileName, std::chrono::milliseconds busyWait)
      : handle_(handle), fileName_(std::move(fileName)), busyWait_(busyWait) {}
  sqlite3* handle_ = nullptr;
  std::string fileName_;  // as the open was given it: what the reports name
  std::chrono::milliseconds busyWait_{kDatabaseBusyTimeout};
};

// Makes a database file with every table of the schema (tables it already has are kept). False when
// the file cannot be made; a file this call created is then removed.
bool createDatabase(const std::string& path);

}  // namespace platform
