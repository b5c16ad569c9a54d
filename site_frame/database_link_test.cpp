#include "site_frame/database_link.h"

#include "platform/message_sink.h"
#include "site_frame/error_box.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

class DatabaseLinkTest : public ::testing::Test {
 protected:
  testsite::TemporaryFolder site;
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
  EXPECT_FALSE(site.exists("Tolmar.mdb"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("Tolmar.mdb"), std::string::npos);
  // A query on the closed link fails its own step; closing it is reported a second time.
  EXPECT_THROW(link.database(), tolmar::StepFailure);
  link.closeDatabase();
  EXPECT_EQ(messages.messages.size(), 2u);
}

TEST_F(DatabaseLinkTest, AFileThatIsNoDatabaseIsReported) {
  site.write("Tolmar.mdb", "not a database at all, just text that is long enough to have a header");
  EXPECT_FALSE(link.openDatabase("Tolmar"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(site.read("Tolmar.mdb"), "not a database at all, just text that is long enough to have a header");
}

}  // namespace
