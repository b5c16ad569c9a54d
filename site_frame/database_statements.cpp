#include "site_frame/database_statements.h"

#include "site_frame/error_box.h"
#include "site_frame/site_run.h"

namespace tolmar {

namespace {

// The number the error box carries for a statement the database refused.
constexpr int kStatementError = 3000;

}  // namespace

std::vector<platform::DbRow> queryRows(platform::Database& database, const std::string& sql,
                                       const std::vector<platform::DbValue>& params) {
  auto rows = database.query(sql, params);
  if (!rows) throw StepFailure(kStatementError, database.lastError());
  return std::move(*rows);
}

void executeStatement(platform::Database& database, const std::string& sql, const std::vector<platform::DbValue>& params) {
  if (!database.execute(sql, params)) throw StepFailure(kStatementError, database.lastError());
}

std::string columnText(const platform::DbRow& row, std::size_t column) {
  return column < row.size() && row[column] ? *row[column] : std::string();
}

Transaction::Transaction(platform::Database& database, Kind kind) : database_(database) {
  executeStatement(database_, kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (open_) database_.execute("ROLLBACK");
}

void Transaction::commit() {
  executeStatement(database_, "COMMIT");
  open_ = false;
}

bool withDatabase(SiteRun& run, const std::string& name, const std::function<void(platform::Database&)>& work) {
  if (!run.database.openDatabase(name)) return false;
  bool done = run.step([&] { work(run.database.database()); });
  run.database.closeDatabase();
  return done;
}

}  // namespace tolmar
