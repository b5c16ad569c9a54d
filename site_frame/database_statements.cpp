#include "site_frame/database_statements.h"

#include "site_frame/error_box.h"
#include "site_frame/site_run.h"

namespace tolmar {

namespace {

// The number the error box carries for a statement the database refused.
constexpr int kStatementError = 3000;

// Fails the step with the file, why (the busy text when another program held it past the wait) and
// what was not done.
[[noreturn]] void statementFailed(const platform::Database& database, const std::string& undone) {
  throw StepFailure(kStatementError, database.failureText(undone));
}

}  // namespace

std::vector<platform::DbRow> queryRows(platform::Database& database, const std::string& sql,
                                       const std::vector<platform::DbValue>& params) {
  auto rows = database.query(sql, params);
  if (!rows) statementFailed(database, platform::statementText(sql, params));
  return std::move(*rows);
}

void executeStatement(platform::Database& database, const std::string& sql, const std::vector<platform::DbValue>& params) {
  if (!database.execute(sql, params)) statementFailed(database, platform::statementText(sql, params));
}

std::string columnText(const platform::DbRow& row, std::size_t column) {
  return column < row.size() && row[column] ? *row[column] : std::string();
}

Transaction::Transaction(platform::Database& database, Kind kind, std::string changes)
    : database_(database), changes_(std::move(changes)) {
  run(kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

void Transaction::run(const std::string& statement) {
  // Another program holding the file shows at the start, before any row: the report names the change
  // the transaction was for.
  if (!database_.execute(statement)) statementFailed(database_, changes_.empty() ? statement : changes_);
}

Transaction::~Transaction() {
  if (open_) database_.execute("ROLLBACK");
}

void Transaction::commit() {
  run("COMMIT");
  open_ = false;
}

bool withDatabase(SiteRun& run, const std::string& name, const std::function<void(platform::Database&)>& work) {
  if (!run.database.openDatabase(name)) return false;
  bool done = run.step([&] { work(run.database.database()); });
  run.database.closeDatabase();
  return done;
}

}  // namespace tolmar
