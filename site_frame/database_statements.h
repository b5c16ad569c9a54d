#pragma once

#include "platform/database.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tolmar {

class SiteRun;

// Statements of the handlers and the hooks on the run's database link. A statement that fails throws
// StepFailure naming the file, why (the open's busy text when another program held it past the wait,
// else the database's own words) and the statement with its values, the rows it did not change; the
// step shows the error box and goes on.

std::vector<platform::DbRow> queryRows(platform::Database& database, const std::string& sql,
                                       const std::vector<platform::DbValue>& params = {});
void executeStatement(platform::Database& database, const std::string& sql,
                      const std::vector<platform::DbValue>& params = {});

// The text of a column; the empty text for NULL.
std::string columnText(const platform::DbRow& row, std::size_t column);

// A transaction over the statements of one step, rolled back when it ends without commit(), so a
// failed step leaves the tables as they were. A write transaction takes the write lock at its start
// (BEGIN IMMEDIATE): a read and the writes that depend on it cannot interleave with another run's. A
// read transaction makes its reads see one state of the tables. `changes` names the rows the
// transaction is for (platform::statementText of its main statement): a start or commit that gives up
// reports them as not done.
class Transaction {
 public:
  enum class Kind { read, write };
  explicit Transaction(platform::Database& database, Kind kind = Kind::write, std::string changes = {});
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  void run(const std::string& statement);

  platform::Database& database_;
  std::string changes_;
  bool open_ = true;
};

// Opens the named database ("Tolmar", "dupeDB"), runs `work` on it as one step and closes it. False
// when the database could not be opened or the work failed; the error box has been shown then.
bool withDatabase(SiteRun& run, const std::string& name, const std::function<void(platform::Database&)>& work);

}  // namespace tolmar
