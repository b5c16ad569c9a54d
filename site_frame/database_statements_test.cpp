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
    ASSERT_TRUE(platform::createDatabase(folder.path("dupeDB.mdb")));
    database = platform::Database::open(folder.path("dupeDB.mdb"));
    ASSERT_TRUE(database);
  }
  std::vector<std::string> namesContaining(const std::string& word) {
    std::vector<std::string> names;
    auto rows = tolmar::queryRows(*database,
                                  std::string("SELECT dirName FROM releases WHERE dirName LIKE ? ESCAPE '") +
                                      tolmar::kLikeEscape + "' ORDER BY dirID",
                                  {tolmar::likeContaining(word)});
    for (const auto& row : rows) names.push_back(tolmar::columnText(row, 0));
    return names;
  }
  testsite::TemporaryFolder folder;
  std::optional<platform::Database> database;
};

TEST_F(DatabaseStatementsTest, LikePatternsMatchTheWordItself) {
  for (const char* name : {"Some_Release-GRP", "SomeXRelease-GRP", "100%_Pure", "100 Pure", "back\\slash", "plain"}) {
    tolmar::executeStatement(*database, "INSERT INTO releases (dirName) VALUES (?)", {std::string(name)});
  }
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesContaining("e_R"), (Names{"Some_Release-GRP"}));
  EXPECT_EQ(namesContaining("some_release"), (Names{"Some_Release-GRP"}));  // letter case ignored
  EXPECT_EQ(namesContaining("100%"), (Names{"100%_Pure"}));
  EXPECT_EQ(namesContaining("%"), (Names{"100%_Pure"}));
  EXPECT_EQ(namesContaining("k\\s"), (Names{"back\\slash"}));
  EXPECT_EQ(namesContaining("").size(), 6u);  // an empty word matches every name
  EXPECT_EQ(tolmar::likeContaining("a%b_c\\"), "%a\\%b\\_c\\\\%");
}

TEST_F(DatabaseStatementsTest, FailuresThrowTheDatabasesDescription) {
  try {
    tolmar::queryRows(*database, "SELECT * FROM missingTable");
    FAIL() << "no failure";
  } catch (const tolmar::StepFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("missingTable"), std::string::npos);
  }
  EXPECT_THROW(tolmar::executeStatement(*database, "DELETE FROM missingTable"), tolmar::StepFailure);
}

TEST_F(DatabaseStatementsTest, ATransactionWithoutCommitLeavesNothing) {
  {
    tolmar::Transaction transaction(*database);
    tolmar::executeStatement(*database, "INSERT INTO releases (dirName) VALUES ('kept?')");
  }
  EXPECT_TRUE(tolmar::queryRows(*database, "SELECT * FROM releases").empty());
  {
    tolmar::Transaction transaction(*database);
    tolmar::executeStatement(*database, "INSERT INTO releases (dirName) VALUES ('kept')");
    transaction.commit();
  }
  EXPECT_EQ(tolmar::queryRows(*database, "SELECT * FROM releases").size(), 1u);
}

}  // namespace
