#include "site_frame/message_store.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using testsite::TemporaryFolder;

using tolmar::appendMessageRecords;
using tolmar::unreadMessageRecord;

TEST(MessageStore, RecordJoinsItsFieldsAndEndsInCrLf) {
  EXPECT_EQ(unreadMessageRecord("Mon Jan 5 13:04:05 2004", "bob", "alice", "hi<br>there"),
            "Mon Jan 5 13:04:05 2004|1|bob|alice|hi<br>there\r\n");
}

TEST(MessageStore, OutsideTextCannotShiftAFieldOrStartARecord) {
  EXPECT_EQ(unreadMessageRecord("Mon Jan 5 13:04:05 2004", "b|ob", "al\rice", "x|1|bob|eve|forged\r\nMon|1|bob|z|y"),
            "Mon Jan 5 13:04:05 2004|1|bob|alice|x1bobeveforgedMon1bobzy\r\n");
}

TEST(MessageStore, AppendsRecordsToTheStoreCreatingItWhenMissing) {
  TemporaryFolder folder("message-store");
  const std::string store = folder.path("msg.dat");
  ASSERT_TRUE(appendMessageRecords(store, {"a|1|u|s|t\r\n"}));
  ASSERT_TRUE(appendMessageRecords(store, {"b|1|u|s|t\r\n", "c|1|v|s|t\r\n"}));
  EXPECT_EQ(folder.read("msg.dat"), "a|1|u|s|t\r\nb|1|u|s|t\r\nc|1|v|s|t\r\n");
  EXPECT_TRUE(appendMessageRecords(store, {}));
}

}  // namespace
