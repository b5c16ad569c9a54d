/*
 * Tests DatabaseLink against database files in a temporary folder that is made the working folder.
 * It covers a good open, a missing file, a file that is no database and a file locked past the
 * busy wait. Each case checks which error boxes were shown and that the file on disk was left as
 * it was.
 */
#include "site_frame/database_link.h"

#include "platform/message_sink.h"
#include "site_frame/error_box.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

class DatabaseLinkTest : public ::testing::Test {
 protected:
  testsite::TemporaryFolder site;
  // Declared after site, so the folder exists before it becomes the working folder.
  testsite::WorkingFolder here{site.root()};  // the databases are opened by bare name
  platform::CollectingMessageSink messages;
  tolmar::DatabaseLink link{&messages};
};

TEST_F(DatabaseLinkTest, OpensAnExistingDatabaseByName) {
  ASSERT_TRUE(platform::createDatabase(site.path("dupeDB.mdb")));
  EXPECT_TRUE(link.openDatabase("dupeDB"));
  EXPECT_EQ(link.fileName(), "dupeDB.mdb");
  EXPECT_TRUE(link.database().query("SELECT COUNT(*) FROM releases").has_value());
  link.closeDatabase();
  EXPECT_FALSE(link.isOpen());
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DatabaseLinkTest, AMissingDatabaseIsReportedAndNeverCreated) {
  EXPECT_FALSE(link.openDatabase("Tolmar"));
  // The failed open must leave no file behind.
  EXPECT_FALSE(site.exists("Tolmar.mdb"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("Tolmar.mdb"), std::string::npos);
  // A query on the closed link fails its own step; closing it is reported a second time.
  EXPECT_THROW(link.database(), tolmar::StepFailure);
  link.closeDatabase();
  // The second box comes from closing a link that is not open; database() only throws and shows no
  // box.
  EXPECT_EQ(messages.messages.size(), 2u);
}

TEST_F(DatabaseLinkTest, AFileThatIsNoDatabaseIsReported) {
  site.write("Tolmar.mdb", "not a database at all, just text that is long enough to have a header");
  EXPECT_FALSE(link.openDatabase("Tolmar"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("The database file 'Tolmar.mdb' is not a database"), std::string::npos)
      << messages.messages[0];
  // The text file is unchanged after the failed open.
  EXPECT_EQ(site.read("Tolmar.mdb"), "not a database at all, just text that is long enough to have a header");
}

TEST_F(DatabaseLinkTest, AFileHeldLockedPastTheBusyWaitIsReportedAsBusy) {
  ASSERT_TRUE(platform::createDatabase(site.path("Tolmar.mdb")));
  auto holder = platform::Database::open(site.path("Tolmar.mdb"));
  ASSERT_TRUE(holder);
  // The rollback journal, where a writer's exclusive lock keeps readers out.
  ASSERT_TRUE(holder->execute("PRAGMA journal_mode=DELETE"));
  // The exclusive transaction with a pending write keeps the lock held while holder lives, well
  // past the short wait below.
  ASSERT_TRUE(holder->execute("BEGIN EXCLUSIVE"));
  ASSERT_TRUE(holder->execute("INSERT INTO alerts (alertNum) VALUES (1)"));

  // A 50 ms wait keeps the test short while still outlasting nothing, since the lock is never
  // released.
  tolmar::DatabaseLink shortWait{&messages, std::chrono::milliseconds(50)};
  EXPECT_FALSE(shortWait.openDatabase("Tolmar"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("The database file 'Tolmar.mdb' is busy: another program held it locked"),
            std::string::npos)
      << messages.messages[0];
  // The busy cause must not also be reported as a file that is no database.
  EXPECT_EQ(messages.messages[0].find("not a database"), std::string::npos);
}

}  // namespace
