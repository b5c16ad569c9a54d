/*
 * Exercises appendReply against a temporary site with a collecting message sink, writing for event
 * id "4711". The tests cover ordered appends to one reply file, retries until the Output folder
 * appears, a bounded run of tries reported once, and a disk that fills mid-reply, after which the
 * whole file is taken back.
 */
#include "site_frame/reply_writer.h"

#include "platform/message_sink.h"
#include "tests/support/full_disk.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ReplyWriterTest : public ::testing::Test {
 protected:
  testsite::TemporaryFolder site;
  platform::CollectingMessageSink messages;
  // The Output folder is only named here. Each test that needs it creates it, and one test never
  // does.
  tolmar::ReplyFolder folder{site.path("Output/"), "4711"};
};

TEST_F(ReplyWriterTest, AppendsEveryCallInOrder) {
  site.makeFolder("Output");
  EXPECT_EQ(tolmar::replyPath(folder, "site-SEEN"), site.path("Output/site-SEEN.4711"));
  EXPECT_TRUE(tolmar::appendReply(folder, "", "site-SEEN", &messages));
  EXPECT_TRUE(site.exists("Output/site-SEEN.4711"));  // an empty text still leaves the file
  EXPECT_TRUE(tolmar::appendReply(folder, " first", "site-SEEN", &messages));
  EXPECT_TRUE(tolmar::appendReply(folder, " second\r\n", "site-SEEN", &messages));
  EXPECT_EQ(site.read("Output/site-SEEN.4711"), " first second\r\n");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ReplyWriterTest, AFileThatBecomesWritableGetsTheWholeTextOnce) {
  // The reply folder appears only after the first tries have failed.
  std::thread server([this] {
    std::this_thread::sleep_for(30ms);
    site.makeFolder("Output");
  });
  bool written = tolmar::appendReply(folder, " line one\r\n line two\r\n", "site-HELP2", &messages, 5ms);
  server.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(site.read("Output/site-HELP2.4711"), " line one\r\n line two\r\n");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ReplyWriterTest, AFileThatStaysUnwritableIsReportedOnce) {
  auto started = std::chrono::steady_clock::now();
  // No Output folder is ever made, so every try fails. With 20 tries at 1 ms, the run stays far
  // below the 2 s limit.
  EXPECT_FALSE(tolmar::appendReply(folder, " lost", "site-SEEN", &messages, 1ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // the tries are bounded
  ASSERT_EQ(messages.messages.size(), 1u);
  // rfind from position 0 is a starts-with test on the error box's opening text.
  EXPECT_EQ(messages.messages[0].rfind("Tolmar: An error occured! (error description: ", 0), 0u) << messages.messages[0];
}

// A disk that runs full in the middle of a reply: what the run wrote of it goes again, nothing after
// it is written, and each failed text is reported with the path and the reason.
TEST_F(ReplyWriterTest, AReplyTheDiskCannotHoldIsWholeOrAbsent) {
  site.makeFolder("Output");
  EXPECT_TRUE(tolmar::appendReply(folder, " .--<<<  N U K E S  >>>\r\n", "site-NUKES", &messages));
  {
    // While `full` is in scope, writes into Output/ fail as on a full disk.
    testsite::FullDiskStandIn full(5, site.path("Output/"));
    EXPECT_FALSE(tolmar::appendReply(folder, " | Some.Release-GRP\r\n", "site-NUKES", &messages, 1ms));
  }
  // Once a text has failed, a later text for the same file is refused even with space back. The
  // header line written earlier is removed, so no file remains.
  EXPECT_FALSE(tolmar::appendReply(folder, " `----\r\n", "site-NUKES", &messages, 1ms));
  EXPECT_FALSE(site.exists("Output/site-NUKES.4711"));
  // There is one error box per failed text: the one mid-reply and the later refused one.
  ASSERT_EQ(messages.messages.size(), 2u);
  for (const auto& message : messages.messages) {
    // Both messages must carry the reply path followed by the reason "No space left on device".
    EXPECT_NE(message.find(site.path("Output/site-NUKES.4711") + " (No space left on device)"), std::string::npos) << message;
  }
}

TEST(BrToCrLf, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"one<br>two<BR>three", "one\r\ntwo<BR>three"},
      {"<br><br>", "\r\n\r\n"},
      {"no marks", "no marks"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tolmar::brToCrLf(text), expected) << text;
}

}  // namespace
