/*
 * Tests the announce writers against a real file in a temporary folder. They check how lines are
 * ended and cleaned, that bad targets and empty groups create nothing, and that groups written at
 * the same time stay together.
 */
#include "upload_check/announce.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class AnnounceTest : public ::testing::Test {
 protected:
  // Each test starts with its own announce file in the folder; a test that needs another target
  // overwrites announceFile.
  void SetUp() override { context.config.announceFile = folder.path("announce.txt"); }
  std::string announced() const { return folder.read("announce.txt"); }

  testsite::TemporaryFolder folder{"announce"};
  brenvik::RunContext context;
};

TEST_F(AnnounceTest, LinesAreAppendedWithCrLfAndNoLineBreaksInside) {
  folder.write("announce.txt", "earlier line\r\n");
  brenvik::announce(context, "one\r\nline");  // CR and LF are dropped, not replaced
  brenvik::announceLines(context, {"first", "sec\nond", ""});
  brenvik::announceLines(context, {});
  // The earlier line stays, CR and LF inside a line vanish, the empty string becomes a bare CR LF,
  // and the empty group adds nothing.
  EXPECT_EQ(announced(), "earlier line\r\noneline\r\nfirst\r\nsecond\r\n\r\n");
}

TEST_F(AnnounceTest, NothingIsWrittenWhereTheFileCannotBeMade) {
  // An empty path and a path under a folder that does not exist must both fail quietly, without
  // throwing.
  for (const std::string& file : {std::string(), folder.path("missing/announce.txt")}) {
    SCOPED_TRACE("announceFile '" + file + "'");
    context.config.announceFile = file;
    EXPECT_NO_THROW(brenvik::announceLines(context, {"line"}));
  }
  EXPECT_FALSE(folder.exists("missing"));
  // An empty group makes no file either.
  context.config.announceFile = folder.path("announce.txt");
  brenvik::announceLines(context, {});
  EXPECT_FALSE(folder.exists("announce.txt"));
}

// Runs of one race append at the same time: the lines of one group must stand together.
TEST_F(AnnounceTest, AGroupIsNeverSplitByAnotherWriter) {
  constexpr int kWriters = 8;
  constexpr int kGroupsEach = 100;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([this, writer] {
      std::string name = "w" + std::to_string(writer);
      for (int group = 0; group < kGroupsEach; ++group) {
        brenvik::announceLines(context, {name + " head", name + " row 1", name + " row 2"});
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::vector<std::string> lines;
  std::string text = announced();
  // Splits only on CR LF, so any text after the last CR LF is not counted.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // 8 writers of 100 groups of 3 lines give 2400 lines; a lost or extra line fails here.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kGroupsEach * 3));
  // Each group starts at every third line, and its two rows must carry the writer name taken from
  // its head.
  for (std::size_t at = 0; at < lines.size(); at += 3) {
    std::string name = lines[at].substr(0, lines[at].find(' '));
    EXPECT_EQ(lines[at], name + " head");
    EXPECT_EQ(lines[at + 1], name + " row 1");
    EXPECT_EQ(lines[at + 2], name + " row 2");
  }
}

}  // namespace
