// The names of a release's files as the server's control record holds them, end to end: Brenvik
// checks uploads and the SFV, Tolmar nukes and unnukes, and every file's uploader is the one charged
// and paid back, whatever its name and however it came to it.
#include "tests/support/brenvik_site.h"
#include "tests/support/sfv_files.h"
#include "tests/support/tolmar_site.h"

#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using records::AclFileServerControl;

constexpr std::size_t kMiB = 1024 * 1024;
const std::string kRelease = "ftp/iso/Own.Release-GRP/";

// Tolmar and Brenvik on one site: the ISO section ftp/iso of Brenvik, where the nuker works.
class RecordSite : public testsite::TolmarSite {
 public:
  RecordSite() {
    testsite::installBrenvikBeside(*this);
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = path("ftp/iso");
  }

  void brenvikSetting(const std::string& line, const std::string& replacement) const {
    write("bin/Brenvik.ini", platform::replaceAll(read("bin/Brenvik.ini"), line, replacement));
  }
  // The file is in place as the server has it after the upload; Brenvik checks it.
  void upload(const std::string& relative, const std::string& bytes, const std::string& user, const std::string& group,
              const std::string& eventId) const {
    testsite::checkUpload(*this, relative, bytes, user, group, eventId);
  }
  std::string askReply(const std::string& eventId) const { return read("raiden/Output/ask-onFileUploaded." + eventId); }
  std::string owner(const std::string& relative) const { return testsite::recordOwner(*this, relative); }
  std::string credits(const std::string& user) const { return testsite::userCredits(*this, user); }

  testsite::SiteCaller nuker;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RecordNames, AFileThatWaitedForTheSfvKeepsItsUploaderAndHisNukeCharge) {
  RecordSite site;
  const std::string own(kMiB, 'o'), other(kMiB, 'p');
  site.write("work/own.r00", own);
  site.write("work/own.r01", other);
  testsite::makeSfv(site.path("work/own.sfv"), {site.path("work/own.r00"), site.path("work/own.r01")});

  // bob's volume arrives first and waits; alice's SFV tests it good and brings it back.
  site.upload(kRelease + "own.r00", own, "bob", "Couriers", "1");
  ASSERT_TRUE(site.exists(kRelease + "own.r00-not_tested"));
  site.upload(kRelease + "own.sfv", site.read("work/own.sfv"), "alice", "Racers", "2");
  ASSERT_TRUE(contains(site.askReply("2"), "   CRC check: own.r00, file is GOOD...")) << site.askReply("2");
  EXPECT_EQ(site.owner(kRelease + "own.r00"), "bob/Couriers");
  site.upload(kRelease + "own.r01", other, "alice", "Racers", "3");
  EXPECT_EQ(site.owner(kRelease + "own.r01"), "alice/Racers");

  std::string reply = site.siteCommand("NUKE Own.Release-GRP 2 bad", site.nuker);
  EXPECT_TRUE(contains(reply, " Nukee: bob@Couriers  Bytes: 1.00MB Credit Lost: 2.00MB\r\n")) << reply;
  EXPECT_EQ(site.credits("bob"), "118.5");
  reply = site.siteCommand("UNNUKE Own.Release-GRP sorry", site.nuker);
  EXPECT_TRUE(contains(reply, " User: bob@Couriers  Bytes: 1.00MB Credit Gain: 2.00MB\r\n")) << reply;
  EXPECT_EQ(site.credits("bob"), "120.5");
  EXPECT_EQ(site.credits("alice"), "2500");
}

TEST(RecordNames, NamesTheServerRecordedRawAreChargedAndStayRaw) {
  RecordSite site;
  // A backslash is a character of a Linux name; the server's row names the file as it is.
  site.write(kRelease + "old\\new.r00", std::string(kMiB, 'x'));
  const std::string row = "old\\new.r00\tbob\tCouriers\t766\t0\r\n";
  site.write(kRelease + ".raidenftpd.acl", row);

  std::string reply = site.siteCommand("NUKE Own.Release-GRP 1 bad", site.nuker);
  EXPECT_TRUE(contains(reply, " Nukee: bob@Couriers  Bytes: 1.00MB Credit Lost: 1.00MB\r\n")) << reply;
  EXPECT_EQ(site.credits("bob"), "119.5");
  // The marker's row joined the record; the row the server wrote reads as it did.
  const std::string nukedRecord = site.read("ftp/iso/[NUKED]-Own.Release-GRP-[NUKED]/.raidenftpd.acl");
  EXPECT_EQ(nukedRecord.substr(0, row.size()), row);
  EXPECT_FALSE(contains(nukedRecord, "\\\\"));
  reply = site.siteCommand("UNNUKE Own.Release-GRP sorry", site.nuker);
  EXPECT_EQ(site.credits("bob"), "120.5");
  EXPECT_EQ(site.read(kRelease + ".raidenftpd.acl"), row);
}

TEST(RecordNames, AnUploadNamedWithATabOrLineBreakIsRefused) {
  RecordSite site;
  for (const std::string name : {"a\tb.r00", "c\r\nd.r00"}) {
    SCOPED_TRACE(name);
    site.upload(kRelease + name, "bytes", "bob", "Couriers", "1");
    EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > " + platform::blankedChars(name, "\t\r\n") +
                                      " not accepted... deleting...\r\n > its name holds a tab or a line break.\r\n\r\n");
    EXPECT_FALSE(site.exists(kRelease + name));
    EXPECT_FALSE(site.exists("check/Own.Release-GRP.crc"));
    std::filesystem::remove(site.path("raiden/Output/ask-onFileUploaded.1"));
  }
}

TEST(RecordNames, AnSfvEntryHoldingByteZeroTouchesNoOtherFile) {
  RecordSite site;
  site.brenvikSetting("deleteBadFiles=0", "deleteBadFiles=1");
  const std::string volume(kMiB, 'a');
  site.upload(kRelease + "a.r00", volume, "alice", "Racers", "1");
  ASSERT_TRUE(site.exists(kRelease + "a.r00-not_tested"));
  const std::string crc = testsite::crcText(volume);
  site.upload(kRelease + "a.sfv", "a.r00 " + crc + "\r\n" + std::string("a.r00\0x.r01 deadbeef\r\n", 22), "bob", "Couriers",
              "2");
  const std::string reply = site.askReply("2");
  EXPECT_TRUE(contains(reply, " > processing SFV file... waiting 1 file...\r\n   CRC check: a.r00, file is GOOD...\r\n"))
      << reply;
  EXPECT_FALSE(contains(reply, "BAD"));
  EXPECT_EQ(reply.find('\0'), std::string::npos);
  EXPECT_EQ(site.read(kRelease + "a.r00"), volume);
  EXPECT_EQ(site.owner(kRelease + "a.r00"), "alice/Racers");
  EXPECT_EQ(site.credits("alice"), "2500.00");
  for (const char* other : {"a.r00-bad", "a.r00-missing", "x.r01-missing"}) EXPECT_FALSE(site.exists(kRelease + other)) << other;
}

TEST(RecordNames, AReleaseWhoseNukedNameWouldPassTheLimitIsNukedAndUnnuked) {
  RecordSite site;
  // 245 bytes, a two-byte character across the byte where the nuked name must end.
  const std::string name = std::string(238, 'a') + "\xC3\xA9" + "bbbbb";
  ASSERT_EQ(name.size(), 245u);
  const std::string nuked = "[NUKED]-" + std::string(238, 'a') + "-[NUKED]";
  site.write("ftp/iso/" + name + "/x.r00", std::string(kMiB, 'x'));
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/iso/" + name + "/x.r00"), {"", "bob", "Couriers", "766", "0"}));

  // Unnuked by the release's name, or by the nuked folder's as a listing shows it: the whole name is back.
  for (const std::string& typed : {name, nuked}) {
    SCOPED_TRACE(typed == name ? "the release's name" : "the nuked folder's name");
    std::string reply = site.siteCommand("NUKE " + name + " 1 bad", site.nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
    EXPECT_TRUE(site.exists("ftp/iso/" + nuked + "/x.r00"));
    EXPECT_EQ(site.credits("bob"), "119.5");

    // A name longer than any release's is none of them, though it begins alike.
    EXPECT_EQ(site.siteCommand("UNNUKE " + name + std::string(20, 'c') + " sorry", site.nuker),
              " Syntax:  SITE UNNUKE <directory> <comment>");
    EXPECT_TRUE(site.exists("ftp/iso/" + nuked + "/x.r00"));

    reply = site.siteCommand("UNNUKE " + typed + " sorry", site.nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.");
    EXPECT_TRUE(site.exists("ftp/iso/" + name + "/x.r00"));
    EXPECT_FALSE(site.exists("ftp/iso/" + nuked));
    EXPECT_EQ(site.credits("bob"), "120.5");
  }
}

}  // namespace
