/*
 * Checks that the stderr sink flattens line ends into one line per message, and that the
 * collecting sink keeps each text unchanged.
 */
#include "platform/message_sink.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageSink, StderrShowsOneLinePerMessage) {
  platform::StderrMessageSink sink;
  ::testing::internal::CaptureStderr();
  sink.show("the parameter scriptPath is missing in config file");
  // CR and LF each become a space, so this message carries two spaces.
  sink.show("two\r\nlines");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the parameter scriptPath is missing in config file\ntwo  lines\n");

  platform::CollectingMessageSink collecting;
  platform::MessageSink& any = collecting;
  any.show("a");
  any.show("b\r\n");
  EXPECT_EQ(collecting.messages, (std::vector<std::string>{"a", "b\r\n"}));
}

}  // namespace
