/*
 * Runs the hooks' SQL on the dupe tables: each function binds its values as parameters and hands
 * one statement to tolmar's executeStatement or queryRows. A look-up takes the lowest-id row of a
 * name and turns it into a DupeRecord through firstRecord, where a NULL column becomes empty text.
 * No function opens a transaction: when a look-up and an insert must be one step, the caller holds
 * the transaction around both.
 */
#include "event_hooks/dupe_tables.h"

#include "site_frame/database_statements.h"

namespace hooks {

namespace {

// Tolmar's statements: a failure throws tolmar::StepFailure naming the file, why (another program
// held it past the busy wait) and the rows that were not changed.
using tolmar::executeStatement;
using tolmar::queryRows;

// Only the first row counts. Columns 0 to 2 are read as owner, group and date, in the order both
// SELECTs list them, so the two queries must keep that column order.
std::optional<DupeRecord> firstRecord(const std::vector<platform::DbRow>& rows) {
  if (rows.empty()) return std::nullopt;
  const platform::DbRow& row = rows.front();
  return DupeRecord{row[0].value_or(""), row[1].value_or(""), row[2].value_or("")};
}

}  // namespace

std::optional<DupeRecord> findDupeDirectory(platform::Database& database, const std::string& name) {
  return firstRecord(queryRows(
      database, "SELECT dirOwner, dirGroup, dirDate FROM dupelistdir WHERE dirName = ? ORDER BY dirID LIMIT 1", {name}));
}

void addDupeDirectory(platform::Database& database, const std::string& name, const std::string& owner,
                      const std::string& group, const std::string& date, const std::string& section) {
  executeStatement(database,
                   "INSERT INTO dupelistdir (dirOwner, dirGroup, dirName, dirDate, dirSection) VALUES (?, ?, ?, ?, ?)",
                   {owner, group, name, date, section});
}

// A missing row or a NULL dirID gives 0, which a caller may pass on to addDupeFile as the file's
// dirID.
std::int64_t dupeDirectoryId(platform::Database& database, const std::string& name) {
  auto rows = queryRows(database, "SELECT dirID FROM dupelistdir WHERE dirName = ? ORDER BY dirID LIMIT 1", {name});
  if (rows.empty() || !rows.front()[0]) return 0;
  return std::stoll(*rows.front()[0]);
}

// Removes every row of the name, not only the first one that the look-ups return.
void deleteDupeDirectories(platform::Database& database, const std::string& name) {
  executeStatement(database, "DELETE FROM dupelistdir WHERE dirName = ?", {name});
}

std::optional<DupeRecord> findDupeFile(platform::Database& database, const std::string& fileName) {
  return firstRecord(queryRows(
      database, "SELECT fileOwner, fileGroup, fileDate FROM dupelistfile WHERE fileName = ? ORDER BY fileID LIMIT 1",
      {fileName}));
}

void addDupeFile(platform::Database& database, const std::string& owner, const std::string& group,
                 std::int64_t directoryId, const std::string& fileName, const std::string& date) {
  executeStatement(database,
                   "INSERT INTO dupelistfile (fileOwner, fileGroup, dirID, fileName, fileDate) VALUES (?, ?, ?, ?, ?)",
                   {owner, group, directoryId, fileName, date});
}

// Like deleteDupeDirectories, every row with this file name goes.
void deleteDupeFiles(platform::Database& database, const std::string& fileName) {
  executeStatement(database, "DELETE FROM dupelistfile WHERE fileName = ?", {fileName});
}

void addRelease(platform::Database& database, const std::string& date, const std::string& name,
                const std::string& owner, const std::string& group, const std::string& section) {
  executeStatement(database,
                   "INSERT INTO releases (dirDate, dirName, dirOwner, dirGroup, dirSection) VALUES (?, ?, ?, ?, ?)",
                   {date, name, owner, group, section});
}

void deleteReleases(platform::Database& database, const std::string& name) {
  executeStatement(database, "DELETE FROM releases WHERE dirName = ?", {name});
}

// For "Foo.Bar-GRP", first is "F" and last is "P". So "f*" is read by its first character, "*grp"
// by its last (COLLATE NOCASE), and "*x*" by its two stars. The inner query numbers each owner's
// rows by rowid and keeps the first kMostCandidateAlerts by turn. The outer query then sorts them
// back by owner and rowid.
std::vector<AlertRow> candidateAlerts(platform::Database& database, const std::string& name) {
  std::string first = name.substr(0, 1);
  // The guard is needed because substr(size() - 1) of an empty name would throw std::out_of_range,
  // while substr(0, 1) just gives empty text.
  std::string last = name.empty() ? std::string() : name.substr(name.size() - 1);
  // substr() compares the characters as themselves: a "%" or "_" in the name is no LIKE wildcard.
  // Users add alerts without limit: the rows read are the first kMostCandidateAlerts in the order the
  // owners take turns (each owner's first row, then each one's second, ...), as they are tested.
  auto rows = queryRows(database,
                        "SELECT alertUser, alertWildcard FROM ("
                        "SELECT alertUser, alertWildcard, rowid AS id,"
                        " ROW_NUMBER() OVER (PARTITION BY alertUser ORDER BY rowid) AS turn FROM alerts"
                        " WHERE substr(alertWildcard, 1, 1) = ? COLLATE NOCASE"
                        " OR substr(alertWildcard, -1, 1) = ? COLLATE NOCASE"
                        " OR (substr(alertWildcard, 1, 1) = '*' AND substr(alertWildcard, -1, 1) = '*')"
                        " ORDER BY turn, alertUser LIMIT ?)"
                        " ORDER BY alertUser, id",
                        {first, last, static_cast<std::int64_t>(kMostCandidateAlerts)});
  // The query's order is kept: by owner, then in the order the rows were added.
  std::vector<AlertRow> alerts;
  for (const auto& row : rows) alerts.push_back({row[0].value_or(""), row[1].value_or("")});
  return alerts;
}

}  // namespace hooks
