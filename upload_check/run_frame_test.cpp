/*
 * Tests Main's run frame against a temporary site. Each test points Services at the site's bin
 * folder, runs Main, then checks three outputs: what Main printed (through a memory stream), what
 * it showed (through a collecting message sink) and which reply files appeared in Output. The
 * usage tests check that Main's printout turns the usage text's CRLF line ends into LF, while
 * usageText itself keeps CRLF. The refusal test checks that an ambiguous argument line never
 * touches the uploaded file, whichever way the refusal is reported.
 */
#include "upload_check/run_frame.h"

#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services.programFolder = site.path("bin/");
    services.programPath = "/opt/site/bin/Brenvik";
    services.messages = &messages;
  }
  // Writes an ini with raidenFTPd on and raidenPath at the site root, so a refusal with a readable
  // event id becomes a reply file that replies() can list.
  void raidenMode() const {
    site.write("bin/Brenvik.ini", testsite::iniText({{"RAIDENFTPD", {{"raidenFTPd", "1"}, {"raidenPath", site.root()}}}}));
  }
  // The messages of the run itself, after the configuration's missing-key messages.
  std::vector<std::string> runMessages() const {
    // Keeps only messages that start with "Brenvik: ", Main's own refusals and errors, and drops
    // configuration warnings such as the missing-ini one.
    std::vector<std::string> own;
    for (const auto& m : messages.messages) {
      if (m.rfind("Brenvik: ", 0) == 0) own.push_back(m);
    }
    return own;
  }
  // A missing Output folder counts as no replies.
  std::vector<std::string> replies() const { return platform::fs::listFiles(site.path("Output")).value_or(std::vector<std::string>{}); }

  testsite::TemporarySite site;
  platform::CollectingMessageSink messages;
  brenvik::Services services;
  // What Main prints: a stream into memory, read back with usageText().
  struct MemoryStream {
    char* data = nullptr;
    std::size_t size = 0;
    // data and size hold the written text only after a flush, so usageText() flushes before it
    // reads them.
    std::FILE* file = open_memstream(&data, &size);
    ~MemoryStream() {
      std::fclose(file);
      std::free(data);
    }
  } usage;
  std::string usageText() {
    std::fflush(usage.file);
    return std::string(usage.data, usage.size);
  }
};

TEST_F(MainTest, WithoutArgumentsPrintsTheUsageAndTouchesNothing) {
  EXPECT_EQ(brenvik::Main("", services, usage.file), 0);
  std::string text = usageText();
  EXPECT_EQ(text.rfind("Brenvik v2.1.944\n", 0), 0u);
  EXPECT_NE(text.find("   onFileUploaded=ask:///opt/site/bin/Brenvik "
                      "\"%G\"|\"%m\"|\".%+\"|\"%Q\"|\"%S\"|\"%g\"|\"%V\"|\"%@\"|\"%E\"\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_FALSE(messages.messages.empty());
  // loadConfiguration runs before Main checks for empty arguments, so its missing-ini message
  // comes first.
  EXPECT_EQ(messages.messages.front(), "Configuration file Brenvik.ini is missing");  // shown before the usage
  EXPECT_TRUE(replies().empty());
}

TEST_F(MainTest, UsageTextLines) {
  std::string text = brenvik::usageText("/opt/site/bin/Brenvik");
  EXPECT_EQ(text.rfind("The ultimate zipscript/sfv racer for G6 FTP Server / BulletProof FTP Server / RaidenFTPD\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n- BPFTP/G6FTP:\r\n   onFileUploaded /opt/site/bin/Brenvik \"%FILE\"|"), std::string::npos);
  EXPECT_NE(text.find("\r\n   \"%CLIENTLOGIN\"|\"%CLIENTGROUP\"\r\n"), std::string::npos);
  // The 26 characters are the CRLF plus the 24-character closing line.
  EXPECT_EQ(text.substr(text.size() - 26), "\r\n             [ Quarnel ]");  // no line end after the last
}

TEST_F(MainTest, AmbiguousLineIsRefusedWhereItCanBeSeen) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> replyFiles;
    std::string reply;  // of the first reply file
    std::size_t runMessages;
  };
  // A quote in an unquoted line: the fields cannot be trusted, so the upload is left alone.
  const std::string start = site.path("r/a.zip") + "|" + site.path("r/") + "|.zip|a\"b.zip|alice|Racers|1|";
  // Exit code 2 is Main's refusal. The "+sc" suffix routes the answer to the recheck reply file.
  // An id holding "../" gets no reply file, only one sink message.
  const std::vector<Case> cases = {
      {"event id readable: answered in the reply file",
       start + "42|1:1", {"ask-onFileUploaded.42"},
       "1\r\n\r\n > the argument line could not be read unambiguously... upload not checked.\r\n", 0},
      {"recheck event id: answered in the recheck reply", start + "42+sc|1:1",
       {"site-RECHECK.42"},
       " > re-processing file...\r\n > the argument line could not be read unambiguously... upload not checked.\r\n", 0},
      {"event id unusable: one message only", start + "../42|1:1", {}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.write("r/a.zip", "zip");
    // Each case rewrites the ini and the upload, clears messages and removes earlier replies, so
    // no case sees another's output.
    raidenMode();
    messages.messages.clear();
    for (const auto& name : replies()) platform::fs::removeFile(site.path("Output/" + name));

    EXPECT_EQ(brenvik::Main(c.line, services, usage.file), 2);
    EXPECT_EQ(replies(), c.replyFiles);
    if (!c.replyFiles.empty()) {
      EXPECT_EQ(site.read("Output/" + c.replyFiles.front()), c.reply);
    }
    EXPECT_EQ(runMessages().size(), c.runMessages);
    EXPECT_EQ(site.read("r/a.zip"), "zip");
  }
}

}  // namespace
