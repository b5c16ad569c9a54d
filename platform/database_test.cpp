/*
 * Tests platform::Database against a real SQLite file that DatabaseTest makes from the schema in a
 * temporary folder before each test. Each test opens that file through openDatabase, runs
 * statements, and reads results back as text through valueOf or column. The cases cover open
 * failures (missing, not a database, held locked), the journal mode kept in the file, log size
 * over many short runs, failure report wording, statement text rendering, the schema's columns,
 * keys, quoting, case-insensitive matching, and statements refused before they run.
 */
#include "platform/database.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// A fresh database file made from the schema in a temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp stops the test body, so no test runs against a file the schema did
  // not make.
  void SetUp() override { ASSERT_TRUE(platform::createDatabase(path())); }

  // Other names give sibling files in the same folder, which the open-failure test uses beside the
  // fixture's own file.
  std::string path(const std::string& name = "Tolmar.mdb") const { return folder_.path(name); }

  // Throws instead of using ASSERT because ASSERT macros only return from void functions;
  // googletest reports the exception as a failure. The result is moved out because Database cannot
  // be copied.
  platform::Database openDatabase() const {
    std::optional<platform::Database> database = platform::Database::open(path());
    if (!database) throw std::runtime_error("the test database does not open");
    return std::move(*database);
  }

  testsite::TemporaryFolder folder_{"database-test"};
};

// One column of every row as text, with NULL shown as "<null>"; row.at throws when index is past
// the row's width.
std::vector<std::string> column(const std::vector<platform::DbRow>& rows, std::size_t index) {
  std::vector<std::string> values;
  for (const platform::DbRow& row : rows) values.push_back(row.at(index).value_or("<null>"));
  return values;
}

// The same failure is reused: the second open overwrites what the first wrote.
TEST_F(DatabaseTest, OpenFailsWithoutCreatingAMissingFileOrAcceptingANonDatabase) {
  platform::DatabaseOpenFailure failure;
  EXPECT_FALSE(platform::Database::open(path("missing.mdb"), &failure));
  // Open passes no create flag to SQLite, so a missing path stays missing.
  EXPECT_FALSE(stdfs::exists(path("missing.mdb")));
  EXPECT_EQ(failure.kind, platform::DatabaseOpenFailure::Kind::missing);

  std::ofstream(path("text.mdb"), std::ios::binary) << "Some text that is no database, long enough to have a header.";
  // The schema read inside open fails on the header, with a code that failureOf maps to damaged.
  EXPECT_FALSE(platform::Database::open(path("text.mdb"), &failure));
  EXPECT_EQ(failure.kind, platform::DatabaseOpenFailure::Kind::damaged);
  EXPECT_FALSE(failure.description.empty());
}

// The first value of a one-row query.
std::string valueOf(platform::Database& database, const std::string& sql) {
  auto rows = database.query(sql);
  if (!rows || rows->empty() || !rows->front().front()) return "<none>";
  return *rows->front().front();
}

TEST_F(DatabaseTest, FilesRunInWriteAheadLogModeWithNormalSync) {
  // A file made from the schema is in that mode from the start.
  {
    platform::Database database = openDatabase();
    EXPECT_EQ(valueOf(database, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(valueOf(database, "PRAGMA synchronous"), "1");  // NORMAL
    // Switched to the rollback journal here, as a file another tool made may be.
    EXPECT_EQ(valueOf(database, "PRAGMA journal_mode=DELETE"), "delete");
  }
  // Opening a file in the rollback journal switches it; the mode stays with the file.
  {
    platform::Database database = openDatabase();
    EXPECT_EQ(valueOf(database, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(valueOf(database, "PRAGMA synchronous"), "1");
  }
  // The raw header is read after both connections closed, showing the mode lives in the file and
  // not in a connection.
  std::ifstream file(path(), std::ios::binary);
  char header[20] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(header[18], 2) << "the file's write version is not the log's";
}

TEST_F(DatabaseTest, TheLogStaysShortOverManyRuns) {
  // Every run opens the file alone, as an event program does, commits one row and closes it.
  constexpr int kRuns = 100;
  // Each pass destroys its Database at the end of the body. With checkpoint-on-close off, only a
  // commit that leaves at least kLogCheckpointPages pages in the log empties it.
  for (int run = 0; run < kRuns; ++run) {
    platform::Database database = openDatabase();
    ASSERT_TRUE(database.execute("INSERT INTO dupelistdir (dirName, dirOwner) VALUES (?, 'alice')",
                                 {"Run" + std::to_string(run) + "-GRP"}));
  }
  // A log that is never emptied would hold every run's pages; this one holds at most the bound and one
  // commit more (a page of 4096 bytes and its 24-byte frame header each, a 32-byte log header).
  constexpr std::uintmax_t kPagesOfOneCommit = 8;
  // A log file that is not there counts as empty.
  auto size = stdfs::exists(path() + "-wal") ? stdfs::file_size(path() + "-wal") : 0;
  // The bound is 32 + (32 + 8) * (4096 + 24) = 164832 bytes.
  EXPECT_LE(size, 32 + (platform::kLogCheckpointPages + kPagesOfOneCommit) * (4096 + 24));
  platform::Database database = openDatabase();
  // All 100 rows are present, so emptying the log lost no commit.
  EXPECT_EQ(valueOf(database, "SELECT count(*) FROM dupelistdir"), std::to_string(kRuns));
}

TEST_F(DatabaseTest, AFileHeldLockedIsBusyNotDamaged) {
  // In the rollback journal a writer's exclusive lock keeps every reader out.
  platform::Database holder = openDatabase();
  // In WAL mode a reader would open beside the writer; the rollback journal makes the lock block
  // the open.
  ASSERT_EQ(valueOf(holder, "PRAGMA journal_mode=DELETE"), "delete");
  ASSERT_TRUE(holder.execute("BEGIN EXCLUSIVE"));
  ASSERT_TRUE(holder.execute("INSERT INTO alerts (alertNum) VALUES (1)"));

  platform::DatabaseOpenFailure failure;
  // A 50 ms wait keeps the test short: open's schema read waits that long for the lock, then gets
  // SQLITE_BUSY, which maps to busy.
  EXPECT_FALSE(platform::Database::open(path(), &failure, std::chrono::milliseconds(50)));
  EXPECT_EQ(failure.kind, platform::DatabaseOpenFailure::Kind::busy) << failure.description;

  ASSERT_TRUE(holder.execute("COMMIT"));
  // COMMIT released the lock, so the same short wait now succeeds.
  EXPECT_TRUE(platform::Database::open(path(), &failure, std::chrono::milliseconds(50)));
}

// Another program's write transaction outlasting the wait at a statement (not at the open) reads as
// the same busy text as at the open, and names the statement with its values.
TEST_F(DatabaseTest, AStatementOnAFileHeldPastTheWaitIsBusyAndNamesItsRows) {
  platform::Database holder = openDatabase();
  // The file is still in WAL mode here: BEGIN IMMEDIATE takes the write lock but lets readers in,
  // so the open below succeeds.
  ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE"));
  ASSERT_TRUE(holder.execute("INSERT INTO alerts (alertNum) VALUES (1)"));

  auto database = platform::Database::open(path(), nullptr, std::chrono::milliseconds(50));
  ASSERT_TRUE(database) << "a reader opens beside a writer";
  const std::string statement = "DELETE FROM dupelistfile WHERE fileName = ?";
  // The DELETE waits the 50 ms given to open for the write lock, then fails.
  EXPECT_FALSE(database->execute(statement, {std::string("don't.zip")}));
  EXPECT_EQ(database->lastErrorCode(), 5);  // SQLITE_BUSY
  // The quote in the value is doubled by statementText, and the 50 ms comes from the busyWait the
  // open stored.
  EXPECT_EQ(database->failureText(platform::statementText(statement, {std::string("don't.zip")})),
            "The database file '" + path() +
                "' is busy: another program held it locked for more than 50 ms. "
                "Not done: DELETE FROM dupelistfile WHERE fileName = 'don''t.zip'");

  ASSERT_TRUE(holder.execute("COMMIT"));
  // With the lock gone the statement runs; it deletes nothing but still ends in SQLITE_DONE, so
  // execute is true.
  EXPECT_TRUE(database->execute(statement, {std::string("don't.zip")}));
  // A statement the file refuses for another reason says so in the database's words.
  EXPECT_FALSE(database->execute("DELETE FROM nosuchtable WHERE x = ?", {std::int64_t{7}}));
  // An unknown table gives a plain SQLITE_ERROR, which failureOf calls unreadable and failureText
  // turns into refused.
  EXPECT_EQ(database->failureText(platform::statementText("DELETE FROM nosuchtable WHERE x = ?", {std::int64_t{7}})),
            "The database file '" + path() +
                "' refused a statement (no such table: nosuchtable). Not done: DELETE FROM nosuchtable WHERE x = 7");
}

TEST(StatementText, ValuesStandInForTheirPlaceholders) {
  // 299 + 2 + 1 = 302 bytes, over the 300 shown, so only the 299 letters remain before "...".
  const std::string longName = std::string(299, 'a') + "\xc3\xa9z";  // the cut falls inside the two-byte character
  // The cases cover every value kind, a "?" inside quotes left untouched because statementText
  // tracks quote parity, dropped line breaks, the cut, and a statement without parameters.
  struct Case {
    std::string sql;
    std::vector<platform::DbValue> params;
    std::string text;
  } cases[] = {
      {"INSERT INTO t (a, b, c) VALUES (?, ?, ?)",
       {std::string("it's"), std::int64_t{-3}, std::monostate{}},
       "INSERT INTO t (a, b, c) VALUES ('it''s', -3, NULL)"},
      {"SELECT '?' FROM t WHERE a = ?", {std::string("x")}, "SELECT '?' FROM t WHERE a = 'x'"},
      {"DELETE FROM t WHERE a = ?", {std::string("two\r\nlines")}, "DELETE FROM t WHERE a = 'twolines'"},
      {"DELETE FROM t WHERE a = ?", {longName}, "DELETE FROM t WHERE a = '" + std::string(299, 'a') + "...'"},
      {"BEGIN IMMEDIATE", {}, "BEGIN IMMEDIATE"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::statementText(c.sql, c.params), c.text) << c.sql;
}

TEST_F(DatabaseTest, SchemaMakesEveryTableWithItsColumns) {
  struct Table {
    std::string name;
    std::vector<std::string> columns;
  };
  const std::vector<Table> tables{
      {"dupelistdir", {"dirID", "dirName", "dirOwner", "dirGroup", "dirDate", "dirSection"}},
      {"dupelistfile", {"fileID", "fileName", "fileOwner", "fileGroup", "fileDate", "dirID"}},
      {"releases", {"dirID", "dirDate", "dirName", "dirOwner", "dirGroup", "dirSection"}},
      {"alerts", {"alertNum", "alertDate", "alertUser", "alertWildcard"}},
      {"laston", {"lastonUser", "lastonGroup", "lastonTagline", "lastonDate", "lastonIn", "lastonOut"}},
  };
  platform::Database database = openDatabase();
  for (const Table& table : tables) {
    auto rows = database.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table.name});
    ASSERT_TRUE(rows) << table.name;
    EXPECT_EQ(column(*rows, 0), table.columns) << table.name;
  }

  // Making the tables again keeps what they hold.
  ASSERT_TRUE(database.execute("INSERT INTO alerts (alertNum, alertUser) VALUES (1, 'kept')"));
  // Running the schema again on a file whose connection is still open succeeds and keeps the
  // existing tables.
  ASSERT_TRUE(platform::createDatabase(path()));
  // The open connection still sees the row inserted before the schema ran again.
  EXPECT_EQ(column(*database.query("SELECT alertUser FROM alerts"), 0), std::vector<std::string>{"kept"});
}

TEST_F(DatabaseTest, AutonumberKeysCountUpAndValuesComeBackAsStored) {
  platform::Database database = openDatabase();
  ASSERT_TRUE(database.execute("INSERT INTO dupelistdir (dirName) VALUES (?)", {std::string("First-GRP")}));
  // lastInsertId is per connection, so nothing else can move it between these inserts.
  std::int64_t first = database.lastInsertId();
  ASSERT_TRUE(database.execute("INSERT INTO dupelistdir (dirName) VALUES (?)", {std::string("Second-GRP")}));
  EXPECT_EQ(database.lastInsertId(), first + 1);

  ASSERT_TRUE(database.execute("INSERT INTO dupelistfile (fileName, fileOwner, dirID) VALUES (?, ?, ?)",
                               {std::string("a.zip"), std::monostate{}, std::int64_t{first}}));
  auto rows = database.query("SELECT fileName, fileOwner, dirID, fileID FROM dupelistfile");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1U);
  EXPECT_EQ((*rows)[0][0], "a.zip");
  EXPECT_EQ((*rows)[0][1], std::nullopt);
  EXPECT_EQ((*rows)[0][2], std::to_string(first));
  // The file insert was the connection's latest, so its key is lastInsertId.
  EXPECT_EQ((*rows)[0][3], std::to_string(database.lastInsertId()));

  // A file row inserted without a folder gets 0, as the hooks expect.
  ASSERT_TRUE(database.execute("INSERT INTO dupelistfile (fileName) VALUES ('b.zip')"));
  // The 0 comes from the schema's column default, not from this code.
  EXPECT_EQ(column(*database.query("SELECT dirID FROM dupelistfile WHERE fileName = 'b.zip'"), 0),
            std::vector<std::string>{"0"});
}

TEST_F(DatabaseTest, QuotesInValuesAreStoredAndMatchedExactly) {
  // These texts differ only in quotes and punctuation that would alter a statement if written into
  // its text; bound, each must stay distinct.
  const std::vector<std::string> names{"Don't.Stop-GRP.zip", "Don''t.Stop-GRP.zip", "x' OR '1'='1",
                                       "quote\"and;semicolon", "Dont.Stop-GRP.zip"};
  platform::Database database = openDatabase();
  for (const std::string& name : names) {
    ASSERT_TRUE(database.execute("INSERT INTO dupelistfile (fileName) VALUES (?)", {name})) << name;
  }
  for (const std::string& name : names) {
    auto rows = database.query("SELECT fileName FROM dupelistfile WHERE fileName = ?", {name});
    ASSERT_TRUE(rows) << name;
    // Exactly one row per name shows no two names matched each other.
    EXPECT_EQ(column(*rows, 0), std::vector<std::string>{name});
  }
  ASSERT_TRUE(database.execute("DELETE FROM dupelistfile WHERE fileName = ?", {names[0]}));
  auto left = database.query("SELECT fileName FROM dupelistfile ORDER BY fileID");
  // Rows come back in insertion order by key, minus the deleted first name.
  EXPECT_EQ(column(*left, 0), std::vector<std::string>(names.begin() + 1, names.end()));
}

TEST_F(DatabaseTest, NamesMatchWithoutRegardToLetterCase) {
  struct NameColumn {
    std::string table, column;
  };
  const std::vector<NameColumn> nameColumns{{"dupelistdir", "dirName"}, {"dupelistfile", "fileName"},
                                            {"releases", "dirName"},    {"alerts", "alertUser"},
                                            {"laston", "lastonUser"}};
  platform::Database database = openDatabase();
  for (const NameColumn& name : nameColumns) {
    std::string extra = name.table == "alerts" ? ", alertNum" : "";
    std::string values = name.table == "alerts" ? ", 1" : "";
    // Only the value is bound; table and column names come from the fixed list above and are
    // joined into the text.
    ASSERT_TRUE(database.execute("INSERT INTO " + name.table + " (" + name.column + extra + ") VALUES (?" + values + ")",
                                 {std::string("Some.Release-GRP")}));
    auto rows = database.query("SELECT count(*) FROM " + name.table + " WHERE " + name.column + " = ?",
                               {std::string("sOME.rELEASE-grp")});
    ASSERT_TRUE(rows) << name.table;
    // A count of 1 for the differently cased value shows the column compares without regard to
    // letter case.
    EXPECT_EQ(column(*rows, 0), std::vector<std::string>{"1"}) << name.table << "." << name.column;
  }
}

TEST_F(DatabaseTest, FailingStatementsReportFailure) {
  platform::Database database = openDatabase();
  EXPECT_FALSE(database.execute("INSERT INTO nosuchtable VALUES (1)"));
  EXPECT_FALSE(database.lastError().empty());
  // prepare refuses a statement whose placeholder count differs from the values given, whether too
  // few here or too many on the next line.
  EXPECT_FALSE(database.query("SELECT * FROM dupelistfile WHERE fileName = ?"));  // parameter missing
  EXPECT_FALSE(database.execute("DELETE FROM dupelistfile WHERE fileName = ?", {std::string("a"), std::string("b")}));
  // Only one statement per call: a second one would otherwise be skipped without a word.
  EXPECT_FALSE(database.execute("DELETE FROM alerts; DELETE FROM laston"));
  // A trailing semicolon passes, because prepare skips whitespace and semicolons after the first
  // statement.
  EXPECT_TRUE(database.execute("DELETE FROM alerts;"));

  platform::Database moved = std::move(database);
  EXPECT_TRUE(moved.execute("DELETE FROM laston"));
  // The moved-from object has a null handle, and prepare returns nothing for it, so execute
  // reports failure.
  EXPECT_FALSE(database.execute("DELETE FROM laston"));  // NOLINT(bugprone-use-after-move): the moved-from state
}

}  // namespace
