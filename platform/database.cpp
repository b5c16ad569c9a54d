#include "platform/database.h"

#include "platform/file_system.h"
#include "platform/schema_sql.h"
#include "platform/text_helpers.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <type_traits>

namespace platform {

namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Prepares one statement and binds its parameters; nothing when either fails.
Statement prepare(sqlite3* handle, const std::string& sql, const std::vector<DbValue>& params) {
  if (handle == nullptr) return nullptr;
  sqlite3_stmt* raw = nullptr;
  const char* rest = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &raw, &rest) != SQLITE_OK) return nullptr;
  Statement statement(raw);
  if (statement == nullptr) return nullptr;  // the text held no statement
  // A second statement would be silently skipped: refuse the text instead.
  for (; rest != nullptr && *rest != '\0'; ++rest) {
    if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n' && *rest != ';') return nullptr;
  }
  if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size())) return nullptr;
  for (std::size_t index = 0; index < params.size(); ++index) {
    int position = static_cast<int>(index) + 1;
    int result = std::visit(
        [&](const auto& value) {
          using Type = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Type, std::monostate>) {
            return sqlite3_bind_null(raw, position);
          } else if constexpr (std::is_same_v<Type, std::int64_t>) {
            return sqlite3_bind_int64(raw, position, value);
          } else {
            return sqlite3_bind_text64(raw, position, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          }
        },
        params[index]);
    if (result != SQLITE_OK) return nullptr;
  }
  return statement;
}

// A value shown in a failure report: a name in full, a long text (a tagline, a message) cut.
constexpr std::size_t kShownValueBytes = 300;

DatabaseOpenFailure::Kind failureOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DatabaseOpenFailure::Kind::busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return DatabaseOpenFailure::Kind::damaged;
    default:
      return DatabaseOpenFailure::Kind::unreadable;
  }
}

// Called after each commit with the pages the log holds. The copy empties the log (TRUNCATE): a
// process that opens the file first cannot know what an earlier process already copied, so a log
// that was only copied, not emptied, would be read back and copied again on every run.
// `busyWait` is the connection's busy wait in milliseconds, put back after the copy.
int checkpointLongLog(void* busyWait, sqlite3* handle, const char* name, int pages) {
  if (pages < kLogCheckpointPages) return SQLITE_OK;
  sqlite3_busy_timeout(handle, static_cast<int>(kLogCheckpointWait.count()));
  sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(handle, static_cast<int>(reinterpret_cast<std::intptr_t>(busyWait)));
  return SQLITE_OK;
}

// Settings SQLite takes only before its first use in the process, so every way into it here starts
// with this. The connections of an event read a few pages each: the page cache takes memory as pages
// come rather than setting aside room for twenty at the first read (touching fresh memory is a good
// part of a short run's cost).
void configureOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)configured;
}

// Whether the file's header marks it as a write-ahead-log database (format versions 2 and 2), read
// through the connection's own file. Asking with the journal_mode pragma instead cost every event a
// tenth of a millisecond and more (bench/run.sh). A header that cannot be read says no: the switch
// then runs, and on a file already in that mode it changes nothing.
bool inWriteAheadLogMode(sqlite3* handle) {
  constexpr int kVersionsOffset = 18;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr) {
    return false;
  }
  unsigned char versions[2] = {};
  return file->pMethods->xRead(file, versions, sizeof versions, kVersionsOffset) == SQLITE_OK && versions[0] == 2 &&
         versions[1] == 2;
}

}  // namespace

std::string databaseFailureText(const std::string& fileName, const DatabaseOpenFailure& failure,
                                std::chrono::milliseconds busyWait, const std::string& undone) {
  std::string text = "The database file '" + fileName + "' ";
  using Kind = DatabaseOpenFailure::Kind;
  switch (failure.kind) {
    case Kind::missing:
      text += "could not be found.";
      break;
    case Kind::busy:
      // Not damaged: another program held it, and a later run may well get it.
      text += "is busy: another program held it locked for more than " + std::to_string(busyWait.count()) + " ms.";
      break;
    case Kind::damaged:
      text += "is not a database (" + failure.description + ").";
      break;
    case Kind::unreadable:
      text += "could not be opened (" + failure.description + ").";
      break;
    case Kind::refused:
      text += "refused a statement (" + failure.description + ").";
      break;
  }
  if (!undone.empty()) text += " Not done: " + undone;
  return text;
}

std::string shownValue(const DbValue& value) {
  return std::visit(
      [](const auto& value) -> std::string {
        using Type = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Type, std::monostate>) {
          return "NULL";
        } else if constexpr (std::is_same_v<Type, std::int64_t>) {
          return std::to_string(value);
        } else {
          std::string cut = cutAtCharacterBoundary(value, kShownValueBytes);
          return "'" + replaceAll(withoutLineBreaks(cut), "'", "''") + (cut.size() < value.size() ? "...'" : "'");
        }
      },
      value);
}

std::string statementText(const std::string& sql, const std::vector<DbValue>& params) {
  std::string text;
  std::size_t next = 0;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted && next < params.size()) {
      text += shownValue(params[next++]);
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<Database> Database::open(const std::string& path, DatabaseOpenFailure* failure,
                                       std::chrono::milliseconds busyWait) {
  DatabaseOpenFailure ignored;
  DatabaseOpenFailure& why = failure != nullptr ? *failure : ignored;
  configureOnce();
  sqlite3* handle = nullptr;
  int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  if (opened != SQLITE_OK) {
    why = {fs::exists(path) ? failureOf(opened) : DatabaseOpenFailure::Kind::missing, sqlite3_errmsg(handle)};
    sqlite3_close_v2(handle);
    return std::nullopt;
  }
  sqlite3_busy_timeout(handle, static_cast<int>(busyWait.count()));
  // A process's last close leaves the log to the commit that takes it past kLogCheckpointPages:
  // copying it into the file on every close would wait for the disk twice per run.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(handle, checkpointLongLog, reinterpret_cast<void*>(static_cast<std::intptr_t>(busyWait.count())));
  Database database(handle, path, busyWait);
  // SQLite reads the file only on first use; reading the schema here turns a file that is not a
  // database into a failure of the open, and parses the schema once for all the run's statements.
  if (!database.query("SELECT count(*) FROM sqlite_master")) {
    why = {failureOf(sqlite3_errcode(handle)), database.lastError()};
    return std::nullopt;
  }
  // The journal mode is kept in the file: only a file made before (or by another tool) is switched.
  // A switch that fails (another process switching it at the same moment) leaves a file that works
  // in its old mode.
  if (!inWriteAheadLogMode(handle)) database.execute("PRAGMA journal_mode=WAL");
  // synchronous is a setting of the connection, not of the file: every open sets it. In
  // write-ahead-log mode NORMAL syncs only when the log is copied into the file, so a crash may lose
  // the last commits but never damages the file.
  database.execute("PRAGMA synchronous=NORMAL");
  return database;
}

Database::Database(Database&& other) noexcept
    : handle_(other.handle_), fileName_(std::move(other.fileName_)), busyWait_(other.busyWait_) {
  other.handle_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = other.handle_;
    fileName_ = std::move(other.fileName_);
    busyWait_ = other.busyWait_;
    other.handle_ = nullptr;
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(handle_); }

bool Database::execute(const std::string& sql, const std::vector<DbValue>& params) {
  Statement statement = prepare(handle_, sql, params);
  if (statement == nullptr) return false;
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  return result == SQLITE_DONE;
}

std::optional<std::vector<DbRow>> Database::query(const std::string& sql, const std::vector<DbValue>& params) {
  Statement statement = prepare(handle_, sql, params);
  if (statement == nullptr) return std::nullopt;
  std::vector<DbRow> rows;
  int columns = sqlite3_column_count(statement.get());
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    DbRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      if (sqlite3_column_type(statement.get(), column) == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
        continue;
      }
      const unsigned char* text = sqlite3_column_text(statement.get(), column);
      int length = sqlite3_column_bytes(statement.get(), column);
      row.emplace_back(text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), length));
    }
    rows.push_back(std::move(row));
  }
  if (result != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::int64_t Database::lastInsertId() const { return handle_ == nullptr ? 0 : sqlite3_last_insert_rowid(handle_); }

std::string Database::lastError() const { return handle_ == nullptr ? "no database" : sqlite3_errmsg(handle_); }

int Database::lastErrorCode() const { return handle_ == nullptr ? SQLITE_MISUSE : sqlite3_errcode(handle_) & 0xff; }

std::string Database::failureText(const std::string& undone) const {
  DatabaseOpenFailure failure{failureOf(lastErrorCode()), lastError()};
  // The file was open: what an open would call unreadable is a statement it refused.
  if (failure.kind == DatabaseOpenFailure::Kind::unreadable) failure.kind = DatabaseOpenFailure::Kind::refused;
  return databaseFailureText(fileName_, failure, busyWait_, undone);
}

bool createDatabase(const std::string& path) {
  bool existed = fs::exists(path);
  configureOnce();
  sqlite3* handle = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(handle, static_cast<int>(kDatabaseBusyTimeout.count()));
    // The schema sets the journal mode, then makes the tables in one transaction: a file that fails
    // half-way gets none of them.
    ok = sqlite3_exec(handle, kSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && sqlite3_get_autocommit(handle) == 0) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(handle);
  if (!ok && !existed) fs::removeFile(path);
  return ok;
}

}  // namespace platform
