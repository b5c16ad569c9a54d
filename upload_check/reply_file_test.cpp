/*
 * Tests writeReply and the server-control wrappers against a temporary site. The fixture points
 * the reply file at Output/ask-onFileUploaded.4711 and sets user "alice" and group "Racers". Each
 * test then drives successful writes, failing ones (a folder in the file's place, a full disk) or
 * a recording server control. It checks the reply file, timings, messages, error.log and the rows
 * the server control keeps.
 */
#include "upload_check/reply_file.h"

#include "platform/message_sink.h"
#include "records/server_control.h"
#include "tests/support/full_disk.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// replyBase plus requestId gives the one reply path that reply() reads back.
class ReplyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context.replyBase = site.path("Output/ask-onFileUploaded.");
    context.requestId = "4711";
    context.userName = "alice";
    context.groupName = "Racers";
  }
  std::string reply() const { return site.read("Output/ask-onFileUploaded.4711"); }

  testsite::TemporarySite site;
  brenvik::RunContext context;
};

TEST_F(ReplyFileTest, TextsAreAppendedInOrderWithCrLf) {
  struct Case {
    const char* name;
    bool askMode;
    std::vector<std::string> texts;
    std::string expected;
  };
  // writeReply always adds CR LF, so "1\r\n" becomes "1\r\n\r\n"; "%" is doubled only when askMode
  // is true.
  const std::vector<Case> cases = {
      {"ask opening: line 1 and an empty line", true, {"1\r\n"}, "1\r\n\r\n"},
      {"percent doubled in ask mode", true, {" > 50% done, 100%"}, " > 50%% done, 100%%\r\n"},
      {"percent kept in recheck mode", false, {" > 50% done"}, " > 50% done\r\n"},
      {"empty text is an empty line", true, {""}, "\r\n"},
      {"call order, and one text of several lines", true, {"1\r\n", " > a\r\n > b", " > c"},
       "1\r\n\r\n > a\r\n > b\r\n > c\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is emptied before each case, so each expectation covers only that case's texts.
    site.write("Output/ask-onFileUploaded.4711", "");
    context.askMode = c.askMode;
    for (const auto& text : c.texts) EXPECT_TRUE(brenvik::writeReply(context, text));
    EXPECT_EQ(reply(), c.expected);
  }
}

TEST_F(ReplyFileTest, CreatesAMissingFileAndGivesUpOnAFolder) {
  testsite::WorkingFolder here(site.root());  // the lost reply is recorded in error.log here
  // The first write creates the reply file, which does not exist yet.
  EXPECT_TRUE(brenvik::writeReply(context, " > first"));
  EXPECT_EQ(reply(), " > first\r\n");

  // A reply path that can never be written: the writer stops after its bounded tries.
  site.makeFolder("Output/ask-onFileUploaded.4712");
  context.requestId = "4712";
  auto started = std::chrono::steady_clock::now();
  // With a 1 ms pause, all kReplyAttempts tries stay well under the two-second bound.
  EXPECT_FALSE(brenvik::writeReply(context, " > lost", std::chrono::milliseconds(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(ReplyFileTest, AnUnwritableReplyIsReportedOnceAndCostsItsWaitOnce) {
  testsite::WorkingFolder here(site.root());  // error.log goes to the current folder
  platform::CollectingMessageSink messages;
  context.services.messages = &messages;
  site.makeFolder("Output/ask-onFileUploaded.4711");  // a folder in the reply file's place
  const auto pause = std::chrono::milliseconds(20);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(brenvik::writeReply(context, " > first", pause));
  auto firstCall = std::chrono::steady_clock::now() - started;
  // The tries are separated by pauses, so 50 tries wait at least 49 of them: 49 × 20 ms = 980 ms.
  EXPECT_GE(firstCall, pause * (brenvik::kReplyAttempts - 1));
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(brenvik::writeReply(context, " > second", pause));
  EXPECT_FALSE(brenvik::writeReply(context, " > third", pause));
  // Two later failing calls must together take under 40 ms, which allows no retry loop after the
  // first failure.
  EXPECT_LT(std::chrono::steady_clock::now() - started, pause * 2) << "later texts try once";

  // replyUnwritable limits the report to one message and one error.log record; find equal to rfind
  // proves a single "ID: writeReply".
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("ask-onFileUploaded.4711"), std::string::npos);
  std::string log = site.read("error.log");
  EXPECT_NE(log.find("ID: writeReply"), std::string::npos);
  EXPECT_EQ(log.find("ID: writeReply"), log.rfind("ID: writeReply")) << "one record per run";
}

// The disk of the server's Output folder runs full while the run answers: the server finds the whole
// answer or none, never one without its first line (the verdict), and the operator learns the path
// and the reason.
TEST_F(ReplyFileTest, AReplyTheDiskCannotHoldIsWholeOrAbsent) {
  testsite::WorkingFolder here(site.root());  // error.log lies on another disk
  platform::CollectingMessageSink messages;
  context.services.messages = &messages;
  context.askMode = true;
  const auto pause = std::chrono::milliseconds(1);
  // Two texts are written before the disk fills, so a later failure has something to take back.
  EXPECT_TRUE(brenvik::writeReply(context, "1\r\n", pause));
  EXPECT_TRUE(brenvik::writeReply(context, " > a.r00 accepted...", pause));
  {
    // Inside this scope writes under Output/ fail for lack of space.
    testsite::FullDiskStandIn full(3, site.path("Output/"));
    EXPECT_FALSE(brenvik::writeReply(context, " .--<<<  R A C E R S  >>>", pause));
  }
  // Space is back, yet writing still fails and the reply file is gone: the earlier texts were
  // taken back.
  EXPECT_FALSE(brenvik::writeReply(context, " > later", pause)) << "space came back, but the answer lost its middle";
  EXPECT_FALSE(site.exists("Output/ask-onFileUploaded.4711"));
  // The message names the path, the system's reason and what follows for the server.
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Brenvik: the reply file " + site.path("Output/ask-onFileUploaded.4711") +
                                                        " cannot be written (No space left on device); the server gets no answer"});
  EXPECT_NE(site.read("error.log").find("ID: writeReply\r\n"), std::string::npos);
  EXPECT_NE(site.read("error.log").find("Error description : Path/File access error (No space left on device)\r\n"),
            std::string::npos);
}

// Records what the checker asks of the server.
class RecordingServerControl : public records::ServerControl {
 public:
  // Mirrors the arguments of setPathAccess; the defaulted == lets EXPECT_EQ compare whole vectors
  // of calls.
  struct Call {
    std::string mode, user, group, path;
    std::int16_t first, second;
    bool operator==(const Call&) const = default;
  };
  // Every selected path is recorded so the test can check which one was asked about last.
  bool selectPath(const std::string& path) override {
    selected.push_back(path);
    return true;
  }
  // The status is whatever the test set; nullopt stands for a status that cannot be read.
  std::optional<std::string> pathStatus() override { return status; }
  std::optional<std::string> pathOwner() override { return std::nullopt; }
  std::optional<std::string> pathGroup() override { return std::nullopt; }
  bool setPathAccess(const std::string& mode, const std::string& user, const std::string& group, const std::string& path,
                     std::int16_t first, std::int16_t second) override {
    calls.push_back({mode, user, group, path, first, second});
    return true;
  }
  std::vector<Call> calls;
  std::vector<std::string> selected;
  std::optional<std::string> status;
};

TEST_F(ReplyFileTest, AccessWrappersPassModeUserGroupAndPath) {
  RecordingServerControl server;
  context.services.serverControl = &server;
  brenvik::chmodWritable(context, "/r/a.zip");
  brenvik::chmodReadOnly(context, "/s/.r--INCOMPLETE");
  brenvik::chmodReadOnlyFolder(context, "/r/[ tag ]");
  brenvik::chmodWritableGroup(context, "/m/Album-GRP/", "Techno");
  brenvik::chmodWritableGroup(context, "/m/Other-GRP/", "");
  // Writable calls pass "766" and read-only ones "544"; the group comes from the context unless
  // chmodWritableGroup names one, even an empty one.
  const std::vector<RecordingServerControl::Call> expected = {
      {"766", "alice", "Racers", "/r/a.zip", 1, 0},     {"544", "alice", "Racers", "/s/.r--INCOMPLETE", 1, 0},
      {"544", "alice", "Racers", "/r/[ tag ]", 1, 0},   {"766", "alice", "Techno", "/m/Album-GRP/", 1, 0},
      {"766", "alice", "", "/m/Other-GRP/", 1, 0},
  };
  EXPECT_EQ(server.calls, expected);

  // Without the server control every call does nothing.
  context.services.serverControl = nullptr;
  brenvik::chmodWritable(context, "/r/b.zip");
  EXPECT_EQ(server.calls.size(), expected.size());
}

TEST_F(ReplyFileTest, MarkedGoodAsksForThePathSelectedLast) {
  RecordingServerControl server;
  context.services.serverControl = &server;
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true}, {"0", false}, {"2", false}, {"x", false}, {std::nullopt, true}};  // unreadable: treated as good
  for (const auto& [status, good] : cases) {
    server.status = status;
    EXPECT_EQ(brenvik::isMarkedGood(context, "/r/a.zip"), good) << status.value_or("<none>");
  }
  EXPECT_EQ(server.selected.back(), "/r/a.zip");
}

// Waiting files the run renamed: a row follows its file to the new name, owner kept; the row of one
// deleted under its new name before the moves were recorded goes; one still under its old name stays.
TEST_F(ReplyFileTest, MovedEntriesTakeTheirRowsAlongOrLoseThemWithTheFile) {
  records::AclFileServerControl server;
  context.services.serverControl = &server;
  const std::string folder = site.path("ftp/iso/Rel-GRP/");
  site.write("ftp/iso/Rel-GRP/a.r00", "good");
  site.write("ftp/iso/Rel-GRP/c.r00-not_tested", "waits");
  for (const char* name : {"a.r00-not_tested", "b.r00-not_tested", "c.r00-not_tested"}) {
    // Three rows are stored under the waiting names, owned by bob of Couriers.
    ASSERT_TRUE(records::AclFileServerControl::storeEntry(folder + name, {"", "bob", "Couriers", "766", "0"}));
  }
  // a.r00-not_tested is gone and a.r00 exists, so its row moves; b exists under neither name, so
  // its row goes; c still has its old name, so it stays.
  brenvik::recordMovedEntries(context, folder,
                              {{"a.r00-not_tested", "a.r00"}, {"b.r00-not_tested", "b.r00"}, {"c.r00-not_tested", "c.r00"}});
  // Two rows remain: a's under its new name with bob and Couriers kept, and c's under its old
  // name.
  EXPECT_EQ(site.read("ftp/iso/Rel-GRP/.raidenftpd.acl"),
            "a.r00\tbob\tCouriers\t766\t0\r\nc.r00-not_tested\tbob\tCouriers\t766\t0\r\n");
}

}  // namespace
