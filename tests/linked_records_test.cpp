// The administrator keeps the server's user file and Tolmar's records on another disk and links them
// in: every program changes the files the links lead to, and the links stay links. Where that cannot
// be done (a link that leads nowhere, the other disk full), nothing is changed and every answer says
// so.
#include "tests/support/brenvik_site.h"
#include "tests/support/full_disk.h"
#include "tests/support/hook_site.h"

#include "platform/file_system.h"
#include "records/server_control.h"
#include "records/server_user_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using records::AclFileServerControl;
using testsite::SiteCaller;

constexpr std::uint64_t kMiB = 1024 * 1024;
// The records Tolmar keeps in its data folder, and the server's board of requests.
const std::vector<std::string> kRecords{"tolmar/msg.dat", "tolmar/request.dat", "tolmar/reqlog.dat", "tolmar/nukes.dat",
                                        "tolmar/unnukes.dat", "raiden/message/site-requests.msg"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string firstLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Tolmar, the hooks and Brenvik on one site, with a release of alice's and bob's in the MP3 section.
class LinkedSite : public testsite::HookSite {
 public:
  explicit LinkedSite(std::string disk = "") : disk_(disk.empty() ? root() + "disk/" : std::move(disk)) {
    testsite::installBrenvikBeside(*this);
    makeFolder("raiden/message");
    stdfs::create_directories(disk_);
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = path("ftp/mp3");
    bob.user = "bob";
    upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/02-track.mp3", kMiB, "bob", "Couriers");
    if (!AclFileServerControl::storeEntry(path("ftp/mp3/Rel-GRP"), {"", "alice", "Racers", "777", "0"})) {
      throw std::runtime_error("no server record");
    }
  }

  // The file at `relative` goes to the other disk, and a link (relative, as an administrator makes
  // one) by its name leads there; a missing file is made empty there.
  void moveBehindLink(const std::string& relative) const {
    const std::string moved = disk_ + stdfs::path(relative).filename().string();
    if (exists(relative)) {
      stdfs::copy_file(path(relative), moved);
      stdfs::remove(path(relative));
    } else {
      platform::fs::writeText(moved, "");
    }
    stdfs::create_symlink(stdfs::relative(moved, stdfs::path(path(relative)).parent_path()), path(relative));
  }
  // A link by the name that leads nowhere: the other disk is not there.
  void linkToNowhere(const std::string& relative) const {
    stdfs::remove(path(relative));
    stdfs::create_symlink(path("gone/") + stdfs::path(relative).filename().string(), path(relative));
  }
  // What the file behind the link holds.
  std::string behind(const std::string& relative) const {
    return platform::fs::readText(stdfs::canonical(path(relative)).string()).value_or("(unreadable)");
  }
  // Every link still a link, and nothing but the links beside them and the files beside where they
  // lead (no copy a rewrite left, where its link is or where the rewrite went).
  void expectLinksStay(const std::vector<std::string>& links) const {
    for (const std::string& link : links) {
      EXPECT_TRUE(stdfs::is_symlink(path(link))) << link;
      std::error_code unreadable;
      const stdfs::path target = stdfs::canonical(path(link), unreadable);
      for (const stdfs::path& folder : {stdfs::path(path(link)).parent_path(), target.parent_path()}) {
        if (folder.empty()) continue;
        for (const auto& entry : stdfs::directory_iterator(folder)) {
          const std::string name = entry.path().filename().string();
          EXPECT_FALSE(name.front() == '.' && !contains(name, "raidenftpd")) << "left beside " << link << ": " << name;
        }
      }
    }
  }
  double credits(const std::string& user) const { return std::stod(testsite::userCredits(*this, user)); }
  std::string command(const std::string& text, const SiteCaller& caller) const { return siteCommand(text, caller); }

  SiteCaller nuker, bob;

 private:
  void upload(const std::string& relative, std::uint64_t size, const std::string& user, const std::string& group) {
    write(relative, std::string(size, 'x'));
    if (!AclFileServerControl::storeEntry(path(relative), {"", user, group, "766", "0"})) {
      throw std::runtime_error("no server record");
    }
  }
  std::string disk_;
};

// Brenvik's refund of a refused upload, NUKE and UNNUKE change the credits in the file the user
// file's link leads to, and MSG finds its users there; the link stays.
TEST(LinkedRecords, TheUserFileBehindALinkIsChargedAndPaidBackWhereItLeads) {
  LinkedSite site;
  site.moveBehindLink("raiden/users.txt");
  const double alice = site.credits("alice"), bob = site.credits("bob");

  // An upload refused for its name earns nothing: its credits (1 MiB at 1:3) are taken back.
  testsite::checkUpload(site, "ftp/iso/Names-GRP/a\tb.r00", std::string(kMiB, 'n'), "alice", "Racers", "1");
  EXPECT_FALSE(site.exists("ftp/iso/Names-GRP/a\tb.r00"));
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 3);

  std::string reply = site.command("NUKE Rel-GRP 2 bad", site.nuker);
  EXPECT_EQ(firstLine(reply), " Nuke Completed.") << reply;
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 3 - 6);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob - 2);
  reply = site.command("UNNUKE Rel-GRP sorry", site.nuker);
  EXPECT_EQ(firstLine(reply), " UnNuke Completed.") << reply;
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 3);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);

  EXPECT_EQ(site.command("MSG bob hi", {}), " Message sent successfully to bob\r\n");
  EXPECT_EQ(site.lastRun().err, "");
  site.expectLinksStay({"raiden/users.txt"});
  EXPECT_FALSE(site.exists("disk/.users.txt.journal"));
}

// A user file whose link leads nowhere: no program changes credits or makes a file there, and NUKE,
// UNNUKE and Brenvik say so on stderr, the commands in their answers too. Once the link leads to its
// file again, the next UNNUKE gives back what the nuke took, once.
TEST(LinkedRecords, AUserFileLinkThatLeadsNowhereChangesNoCreditsAndTheAnswersSaySo) {
  LinkedSite site;
  const std::string link = site.path("raiden/users.txt");
  site.moveBehindLink("raiden/users.txt");
  const std::string target = stdfs::read_symlink(link);
  const std::string users = site.behind("raiden/users.txt");
  auto pointTo = [&](const std::string& to) {
    stdfs::remove(link);
    stdfs::create_symlink(to, link);
  };
  pointTo("../gone/users.txt");

  std::string reply = site.command("NUKE Rel-GRP 2 bad", site.nuker);
  EXPECT_EQ(firstLine(reply), " Nuke Completed, but the credits could not be charged.") << reply;
  EXPECT_TRUE(contains(site.lastRun().err, link + " could not be changed: nothing was charged.")) << site.lastRun().err;
  // Nothing is left to give back.
  EXPECT_EQ(site.command("UNNUKE Rel-GRP sorry", site.nuker), " Directory unnuked, but cannot rollback credits.\r\n");
  site.write("ftp/iso/Names-GRP/a\tb.r00", std::string(kMiB, 'n'));
  const auto check = site.run("Brenvik", {testsite::raidenLine(site.path("ftp/iso/Names-GRP/a\tb.r00"), "alice", "Racers", "1")});
  EXPECT_FALSE(site.exists("ftp/iso/Names-GRP/a\tb.r00"));
  EXPECT_TRUE(contains(check.err, "Brenvik: " + link + " could not be changed: the credits of alice were not taken back"))
      << check.err;
  EXPECT_FALSE(site.exists("gone"));
  EXPECT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(site.behind("disk/users.txt"), users);

  // Charged while the link led to the file; the refund finds it gone, then back.
  pointTo(target);
  const double alice = site.credits("alice"), bob = site.credits("bob");
  reply = site.command("NUKE Rel-GRP 2 again", site.nuker);
  EXPECT_EQ(firstLine(reply), " Nuke Completed.") << reply;
  pointTo("../gone/users.txt");
  reply = site.command("UNNUKE Rel-GRP sorry", site.nuker);
  EXPECT_EQ(firstLine(reply), " UnNuke Completed, but the credits could not be given back.") << reply;
  EXPECT_TRUE(contains(site.lastRun().err, link + " could not be changed: nothing was given back.")) << site.lastRun().err;
  pointTo(target);
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 6);
  reply = site.command("UNNUKE Rel-GRP sorry", site.nuker);
  EXPECT_EQ(firstLine(reply), " UnNuke Completed.") << reply;
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
  EXPECT_FALSE(site.exists("gone"));
  site.expectLinksStay({"raiden/users.txt"});
}

// msg.dat, request.dat, reqlog.dat, the nuke logs and the server's board of requests behind links:
// every command writes the files the links lead to, and the links stay.
TEST(LinkedRecords, MessagesRequestsAndNukeLogsBehindLinksAreWrittenWhereTheyLead) {
  LinkedSite site;
  for (const std::string& record : kRecords) site.moveBehindLink(record);

  EXPECT_EQ(site.command("MSG bob hi there", {}), " Message sent successfully to bob\r\n");
  EXPECT_TRUE(std::regex_match(site.behind("tolmar/msg.dat"), std::regex("[^|]*\\|1\\|bob\\|alice\\|hi there\r\n")))
      << site.behind("tolmar/msg.dat");
  EXPECT_TRUE(contains(site.command("MSG READ", site.bob), " Messages moved to TRASH."));
  EXPECT_TRUE(contains(site.behind("tolmar/msg.dat"), "|0|bob|alice|hi there\r\n")) << site.behind("tolmar/msg.dat");
  EXPECT_EQ(site.command("MSG PURGE", site.bob), " Your TRASH has been emptied.");
  EXPECT_EQ(site.behind("tolmar/msg.dat"), "");

  EXPECT_EQ(site.command("REQUEST Some Thing", {}), " Your request has been added.\r\n");
  EXPECT_TRUE(contains(site.behind("tolmar/request.dat"), "|1|alice|Some Thing\r\n")) << site.behind("tolmar/request.dat");
  EXPECT_TRUE(contains(site.behind("raiden/message/site-requests.msg"), "] Some Thing\r\n"));
  EXPECT_EQ(site.command("REQFILLED 1", site.bob), " Request Found. Notifying alice\r\n Thank You For Filling The Request.\r\n");
  EXPECT_TRUE(contains(site.behind("tolmar/reqlog.dat"), "|alice|bob|Some Thing\r\n")) << site.behind("tolmar/reqlog.dat");
  EXPECT_TRUE(contains(site.behind("tolmar/msg.dat"), "|1|alice|RaidenFTPD|Your request was filled by bob"));
  EXPECT_EQ(site.command("REQLOG CLEAR", {}), " Request logfile has been cleared.");
  EXPECT_EQ(site.behind("tolmar/reqlog.dat"), "");

  EXPECT_EQ(firstLine(site.command("NUKE Rel-GRP 2 bad", site.nuker)), " Nuke Completed.");
  EXPECT_TRUE(contains(site.behind("tolmar/nukes.dat"), "\tnuker\talice\t2\t4194304\tbad\tRel-GRP\r\n"));
  EXPECT_TRUE(contains(site.command("NUKES", site.nuker), " | nuker         | alice         | 2x4.00    |"));
  EXPECT_EQ(firstLine(site.command("UNNUKE Rel-GRP sorry", site.nuker)), " UnNuke Completed.");
  EXPECT_TRUE(contains(site.behind("tolmar/unnukes.dat"), "\tnuker\talice\t2\t4194304\tsorry\tRel-GRP\r\n"));
  EXPECT_EQ(site.lastRun().err, "");
  EXPECT_EQ(site.command("NUKES CLEAR", {}), " Nukes logfile has been cleared.");
  EXPECT_EQ(site.behind("tolmar/nukes.dat"), "\r\n");
  site.expectLinksStay(kRecords);
}

// Links that lead nowhere: nothing is written or made, and no command answers success or nothing.
TEST(LinkedRecords, RecordLinksThatLeadNowhereChangeNothingAndEveryAnswerSaysSo) {
  LinkedSite site;
  for (const std::string& record : kRecords) site.linkToNowhere(record);
  struct Case {
    std::string command;
    SiteCaller caller;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"MSG bob hi", {}, " Error sending message to bob\r\n"},
      {"MSG * hi there", {}, " Error sending message to all users\r\n"},
      {"MSG { bob } hi", {}, " Error sending message to bob\r\n\r\n"},
      {"MSG READ", site.bob, " The message board could not be read or written.\r\n"},
      {"MSG TREAD", site.bob, " The message board could not be read or written.\r\n"},
      {"MSG SAVE", site.bob, " The message board could not be read or written.\r\n"},
      {"MSG PURGE", site.bob, " The message board could not be read or written.\r\n"},
      {"REQUEST Some Thing", {}, " Your request could not be added.\r\n"},
      {"REQFILLED 1", {}, " The request could not be filled.\r\n"},
      {"REQLOG CLEAR", {}, " Request logfile could not be cleared."},
      {"NUKES CLEAR", {}, " Nukes logfile could not be cleared."},
      {"UNNUKES CLEAR", {}, " UnNukes logfile could not be cleared."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(site.command(c.command, c.caller), c.answer) << c.command;
    EXPECT_EQ(site.lastRun().exitCode, 0) << c.command;
    // The message and request boards also tell the administrator on stderr.
    if (c.command.rfind("MSG", 0) == 0 || c.command.rfind("REQ", 0) == 0) {
      EXPECT_TRUE(contains(site.lastRun().err, "An error occured!")) << c.command;
    }
  }
  EXPECT_FALSE(site.exists("gone"));
  site.expectLinksStay(kRecords);
}

// The other disk, where the links lead, is full: no rewrite of a record or of the user file goes
// through, they stay as they were, and every answer says so. (A full disk may still take a few bytes
// appended to a file's last block, so the sends' answers are shown with a store that is no file.)
TEST(LinkedRecords, RecordsBehindALinkOnAFullDiskStayAsTheyWereAndEveryAnswerSaysSo) {
  testsite::SmallFileSystem disk(kMiB);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  {
    LinkedSite site(disk.root());
    for (const std::string& record : kRecords) site.moveBehindLink(record);
    site.moveBehindLink("raiden/users.txt");
    EXPECT_EQ(site.command("MSG bob hi", {}), " Message sent successfully to bob\r\n");
    EXPECT_EQ(site.command("MSG * old news", {}), " Message sent successfully to all users\r\n");
    EXPECT_TRUE(contains(site.command("MSG READ", {}), " Messages moved to TRASH."));
    EXPECT_EQ(site.command("REQUEST Some Thing", {}), " Your request has been added.\r\n");
    EXPECT_EQ(site.command("REQUEST Other Thing", {}), " Your request has been added.\r\n");
    std::map<std::string, std::string> before;
    for (const std::string& record : kRecords) before[record] = site.behind(record);
    const std::string users = site.behind("raiden/users.txt");

    disk.fill();
    struct Case {
      std::string command;
      SiteCaller caller;
      std::string answer;  // the first line
    };
    const std::vector<Case> cases{
        {"MSG READ", site.bob, " The message board could not be read or written."},
        {"MSG SAVE", {}, " The message board could not be read or written."},
        {"MSG PURGE", {}, " The message board could not be read or written."},
        {"REQUEST Third Thing", {}, " Your request could not be added."},
        {"REQFILLED 1", {}, " The request could not be filled."},
        {"NUKE Rel-GRP 2 bad", site.nuker, " Nuke Completed, but the credits could not be charged nor the nuke logged."},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(firstLine(site.command(c.command, c.caller)), c.answer) << c.command;
      EXPECT_TRUE(contains(site.lastRun().err, "An error occured!")) << c.command;
    }
    disk.makeRoom();
    for (const std::string& record : kRecords) EXPECT_EQ(site.behind(record), before[record]) << record;
    EXPECT_EQ(site.behind("raiden/users.txt"), users);
  }
}

}  // namespace
