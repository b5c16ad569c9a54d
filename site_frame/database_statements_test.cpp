/*
 * Tests the statement helpers against a fresh database created in a temporary folder for each
 * test. A failing query or statement must surface as StepFailure, and a Transaction left without
 * commit must leave no row behind.
 */
#include "site_frame/database_statements.h"

#include "site_frame/error_box.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DatabaseStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test stops here when the database file cannot be created or opened, so none runs
    // without a database.
    ASSERT_TRUE(platform::createDatabase(folder.path("dupeDB.mdb")));
    database = platform::Database::open(folder.path("dupeDB.mdb"));
    ASSERT_TRUE(database);
  }
  testsite::TemporaryFolder folder;
  std::optional<platform::Database> database;
};

TEST_F(DatabaseStatementsTest, FailuresThrowTheDatabasesDescription) {
  try {
    tolmar::queryRows(*database, "SELECT * FROM missingTable");
    FAIL() << "no failure";
  } catch (const tolmar::StepFailure& failure) {
    // The description must name the missing table, so the database's own message has to reach the
    // StepFailure text.
    EXPECT_NE(std::string(failure.what()).find("missingTable"), std::string::npos);
  }
  EXPECT_THROW(tolmar::executeStatement(*database, "DELETE FROM missingTable"), tolmar::StepFailure);
}

TEST_F(DatabaseStatementsTest, ATransactionWithoutCommitLeavesNothing) {
  {
    tolmar::Transaction transaction(*database);
    tolmar::executeStatement(*database, "INSERT INTO releases (dirName) VALUES ('kept?')");
  }
  // The block ended without commit, so the row inserted inside it must be gone.
  EXPECT_TRUE(tolmar::queryRows(*database, "SELECT * FROM releases").empty());
  {
    tolmar::Transaction transaction(*database);
    tolmar::executeStatement(*database, "INSERT INTO releases (dirName) VALUES ('kept')");
    transaction.commit();
  }
  EXPECT_EQ(tolmar::queryRows(*database, "SELECT * FROM releases").size(), 1u);
}

}  // namespace
