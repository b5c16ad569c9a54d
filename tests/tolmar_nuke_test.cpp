#include "tests/support/brenvik_site.h"
#include "tests/support/message_files.h"
#include "tests/support/tolmar_site.h"

#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "site_frame/site_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsite::crlfLines;

namespace stdfs = std::filesystem;
using records::AclFileServerControl;
using testsite::SiteCaller;
using testsite::TolmarSite;

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::string kRule = " " + std::string(73, '-') + "\r\n";
const std::string B = "\x02";
const std::string C = "\x03";

// A release in the MP3 section uploaded by two users, each recorded as owner of his files (and alice of
// the folder) in the server's control record, as the server does on every upload.
class TolmarNukeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = site.path("ftp/mp3");
    upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/02-track.mp3", 2 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/00-rel.sfv", kMiB, "bob", "Couriers");
    upload("ftp/mp3/Rel-GRP/Sample/sample.mp3", kMiB, "bob", "Couriers");
    upload("ftp/mp3/Rel-GRP/rel.nfo", 1000, "bob", "Couriers");     // never charged
    upload("ftp/mp3/Rel-GRP/Sample/deep/x.mp3", kMiB, "bob", "Couriers");  // two levels down: not counted
    site.write("ftp/mp3/Rel-GRP/.message", "message");
    site.write("ftp/mp3/Rel-GRP/unowned.bin", std::string(500, 'u'));  // the server records no owner
    own("ftp/mp3/Rel-GRP", "alice", "Racers", "777");
  }

  void upload(const std::string& relative, std::uint64_t size, const std::string& user, const std::string& group) {
    site.write(relative, std::string(size, 'x'));
    own(relative, user, group, "766");
  }
  void own(const std::string& relative, const std::string& user, const std::string& group, const std::string& mode) {
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(relative), {"", user, group, mode, "0"}));
  }
  std::optional<AclFileServerControl::Entry> entry(const std::string& relative) const {
    return AclFileServerControl::entryOf(site.path(relative));
  }
  std::string credits(const std::string& user) const {
    auto userLines = records::readUserLines(site.path("raiden/users.txt"));
    auto line = userLines ? records::findUserLine(*userLines, user) : std::nullopt;
    return line ? records::userField(*line, records::kUserCreditsField) : "(none)";
  }
  // The nuke log's records without their date field.
  std::vector<std::string> records(const std::string& log) const {
    std::vector<std::string> found;
    std::string text = site.read("tolmar/" + log);
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = text.substr(start, end - start);
      found.push_back(line.empty() ? "" : line.substr(line.find('\t') + 1));
    }
    return found;
  }

  TolmarSite site;
  SiteCaller nuker;
};

TEST_F(TolmarNukeTest, NukeChargesEveryUploaderAndUnnukeGivesExactlyThatBack) {
  ASSERT_EQ(credits("alice"), "2500.00");
  ASSERT_EQ(credits("bob"), "120.50");
  // An uploader's own folder dressed as a marker, with credits of his making: never counted, never paid.
  upload("ftp/mp3/Rel-GRP/NUKED 1x by bob - mine/.creds", 0, "bob", "Couriers");
  site.write("ftp/mp3/Rel-GRP/NUKED 1x by bob - mine/.creds", "1\r\nbob|Couriers|999999999999\r\n");
  own("ftp/mp3/Rel-GRP/NUKED 1x by bob - mine", "bob", "Couriers", "777");
  std::string reply = site.siteCommand("NUKE Rel-GRP -3 bad rip", nuker);
  EXPECT_EQ(reply, " Nuke Completed.\r\n" + kRule + " Nukee(s): 2 Files: 4 Total bytes: 7.00MB\r\n" + kRule +
                       " Nukee: alice@Racers  Bytes: 5.00MB Credit Lost: 15.00MB\r\n"
                       " Nukee: bob@Couriers  Bytes: 2.00MB Credit Lost: 6.00MB\r\n" +
                       kRule);
  EXPECT_EQ(site.lastRun().err, "");
  EXPECT_FALSE(site.exists("ftp/mp3/Rel-GRP"));
  const std::string nuked = "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]";
  const std::string marker = nuked + "/NUKED 3x by nuker - bad rip";
  EXPECT_TRUE(site.exists(nuked + "/Sample/deep/x.mp3"));
  EXPECT_EQ(site.read(marker + "/.creds"), "4\r\nalice|Racers|5242880\r\nbob|Couriers|2097152\r\n");
  EXPECT_EQ(credits("alice"), "2485");
  EXPECT_EQ(credits("bob"), "114.5");
  // The server's record: the folder's entry moved with it and is locked; the marker is the nuker's.
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "[NUKED]-Rel-GRP-[NUKED]\talice\tRacers\t444\t0\r\n");
  ASSERT_TRUE(entry(marker).has_value());
  EXPECT_EQ(entry(marker)->owner, "nuker");
  EXPECT_EQ(entry(marker)->mode, "000");
  EXPECT_EQ(entry(nuked + "/01-track.mp3")->owner, "alice");
  EXPECT_EQ(records("nukes.dat"), (std::vector<std::string>{"nuker\talice\t3\t7340032\tbad rip\tRel-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt"),
            crlfLines({"Demo Site .:NUKE " + B + "3" + B + "x:. -" + B + "MP3" + B + "- " + B + "Rel-GRP" + B + " [Nuker: " +
                       B + "nuker" + B + "/Nukers][Reason: " + B + "bad rip" + B + "]",
                   C + "14 -" + B + "MP3" + B + "- .:Lame nukee(s):." + C + "1",
                   C + "14 -" + B + "MP3" + B + "- 1. " + B + "alice" + B + "/Racers [" + B + "2" + B + "F/" + B +
                       "15.00" + B + "MB]" + C + "1",
                   C + "14 -" + B + "MP3" + B + "- 2. " + B + "bob" + B + "/Couriers [" + B + "2" + B + "F/" + B +
                       "6.00" + B + "MB]" + C + "1"}));

  // A nuked release is never charged a second time.
  EXPECT_EQ(site.siteCommand("NUKE [NUKED]-Rel-GRP-[NUKED] 3 again", nuker), " [NUKED]-Rel-GRP-[NUKED]: Already nuked.");
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 again", nuker), " Rel-GRP: Invalid directory.");
  EXPECT_EQ(credits("alice"), "2485");

  std::filesystem::remove(site.path("sitebot/announce.txt"));
  reply = site.siteCommand("UNNUKE [NUKED]-Rel-GRP-[NUKED] oops sorry", nuker);
  EXPECT_EQ(reply, " UnNuke Completed.\r\n" + kRule + " User(s): 2 Files: 4 Total bytes: 7.00MB\r\n" + kRule +
                       " User: alice@Racers  Bytes: 5.00MB Credit Gain: 15.00MB\r\n"
                       " User: bob@Couriers  Bytes: 2.00MB Credit Gain: 6.00MB\r\n" +
                       kRule);
  EXPECT_EQ(credits("alice"), "2500");
  EXPECT_EQ(credits("bob"), "120.5");
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/Sample/sample.mp3"));
  EXPECT_FALSE(site.exists("ftp/mp3/Rel-GRP/NUKED 3x by nuker - bad rip"));
  EXPECT_EQ(site.read("ftp/mp3/Rel-GRP/.raidenftpd.acl").find("NUKED 3x"), std::string::npos);
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/NUKED 1x by bob - mine/.creds"));
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "Rel-GRP\talice\tRacers\t776\t0\r\n");
  EXPECT_EQ(records("unnukes.dat"), (std::vector<std::string>{"nuker\talice\t3\t7340032\toops sorry\tRel-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt"),
            crlfLines({"Demo Site .:UNNUKE " + B + "3" + B + "x:. -" + B + "MP3" + B + "- " + B + "Rel-GRP" + B +
                       " [UnNuker: " + B + "nuker" + B + "/Nukers][Reason: " + B + "oops sorry" + B + "]",
                   C + "14 -" + B + "MP3" + B + "- .:Old nukee(s):." + C + "1",
                   C + "14 -" + B + "MP3" + B + "- 1. " + B + "alice" + B + "/Racers [Credit Gain: " + B + "15.00" + B +
                       "MB]" + C + "1",
                   C + "14 -" + B + "MP3" + B + "- 2. " + B + "bob" + B + "/Couriers [Credit Gain: " + B + "6.00" + B +
                       "MB]" + C + "1"}));
  // Given back once: the marker is gone, so a second UNNUKE finds nothing to undo.
  EXPECT_EQ(site.siteCommand("UNNUKE Rel-GRP oops", nuker), " Syntax:  SITE UNNUKE <directory> <comment>");
  EXPECT_EQ(credits("alice"), "2500");
}

// The names the nuke and the unnuke give their own working files are passed over only inside a marker
// of theirs: bob's uploads of those names in the release, in its Sample folder and in a folder of his
// named like a marker are charged like any others.
TEST_F(TolmarNukeTest, UploadsNamedLikeTheNukesWorkingFilesAreChargedOutsideItsMarkers) {
  upload("ftp/mp3/Rel-GRP/.creds.refunded", kMiB, "bob", "Couriers");
  upload("ftp/mp3/Rel-GRP/Sample/.creds.pending", kMiB, "bob", "Couriers");
  upload("ftp/mp3/Rel-GRP/NUKED by bob/.creds.refunded", kMiB, "bob", "Couriers");
  own("ftp/mp3/Rel-GRP/NUKED by bob", "bob", "Couriers", "777");
  // The marker of an earlier nuke, given back, that stays because it holds a file besides its own. Its
  // working files carry rows here, to show that their names pass them over.
  const std::string old = "ftp/mp3/Rel-GRP/NUKED 2x by nuker - old";
  upload(old + "/.creds.refunded", kMiB, "bob", "Couriers");
  upload(old + "/.creds.pending", kMiB, "bob", "Couriers");
  site.write(old + "/notes.txt", "kept");
  own(old, "nuker", "Nukers", "000");

  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad rip", nuker),
            " Nuke Completed.\r\n" + kRule + " Nukee(s): 2 Files: 7 Total bytes: 10.00MB\r\n" + kRule +
                " Nukee: alice@Racers  Bytes: 5.00MB Credit Lost: 15.00MB\r\n"
                " Nukee: bob@Couriers  Bytes: 5.00MB Credit Lost: 15.00MB\r\n" +
                kRule);
  EXPECT_EQ(credits("bob"), "105.5");
  EXPECT_EQ(site.read("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 3x by nuker - bad rip/.creds"),
            "7\r\nalice|Racers|5242880\r\nbob|Couriers|5242880\r\n");
  EXPECT_EQ(site.siteCommand("UNNUKE Rel-GRP oops", nuker).substr(0, 19), " UnNuke Completed.\r");
  EXPECT_EQ(platform::format::parseNumber(credits("alice")), 2500);
  EXPECT_EQ(platform::format::parseNumber(credits("bob")), 120.5L);
}

// A NUKE killed while it rewrote the nuke log or the user file left its copy beside them. The next
// NUKE takes those of writers that are gone; a running writer's copy and every other file stay.
TEST_F(TolmarNukeTest, TheNextNukeSweepsTheCopiesAKilledOneLeftOfItsRecords) {
  const long killed = testsite::endedProcessId();
  const std::string gone[] = {"tolmar/" + testsite::temporaryCopyName("nukes.dat", killed),
                              "raiden/" + testsite::temporaryCopyName("users.txt", killed)};
  const std::string kept[] = {"tolmar/" + testsite::temporaryCopyName("nukes.dat", ::getpid()),
                              "tolmar/" + testsite::temporaryCopyName("msg.dat", killed),
                              "raiden/" + testsite::temporaryCopyName("raidenftpd.ini", killed)};
  for (const auto& name : gone) site.write(name, std::string(1000, 'h'));
  for (const auto& name : kept) site.write(name, "kept");
  site.write("tolmar/nukes.dat", "");

  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad rip", nuker).substr(0, 17), " Nuke Completed.\r");
  EXPECT_EQ(records("nukes.dat"), (std::vector<std::string>{"nuker\talice\t3\t7340032\tbad rip\tRel-GRP"}));
  EXPECT_EQ(credits("alice"), "2485");
  for (const auto& name : gone) EXPECT_FALSE(site.exists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(site.read(name), "kept") << name;
}

// A NUKE run as root (an administrator trying it by hand) on files the server's user owns: the user
// file, the nuke log and the server's control records it replaces stay the server's, with their modes.
TEST_F(TolmarNukeTest, ANukeRunAsRootLeavesTheServerItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make files of another user and replace them";
  constexpr uid_t kServerUser = 65534;  // nobody:nogroup
  constexpr gid_t kServerGroup = 65534;
  site.write("tolmar/nukes.dat", "");
  const struct {
    const char* file;
    unsigned mode;
  } files[] = {{"raiden/users.txt", 0600},
               {"tolmar/nukes.dat", 0640},
               {"ftp/mp3/.raidenftpd.acl", 0644},
               {"ftp/mp3/Rel-GRP/.raidenftpd.acl", 0600}};
  for (const auto& f : files) {
    ASSERT_EQ(::chown(site.path(f.file).c_str(), kServerUser, kServerGroup), 0) << f.file;
    ASSERT_EQ(::chmod(site.path(f.file).c_str(), f.mode), 0) << f.file;
  }
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad rip", nuker).substr(0, 17), " Nuke Completed.\r");
  EXPECT_EQ(site.lastRun().err, "");
  EXPECT_EQ(credits("alice"), "2485");
  EXPECT_EQ(records("nukes.dat"), (std::vector<std::string>{"nuker\talice\t3\t7340032\tbad rip\tRel-GRP"}));
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "[NUKED]-Rel-GRP-[NUKED]\talice\tRacers\t444\t0\r\n");
  for (const auto& f : files) {
    const std::string file = platform::replaceAll(f.file, "Rel-GRP", "[NUKED]-Rel-GRP-[NUKED]");
    SCOPED_TRACE(file);
    struct stat info{};
    ASSERT_EQ(::lstat(site.path(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kServerUser);
    EXPECT_EQ(info.st_gid, kServerGroup);
    EXPECT_EQ(info.st_mode & 07777, f.mode);
  }
}

TEST_F(TolmarNukeTest, RefusalsChangeNothing) {
  site.makeFolder("elsewhere/Rel");
  stdfs::create_symlink(site.path("elsewhere/Rel"), site.path("ftp/mp3/Linked"));
  site.makeFolder("ftp/Loose");
  const std::string before = site.read("raiden/users.txt");
  SiteCaller outside = nuker;
  outside.currentDir = site.path("ftp");
  SiteCaller top = nuker;
  top.currentDir = site.root().substr(0, site.root().size() - 1);
  // A section whose folder bears the nuked tags.
  site.setting("PATHS", "nbPaths", "3");
  site.setting("PATHS", "Path3", site.path("ftp/[NUKED]-Arc-[NUKED]") + "|/arc|ARC|3|1|0");
  site.makeFolder("ftp/[NUKED]-Arc-[NUKED]/Old-GRP");
  struct Case {
    std::string command;
    SiteCaller caller;
    std::string reply;
  };
  const std::vector<Case> cases{
      {"NUKE", nuker, " Invalid Nuke Factor."},
      {"NUKE Rel-GRP", nuker, " Invalid Nuke Factor."},
      {"NUKE Rel-GRP 3", nuker, " Invalid Nuke Factor."},
      {"NUKE Rel-GRP three bad", nuker, " Syntax:  SITE NUKE <directory> <factor> <reason>"},
      {"NUKE Missing three bad", nuker, " Missing: Invalid directory."},
      {"NUKE Rel-GRP 11 bad", nuker, " Invalid Nuke Factor."},
      {"NUKE Rel-GRP -10.4 bad", nuker, " Invalid Nuke Factor."},
      {"NUKE ../mp3/Rel-GRP 3 bad", nuker, " ../mp3/Rel-GRP: Invalid directory."},
      {"NUKE " + site.path("ftp/mp3/Rel-GRP") + " 3 bad", outside, " " + site.path("ftp/mp3/Rel-GRP") + ": Invalid directory."},
      {"NUKE Linked 3 bad", nuker, " Linked: Invalid directory."},  // a link out of the site
      {"NUKE  3 bad", nuker, " : Invalid directory."},              // the caller's own folder
      {"UNNUKE Rel-GRP", nuker, " Syntax:  SITE UNNUKE <directory> <comment>"},
      {"UNNUKE Rel-GRP oops", nuker, " Syntax:  SITE UNNUKE <directory> <comment>"},  // not nuked
      {"UNNUKE ../x oops", nuker, " Syntax:  SITE UNNUKE <directory> <comment>"},
      // A section folder, and the folders above one, are never nuked or unnuked.
      {"NUKE mp3 3 oops", outside, " mp3: Invalid directory."},
      {"NUKE ftp 3 oops", top, " ftp: Invalid directory."},
      {"UNNUKE Arc oops", outside, " Syntax:  SITE UNNUKE <directory> <comment>"},
  };
  SiteCaller normal = nuker;
  normal.level = "2";
  site.setting("NUKE", "nukeUserLevel", "1");
  for (const Case& c : cases) EXPECT_EQ(site.siteCommand(c.command, c.caller), c.reply) << c.command;
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad", normal), " You do not have access to this command.");
  site.setting("NUKE", "nukeExtendGroupList", "Staff,Nukers");
  site.setting("NUKE", "nukeAllowed", "0");
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad", normal), " This command has been disable.");
  EXPECT_EQ(site.read("raiden/users.txt"), before);
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  EXPECT_TRUE(site.exists("elsewhere/Rel"));
  EXPECT_TRUE(site.exists("ftp/[NUKED]-Arc-[NUKED]/Old-GRP"));
  EXPECT_FALSE(site.exists("tolmar/nukes.dat"));
  EXPECT_FALSE(site.exists("tolmar/unnukes.dat"));
}

// In a section the upload checker dates, the folders right below the section are day folders, each
// holding the releases of its day: NUKE and UNNUKE take one release, so they refuse a day folder as
// they refuse a section (also a day folder an older build nuked whole). A release inside one is
// nuked and unnuked as ever.
TEST_F(TolmarNukeTest, ADayFolderOfADatedSectionIsNeverNukedOrUnnukedAsOneRelease) {
  struct Case {
    const char* section;
    const char* datedKey;
  };
  for (const Case& c : {Case{"apps", "DaylyRiPStructure"}, Case{"mp3", "DaylyMP3Structure"}}) {
    SCOPED_TRACE(c.section);
    const std::string section = "ftp/" + std::string(c.section) + "/";
    site.write("bin/Brenvik.ini", "[SCRIPT]\r\ntempCheck=" + site.path("check/") + "\r\n[NEWDAY]\r\n" + c.datedKey +
                                      "=1\r\ndaylength=4\r\n[RIP]\r\nnbripPath=1\r\nripPath1=" + site.path("ftp/apps/") +
                                      "|APPS|0\r\n[MP3]\r\nnbmp3Path=1\r\nmp3Path1=" + site.path("ftp/mp3/") + "|MP3|0\r\n");
    upload(section + "12-15/Day.One-GRP/one.bin", 2 * kMiB, "alice", "Racers");
    upload(section + "12-15/Day.Two-GRP/two.bin", kMiB, "bob", "Couriers");
    own(section + "12-15", "alice", "Racers", "777");
    // A day folder an older build nuked whole, with what its nuke charged.
    const std::string oldNuke = section + "[NUKED]-12-14-[NUKED]";
    upload(oldNuke + "/Day.Old-GRP/old.bin", kMiB, "bob", "Couriers");
    site.write(oldNuke + "/NUKED 3x by nuker - x/.creds", "1\r\nbob|Couriers|1048576\r\n");
    const std::string users = site.read("raiden/users.txt");
    const long double alice = std::stold(credits("alice")), bob = std::stold(credits("bob"));
    SiteCaller inSection = nuker;
    inSection.currentDir = site.path(section);

    EXPECT_EQ(site.siteCommand("NUKE 12-15 3 x", inSection), " 12-15: Invalid directory.");
    EXPECT_EQ(site.siteCommand("UNNUKE 12-14 back", inSection), " Syntax:  SITE UNNUKE <directory> <comment>");
    EXPECT_EQ(site.read("raiden/users.txt"), users);
    EXPECT_TRUE(site.exists(section + "12-15/Day.One-GRP/one.bin"));
    EXPECT_TRUE(site.exists(oldNuke + "/NUKED 3x by nuker - x/.creds"));
    EXPECT_FALSE(site.exists("tolmar/nukes.dat"));
    EXPECT_FALSE(site.exists("tolmar/unnukes.dat"));

    SiteCaller inDay = nuker;
    inDay.currentDir = site.path(section + "12-15");
    EXPECT_NE(site.siteCommand("NUKE Day.One-GRP 1 x", inDay).find(" Nuke Completed."), std::string::npos);
    EXPECT_NE(site.siteCommand("UNNUKE Day.One-GRP back", inDay).find(" UnNuke Completed."), std::string::npos);
    EXPECT_EQ(std::stold(credits("alice")), alice);
    EXPECT_EQ(std::stold(credits("bob")), bob);
    EXPECT_TRUE(site.exists(section + "12-15/Day.One-GRP/one.bin"));
    stdfs::remove_all(site.path("tolmar/nukes.dat"));
    stdfs::remove_all(site.path("tolmar/unnukes.dat"));
  }
}

TEST_F(TolmarNukeTest, ARenameThatCannotBeDoneChangesNothing) {
  site.makeFolder("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]");  // the nuked name is taken
  const std::string users = site.read("raiden/users.txt");
  // Taken by another folder: no activity in the release, and the answer says which name is in the way.
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad", nuker),
            " Nuke incomplete.\r\n [NUKED]-Rel-GRP-[NUKED] is taken by another folder: nothing was charged.");
  EXPECT_EQ(site.read("raiden/users.txt"), users);
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  EXPECT_FALSE(site.exists("tolmar/nukes.dat"));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  // The restored name is taken: the nuked folder stays as it is.
  site.makeFolder("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 3x by x - y");
  site.write("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 3x by x - y/.creds", "1\r\nalice|Racers|1048576\r\n");
  EXPECT_EQ(site.siteCommand("UNNUKE Rel-GRP oops", nuker),
            " UnNuke incomplete.\r\n Rel-GRP is taken by another folder: nothing was given back.");
  EXPECT_EQ(site.read("raiden/users.txt"), users);
  EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 3x by x - y/.creds"));
}

// A user may rename any folder of his to a nuked name (a rename on the server starts no program of
// the suite): that makes no nuke. WIPENUKES takes only what a NUKE nuked, known by the marker the
// nuke locked in it; and a name taken so beside a release is answered as taken, with nothing changed.
TEST_F(TolmarNukeTest, NukedNamesPlacedByHandAreNoNukes) {
  // bob's own release, renamed by him to a nuked name, with carol's and dave's uploads.
  upload("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/01-own.mp3", kMiB, "bob", "Couriers");
  upload("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/02-own.mp3", kMiB, "carol", "Racers");
  upload("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/03-own.mp3", kMiB, "dave", "Racers");
  own("ftp/mp3/[NUKED]-Own-GRP-[NUKED]", "bob", "Couriers", "777");
  // with a folder of his dressed as a marker.
  own("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/NUKED 1x by alice - oops", "bob", "Couriers", "777");
  site.makeFolder("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/NUKED 1x by alice - oops");
  const std::string noneWiped = " Wipenukes completed.\r\n" + kRule + " No directory to wipe\r\n" + kRule;
  EXPECT_EQ(site.siteCommand("WIPENUKES", nuker), noneWiped);
  EXPECT_EQ(site.read("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/03-own.mp3"), std::string(kMiB, 'x'));
  EXPECT_EQ(site.siteCommand("NUKES", nuker), " Nukes list is empty.\r\n");

  // frank renames a folder of his to Rel-GRP's nuked name: Rel-GRP's nuke answers that the name is taken.
  site.makeFolder("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]");
  own("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]", "frank", "Movers", "777");
  const std::string users = site.read("raiden/users.txt");
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad", nuker),
            " Nuke incomplete.\r\n [NUKED]-Rel-GRP-[NUKED] is taken by another folder: nothing was charged.");
  EXPECT_EQ(site.read("raiden/users.txt"), users);
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  EXPECT_EQ(records("nukes.dat"), std::vector<std::string>{});

  // Rel-GRP nuked for real once his folder is gone; then he renames a folder to the release's own name:
  // the unnuke answers that the name is taken, and gives nothing back.
  stdfs::remove(site.path("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  ASSERT_EQ(site.siteCommand("NUKE Rel-GRP 3 bad", nuker).substr(0, 17), " Nuke Completed.\r");
  site.makeFolder("ftp/mp3/Rel-GRP");
  own("ftp/mp3/Rel-GRP", "frank", "Movers", "777");
  const std::string charged = site.read("raiden/users.txt");
  EXPECT_EQ(site.siteCommand("UNNUKE Rel-GRP oops", nuker),
            " UnNuke incomplete.\r\n Rel-GRP is taken by another folder: nothing was given back.");
  EXPECT_EQ(site.read("raiden/users.txt"), charged);

  // WIPENUKES takes the nuked release, and only it.
  stdfs::remove(site.path("ftp/mp3/Rel-GRP"));
  EXPECT_NE(site.siteCommand("WIPENUKES", nuker).find(" Nuked Directories: 1 Total bytes:"), std::string::npos);
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_EQ(site.read("ftp/mp3/[NUKED]-Own-GRP-[NUKED]/01-own.mp3"), std::string(kMiB, 'x'));
}

TEST_F(TolmarNukeTest, EmptyFolderNukeChargesTheOwnerAndUnnukeGivesBackWhatWasRecorded) {
  site.write("ftp/mp3/Empty-GRP/empty.nfo", "nfo");
  site.write("ftp/mp3/Empty-GRP/file_id.DIZ", "diz");
  site.write("ftp/mp3/Empty-GRP/.message", "m");
  own("ftp/mp3/Empty-GRP", "bob", "Couriers", "777");
  site.setting("NUKE", "emptyDirNukeBytes", "25000000");
  EXPECT_EQ(site.siteCommand("NUKE Empty-GRP 2 empty", nuker),
            " Empty DIR Nuke.\r\n" + kRule + " Nukee: bob@Couriers  Penalty:23.84MB Credit Lost:47.68MB\r\n" + kRule);
  EXPECT_EQ(site.read("ftp/mp3/[NUKED]-Empty-GRP-[NUKED]/NUKED 2x by nuker - empty/.creds"), "0\r\nbob|Couriers|25000000\r\n");
  EXPECT_EQ(credits("bob"), "72.82");
  EXPECT_EQ(records("nukes.dat"), (std::vector<std::string>{"nuker\tbob\t2\t25000000\tEmpty dir\tEmpty-GRP"}));
  EXPECT_EQ(site.read("sitebot/announce.txt").substr(site.read("sitebot/announce.txt").find("\r\n") + 2),
            crlfLines({C + "14 -" + B + "MP3" + B + "- .:Lame nukee:." + C + "1",
                   C + "14 -" + B + "MP3" + B + "- 1. " + B + "bob" + B + "/Couriers [" + B + "0" + B + "F/" + B +
                       "47.68" + B + "MB]" + C + "1"}));
  // The setting changed since: what the nuke took is what comes back.
  site.setting("NUKE", "emptyDirNukeBytes", "1");
  EXPECT_EQ(site.siteCommand("UNNUKE Empty-GRP sorry", nuker),
            " UnNuke Completed.\r\n" + kRule + " User(s): 1 Files: 0 Total bytes: 23.84MB\r\n" + kRule +
                " User: bob@Couriers  Bytes: 23.84MB Credit Gain: 47.68MB\r\n" + kRule);
  EXPECT_EQ(credits("bob"), "120.5");
}

// An empty folder the server's record names no owner for charges nobody: its answer, announce and
// UNNUKE say that nothing was taken or given back, and every user's credits stay.
TEST_F(TolmarNukeTest, EmptyFolderWithoutOwnerChargesNobodyAndSaysSo) {
  site.makeFolder("ftp/mp3/Empty-GRP");
  site.setting("NUKE", "emptyDirNukeBytes", "25000000");
  const auto everyone = [&] { return credits("alice") + "/" + credits("bob"); };
  const std::string before = everyone();
  EXPECT_EQ(site.siteCommand("NUKE Empty-GRP 2 empty", nuker),
            " Empty DIR Nuke.\r\n" + kRule + " Nukee: @  Penalty:23.84MB Credit not taken: 47.68MB\r\n" + kRule);
  EXPECT_EQ(everyone(), before);
  EXPECT_NE(site.read("sitebot/announce.txt").find("1. " + B + B + "/ [" + B + "0" + B + "F/Credit not taken: " + B + "47.68"),
            std::string::npos);
  EXPECT_EQ(site.siteCommand("UNNUKE Empty-GRP sorry", nuker),
            " UnNuke Completed.\r\n" + kRule + " User(s): 1 Files: 0 Total bytes: 23.84MB\r\n" + kRule +
                " User: @  Bytes: 23.84MB Credit not given back: 47.68MB\r\n" + kRule);
  EXPECT_EQ(everyone(), before);
}

TEST_F(TolmarNukeTest, HalfFactorIsChargedShownAndGivenBackAlike) {
  EXPECT_EQ(site.siteCommand("NUKE Rel-GRP 2.5 half", nuker).substr(0, 17), " Nuke Completed.\r");
  EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 2x by nuker - half/.creds"));
  EXPECT_EQ(credits("alice"), "2490");
  EXPECT_NE(site.read("sitebot/announce.txt").find(" .:NUKE " + B + "2" + B + "x:."), std::string::npos);
  EXPECT_NE(site.reply("site-NUKE").find("Credit Lost: 10.00MB"), std::string::npos);
  site.siteCommand("UNNUKE Rel-GRP back", nuker);
  EXPECT_EQ(credits("alice"), "2500");
}

TEST_F(TolmarNukeTest, NukeThatCannotChargeOrKeepItsCreditsSaysSo) {
  // bob's line cannot be read as a user line with credits: nothing is charged and no credits file
  // promises a refund.
  const std::string users = site.read("raiden/users.txt");
  site.write("raiden/users.txt", users + "BOB:x:1\r\n");
  std::string reply = site.siteCommand("NUKE Rel-GRP 3 bad", nuker);
  // The answer and the announce say for every nukee that his credits were not taken, never "lost".
  EXPECT_EQ(reply, " Nuke Completed, but the credits could not be charged.\r\n" + kRule +
                       " Nukee(s): 2 Files: 4 Total bytes: 7.00MB\r\n" + kRule +
                       " Nukee: alice@Racers  Bytes: 5.00MB Credit not taken: 15.00MB\r\n"
                       " Nukee: bob@Couriers  Bytes: 2.00MB Credit not taken: 6.00MB\r\n" +
                       kRule);
  std::string announcedNuke = site.read("sitebot/announce.txt");
  EXPECT_EQ(announcedNuke.substr(announcedNuke.find("\r\n") + 2),
            crlfLines({C + "14 -" + B + "MP3" + B + "- .:Lame nukee(s):." + C + "1",
                       C + "14 -" + B + "MP3" + B + "- 1. " + B + "alice" + B + "/Racers [" + B + "2" + B +
                           "F/Credit not taken: " + B + "15.00" + B + "MB]" + C + "1",
                       C + "14 -" + B + "MP3" + B + "- 2. " + B + "bob" + B + "/Couriers [" + B + "2" + B +
                           "F/Credit not taken: " + B + "6.00" + B + "MB]" + C + "1"}));
  EXPECT_EQ(site.read("raiden/users.txt"), users + "BOB:x:1\r\n");
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 3x by nuker - bad/.creds"));
  EXPECT_EQ(site.siteCommand("UNNUKE Rel-GRP oops", nuker), " Directory unnuked, but cannot rollback credits.\r\n");
  EXPECT_EQ(site.read("raiden/users.txt"), users + "BOB:x:1\r\n");
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  // An empty folder's owner likewise.
  site.makeFolder("ftp/mp3/Empty-GRP");
  own("ftp/mp3/Empty-GRP", "bob", "Couriers", "777");
  site.setting("NUKE", "emptyDirNukeBytes", "25000000");
  EXPECT_EQ(site.siteCommand("NUKE Empty-GRP 2 empty", nuker),
            " Empty DIR Nuke, but the credits could not be charged.\r\n" + kRule +
                " Nukee: bob@Couriers  Penalty:23.84MB Credit not taken: 47.68MB\r\n" + kRule);
  EXPECT_NE(site.read("sitebot/announce.txt")
                .find("/Couriers [" + B + "0" + B + "F/Credit not taken: " + B + "47.68" + B + "MB]" + C + "1\r\n"),
            std::string::npos);

  site.write("raiden/users.txt", users);

  // Charged, then the user file cannot take the refund: the answer and the announce say so, for every
  // user, and the credits stay owed in the marker.
  site.write("ftp/mp3/Other-GRP/o.mp3", std::string(kMiB, 'o'));
  own("ftp/mp3/Other-GRP/o.mp3", "bob", "Couriers", "766");
  site.write("ftp/mp3/Other-GRP/p.mp3", std::string(2 * kMiB, 'p'));
  own("ftp/mp3/Other-GRP/p.mp3", "alice", "Racers", "766");
  site.siteCommand("NUKE Other-GRP 1 bad", nuker);
  const std::string charged = site.read("raiden/users.txt");
  site.write("raiden/users.txt", charged + "BOB:x:1\r\n");
  std::filesystem::remove(site.path("sitebot/announce.txt"));
  reply = site.siteCommand("UNNUKE Other-GRP oops", nuker);
  EXPECT_EQ(reply, " UnNuke Completed, but the credits could not be given back.\r\n" + kRule +
                       " User(s): 2 Files: 2 Total bytes: 3.00MB\r\n" + kRule +
                       " User: alice@Racers  Bytes: 2.00MB Credit not given back: 2.00MB\r\n"
                       " User: bob@Couriers  Bytes: 1.00MB Credit not given back: 1.00MB\r\n" +
                       kRule);
  const std::string announced = site.read("sitebot/announce.txt");
  EXPECT_EQ(announced.find("Credit Gain"), std::string::npos) << announced;
  EXPECT_NE(announced.find("/Racers [Credit not given back: " + B + "2.00" + B + "MB]"), std::string::npos) << announced;
  EXPECT_EQ(site.read("raiden/users.txt"), charged + "BOB:x:1\r\n");
  EXPECT_TRUE(site.exists("ftp/mp3/Other-GRP/NUKED 1x by nuker - bad/.creds"));

  // The next NUKE of the release gives that refund first, once, and charges once: the release never
  // holds two nukes' charges, and its UNNUKE leaves every credit as it began.
  site.write("raiden/users.txt", charged);
  reply = site.siteCommand("NUKE Other-GRP 2 again", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
  EXPECT_EQ(credits("alice"), "2496");
  EXPECT_EQ(credits("bob"), "118.5");
  std::vector<std::string> markers;
  for (const auto& folder : stdfs::directory_iterator(site.path("ftp/mp3/[NUKED]-Other-GRP-[NUKED]"))) {
    if (folder.is_directory()) markers.push_back(folder.path().filename());
  }
  EXPECT_EQ(markers, std::vector<std::string>{"NUKED 2x by nuker - again"});
  reply = site.siteCommand("UNNUKE Other-GRP sorry", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.");
  EXPECT_EQ(credits("alice"), "2500");
  EXPECT_EQ(credits("bob"), "120.5");
  EXPECT_FALSE(site.exists("ftp/mp3/Other-GRP/NUKED 1x by nuker - bad"));

  // With the user file refusing that refund still, the NUKE charges nobody and says why.
  site.siteCommand("NUKE Other-GRP 1 bad", nuker);
  const std::string chargedOnce = site.read("raiden/users.txt");
  site.write("raiden/users.txt", chargedOnce + "BOB:x:1\r\n");
  site.siteCommand("UNNUKE Other-GRP oops", nuker);
  EXPECT_EQ(site.siteCommand("NUKE Other-GRP 1 again", nuker),
            " Nuke incomplete.\r\n The credits of an earlier nuke could not be given back: nothing was charged.");
  EXPECT_EQ(site.read("raiden/users.txt"), chargedOnce + "BOB:x:1\r\n");
  EXPECT_TRUE(site.exists("ftp/mp3/Other-GRP/o.mp3"));
}

// Markers that killed or refused runs left in a release (empty, holding a nuke's credits file written
// aside, or one whose credits were given back) are spent: the next NUKE removes them with their rows
// before it makes its own, which then keeps its name. A marker holding anything else stays.
TEST_F(TolmarNukeTest, ANukeRemovesTheSpentMarkersThatKilledRunsLeftInTheRelease) {
  const std::vector<std::pair<std::string, std::string>> spent{{"NUKED 3x by nuker - bad", ""},
                                                               {"NUKED 3x by nuker - bad (2)", ".creds.pending"},
                                                               {"NUKED 1x by nuker - old", ".creds.refunded"}};
  for (const auto& [name, file] : spent) {
    site.makeFolder("ftp/mp3/Rel-GRP/" + name);
    if (!file.empty()) site.write("ftp/mp3/Rel-GRP/" + name + "/" + file, "2\r\nalice|Racers|5242880\r\n");
    own("ftp/mp3/Rel-GRP/" + name, "nuker", "Nukers", "000");
  }
  site.write("ftp/mp3/Rel-GRP/NUKED 2x by nuker - kept/readme.txt", "not a nuke's");
  own("ftp/mp3/Rel-GRP/NUKED 2x by nuker - kept", "nuker", "Nukers", "000");

  const std::string reply = site.siteCommand("NUKE Rel-GRP 3 bad", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
  EXPECT_EQ(credits("alice"), "2485");
  std::vector<std::string> folders;
  for (const auto& entry : stdfs::directory_iterator(site.path("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"))) {
    if (entry.is_directory()) folders.push_back(entry.path().filename());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"NUKED 2x by nuker - kept", "NUKED 3x by nuker - bad", "Sample"}));
  const std::string record = site.read("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/.raidenftpd.acl");
  EXPECT_EQ(record.find("(2)"), std::string::npos) << record;
  EXPECT_EQ(record.find("- old"), std::string::npos) << record;
}

// Copies of the section's record that killed writers left: the next change of that record by a site
// command takes those whose writer is gone and that were left a while, unless the record has a row of
// the name (in any letter case, beyond ASCII too: then it is an upload).
TEST_F(TolmarNukeTest, ASiteCommandTakesTheCopiesOfTheSectionsRecordThatKilledWritersLeft) {
  const long killed = testsite::endedProcessId();
  const std::string gone = testsite::temporaryCopyName(".raidenftpd.acl", killed);
  const std::string kept[] = {testsite::temporaryCopyName(".raidenftpd.acl", killed, "00000001"),  // left just now
                              testsite::temporaryCopyName(".raidenftpd.acl", killed, "00000002"),  // has a row
                              testsite::temporaryCopyName(".raidenftpd.acl", ::getpid()),        // its writer runs
                              testsite::temporaryCopyName(".raidenftpd.acl", killed, "00000003")};  // a row, "İ" for "i"
  for (const std::string& name : {gone, kept[0], kept[1], kept[2], kept[3]}) {
    site.write("ftp/mp3/" + name, "half");
    if (name != kept[0]) {
      stdfs::last_write_time(site.path("ftp/mp3/" + name), stdfs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  own("ftp/mp3/" + platform::upperCase(kept[1]), "carol", "Crew", "766");
  own("ftp/mp3/" + platform::replaceAll(kept[3], "raidenftpd", "ra\xc4\xb0" "denftpd"), "carol", "Crew", "766");

  const std::string reply = site.siteCommand("NUKE Rel-GRP 3 bad", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
  EXPECT_FALSE(site.exists("ftp/mp3/" + gone));
  for (const std::string& name : kept) EXPECT_EQ(site.read("ftp/mp3/" + name), "half") << name;
}

// Every line of every control record below the folder holds its five fields.
void expectWholeRecordLines(const std::string& folder) {
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() != AclFileServerControl::kRecordName) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = text.substr(start, end - start);
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << entry.path() << ": " << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(TolmarNukeTest, AnyReasonLeavesANukeThatUnnukeUndoesWhole) {
  ASSERT_EQ(credits("alice"), "2500.00");
  ASSERT_EQ(credits("bob"), "120.50");
  // An uploader's file by the very name the marker would have: the marker takes the next free name.
  upload("ftp/mp3/Rel-GRP/NUKED 2x by nuker - taken", 10, "bob", "Couriers");
  struct Case {
    std::string reason, marker;
  };
  const std::string longReason(250, 'w');
  const std::vector<Case> cases{
      {"dupe/old release", "NUKED 2x by nuker - dupe-old release"},
      {"back\\slash", "NUKED 2x by nuker - back-slash"},
      {longReason, ("NUKED 2x by nuker - " + longReason).substr(0, 255)},
      {"a\ttab reason", "NUKED 2x by nuker - a tab reason"},
      {"taken", "NUKED 2x by nuker - taken (2)"},
  };
  for (const Case& c : cases) {
    std::string reply = site.siteCommand("NUKE Rel-GRP 2 " + c.reason, nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.") << c.reason;
    EXPECT_EQ(credits("alice"), "2490") << c.reason;
    const std::string marker = "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/" + c.marker;
    EXPECT_TRUE(site.exists(marker + "/.creds")) << c.reason;
    ASSERT_TRUE(entry(marker).has_value());
    EXPECT_EQ(entry(marker)->mode, "000") << c.reason;
    expectWholeRecordLines(site.path("ftp"));
    reply = site.siteCommand("UNNUKE Rel-GRP sorry", nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.") << c.reason;
    // The same amounts (the user file is written back with the shortest decimal texts).
    EXPECT_EQ(credits("alice"), "2500") << c.reason;
    EXPECT_EQ(credits("bob"), "120.5") << c.reason;
    EXPECT_FALSE(site.exists(marker)) << c.reason;
    expectWholeRecordLines(site.path("ftp"));
  }
  EXPECT_EQ(site.lastRun().err, "");
}

TEST_F(TolmarNukeTest, ReleasesOutsideTheSectionsAreNukedAndUnnukedToo) {
  // A folder the server lets the nuker into that no section lists: nuked with no section name.
  upload("ftp/Loose/Rel-GRP/a.rar", kMiB, "bob", "Couriers");
  SiteCaller outside = nuker;
  outside.currentDir = site.path("ftp/Loose");
  std::string reply = site.siteCommand("NUKE Rel-GRP 1 bad", outside);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
  EXPECT_EQ(credits("bob"), "119.5");
  EXPECT_NE(site.read("sitebot/announce.txt").find("x:. -" + B + B + "- "), std::string::npos);
  EXPECT_TRUE(site.exists("ftp/Loose/[NUKED]-Rel-GRP-[NUKED]/a.rar"));
  reply = site.siteCommand("UNNUKE Rel-GRP oops", outside);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.");
  EXPECT_EQ(credits("bob"), "120.5");
  EXPECT_TRUE(site.exists("ftp/Loose/Rel-GRP/a.rar"));
}

TEST_F(TolmarNukeTest, NukeLogsListedNewestFirstAndClearedAtTheirOwnLevel) {
  std::string log;
  for (int record = 0; record < 12; ++record) {
    log += "2001-02-03 04:05:06\tnuker" + std::to_string(record) + "\tsomeone.with.a.long.name\t3\t" +
           std::to_string(1228.8 * kMiB) + "\treason of more than twenty-seven characters\tSome.Release-" +
           std::to_string(record) + "\r\n\r\n";
  }
  site.write("tolmar/nukes.dat", log);
  const std::string age = tolmar::formatElapsed(platform::format::isoText(platform::format::localNow()),
                                                "2001-02-03 04:05:06", 4);
  auto row = [&](int record) {
    return " | " + tolmar::padRight("nuker" + std::to_string(record), 13) +
           " | someone.with. | 3x1228.80 | reason of more than twenty- |\r\n | Age: " + tolmar::padRight(age, 8) +
           " | Dir: " + tolmar::padRight("Some.Release-" + std::to_string(record), 50) + " |\r\n";
  };
  const std::string head = crlfLines({" .--<<<  N U K E S  >>>----------------------------------------------------.",
                                  " | Nuker         / Nukee         / Amount MB / Reason                      |",
                                  " |---------------|---------------|-----------|-----------------------------|"});
  const std::string separator = " |---------------+---------------+-----------+-----------------------------|\r\n";
  const std::string foot = crlfLines({" |---------------+---------------------------------------------------------|",
                                  " | Read site rules to avoid being nuked :)                                 |",
                                  " `-------------------------------------------------------------------------'"});
  std::string ten;
  for (int record = 0; record < 10; ++record) ten += (record ? separator : "") + row(record);
  for (const char* command : {"NUKES", "NUKES 0", "NUKES -3", "nukes 10.2"}) {
    EXPECT_EQ(site.siteCommand(command, nuker), head + ten + foot) << command;
  }
  EXPECT_EQ(site.siteCommand("NUKES 2", nuker), head + row(0) + separator + row(1) + foot);
  EXPECT_EQ(site.siteCommand("NUKES 100.4", nuker), " Syntax:  SITE NUKES <num> (num is limited to 100).");
  EXPECT_EQ(site.siteCommand("NUKES what", nuker), " Syntax:  SITE NUKES <num>");
  EXPECT_EQ(site.siteCommand("NUKES CLEAR", nuker), " Syntax:  SITE NUKES <num>");  // level 1, clear level 0
  EXPECT_EQ(site.read("tolmar/nukes.dat"), log);
  SiteCaller root = nuker;
  root.level = "0";
  EXPECT_EQ(site.siteCommand("NUKES clear", root), " Nukes logfile has been cleared.");
  EXPECT_EQ(site.read("tolmar/nukes.dat"), "\r\n");
  EXPECT_EQ(site.siteCommand("NUKES", nuker), " Nukes list is empty.\r\n");

  // A broken record: the error box, and the list answered empty.
  site.write("tolmar/nukes.dat", "2001-02-03 04:05:06\tonly\tthree\r\n");
  EXPECT_EQ(site.siteCommand("NUKES", nuker), " Nukes list is empty.\r\n");
  EXPECT_NE(site.lastRun().err.find("An error occured!"), std::string::npos);

  // The unnuke side: its own box, written by UNNUKE.
  EXPECT_EQ(site.siteCommand("UNNUKES", nuker), " UnNukes list is empty.\r\n");
  EXPECT_TRUE(site.exists("tolmar/unnukes.dat"));
  site.siteCommand("NUKE Rel-GRP 3 bad", nuker);
  site.siteCommand("UNNUKE Rel-GRP oops", nuker);
  std::string unnukes = site.siteCommand("UNNUKES", nuker);
  const std::string unnukeHead = crlfLines({" .--<<<  U N N U K E S  >>>------------------------------------------------.",
                                        " | UnNuker       / Old Nukee     / Amount MB / Comment                     |",
                                        " |---------------|---------------|-----------|-----------------------------|"});
  ASSERT_EQ(unnukes.substr(0, unnukeHead.size()), unnukeHead);
  const std::string first = unnukes.substr(unnukeHead.size(), 78);
  EXPECT_EQ(first, " | nuker         | alice         | 3x7.00    | oops                        |\r\n");
  EXPECT_EQ(unnukes.substr(unnukes.size() - 78), " `-------------------------------------------------------------------------'\r\n");
  EXPECT_EQ(unnukes.size(), unnukeHead.size() + 2 * 78 + 78);
  EXPECT_EQ(site.siteCommand("UNNUKES CLEAR", root), " UnNukes logfile has been cleared.");
}

// A log of any size lists its newest records: it is read line by line, only as far as the list goes.
TEST_F(TolmarNukeTest, ALogPastTheRecordBoundStillLists) {
  std::string log;
  for (int record = 0; record < 12; ++record) {
    log += "2001-02-03 04:05:06\tnuker\talice\t2\t1048576\treason " + std::to_string(record) + "\tRel-" +
           std::to_string(record) + "\r\n";
  }
  site.write("tolmar/nukes.dat", log);
  std::map<std::string, std::string> small;
  for (const char* command : {"NUKES", "NUKES 100"}) small[command] = site.siteCommand(command, nuker);
  ASSERT_NE(small["NUKES"].find("Rel-9 "), std::string::npos);
  // Sparse: the older part of the log, past the bound, without writing it.
  ASSERT_EQ(::truncate(site.path("tolmar/nukes.dat").c_str(), static_cast<off_t>(platform::kRecordFileLimit + 1024 * 1024)), 0);
  for (const auto& [command, answer] : small) EXPECT_EQ(site.siteCommand(command, nuker), answer) << command;
  EXPECT_EQ(site.lastRun().err, "");
}

TEST_F(TolmarNukeTest, WipeDeletesOneFolderInsideASection) {
  SiteCaller wiper = nuker;
  EXPECT_EQ(site.siteCommand("WIPE", wiper), "  Syntax:  SITE WIPE <directory>");
  EXPECT_EQ(site.siteCommand("WIPE Missing One", wiper), " This directory does not exist.");
  site.write("ftp/mp3/My Release/a.mp3", std::string(50 * kMiB, 'a'));
  own("ftp/mp3/My Release", "bob", "Couriers", "777");
  EXPECT_EQ(site.siteCommand("WIPE My Release", wiper),
            " Wipe completed.\r\n" + kRule + " Total bytes removed: 50.00MB\r\n" + kRule);
  EXPECT_FALSE(site.exists("ftp/mp3/My Release"));
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "Rel-GRP\talice\tRacers\t777\t0\r\n");

  // Refused: the section itself, above it, protected names, "..", links out of the site.
  site.makeFolder("elsewhere/Keep");
  site.write("elsewhere/Keep/keep.txt", "keep");
  stdfs::create_symlink(site.path("elsewhere/Keep"), site.path("ftp/mp3/Linked"));
  site.makeFolder("ftp/Loose");
  site.makeFolder("ftp/mp3/mp3");
  SiteCaller inRelease = nuker;
  inRelease.currentDir = site.path("ftp/mp3/Rel-GRP");
  SiteCaller inFtp = nuker;
  inFtp.currentDir = site.path("ftp");
  struct Case {
    std::string command;
    SiteCaller caller;
  };
  for (const Case& c : std::vector<Case>{{"WIPE ..", inRelease},
                                         {"WIPE ../../mp3/Rel-GRP", inRelease},
                                         {"WIPE mp3", inFtp},
                                         {"WIPE apps", inFtp},
                                         {"WIPE Loose", inFtp},
                                         {"WIPE Linked", wiper},
                                         {"WIPE Linked/", wiper},
                                         {"WIPE mp3", wiper},  // protected inside the section
                                         {"WIPE mp3/../mp3/Rel-GRP", inFtp}}) {
    EXPECT_EQ(site.siteCommand(c.command, c.caller), " This directory cannot be wiped.") << c.command;
  }
  EXPECT_EQ(site.siteCommand("WIPE " + site.path("ftp/mp3/Rel-GRP"), inFtp), " This directory does not exist.");
  EXPECT_TRUE(site.exists("elsewhere/Keep/keep.txt"));
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  EXPECT_TRUE(site.exists("ftp/Loose"));
  // A release below another folder of the section is fine.
  EXPECT_EQ(site.siteCommand("WIPE mp3/Rel-GRP/Sample", inFtp),
            " Wipe completed.\r\n" + kRule + " Total bytes removed: 2.00MB\r\n" + kRule);
}

TEST_F(TolmarNukeTest, WipenukesDeletesEveryNukedFolderWithItsByteTotal) {
  EXPECT_EQ(site.siteCommand("WIPENUKES", nuker), " Wipenukes completed.\r\n" + kRule + " No directory to wipe\r\n" + kRule);
  site.siteCommand("NUKE Rel-GRP 1 bad", nuker);
  site.write("ftp/mp3/[nuked]-Old-[nuked]/big.bin", std::string(kMiB, 'b'));
  site.makeFolder("ftp/mp3/[NUKED]-Zero-[NUKED]");
  // Nuked by earlier nukes: each holds the marker its nuke locked.
  for (const char* marker : {"ftp/mp3/[nuked]-Old-[nuked]/NUKED 2x by nuker - old", "ftp/mp3/[NUKED]-Zero-[NUKED]/NUKED 1x by nuker - zero"}) {
    site.makeFolder(marker);
    own(marker, "nuker", "Nukers", "000");
  }
  site.write("ftp/mp3/Keep-[NUKED]-Me/k.bin", "k");
  site.makeFolder("elsewhere/[NUKED]-Target");
  site.write("elsewhere/[NUKED]-Target/t.bin", std::string(kMiB, 't'));
  stdfs::create_symlink(site.path("elsewhere/[NUKED]-Target"), site.path("ftp/mp3/[NUKED]-Link"));
  // 7 MiB of uploads, the nfo, .message, the unowned file, the credits file and the deep file; the
  // control records never count.
  std::uint64_t nukedBytes = 3 * kMiB + 2 * kMiB + kMiB + kMiB + 1000 + 7 + 500 + kMiB +
                             site.read("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/NUKED 1x by nuker - bad/.creds").size();
  std::uint64_t total = nukedBytes + kMiB;
  EXPECT_EQ(site.siteCommand("WIPENUKES ignored words", nuker),
            " Wipenukes completed.\r\n" + kRule + " Nuked Directories: 3 Total bytes:" +
                platform::format::fixed(static_cast<long double>(total) / kMiB, 2) +
                "MB\r\n" + kRule);
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_FALSE(site.exists("ftp/mp3/[nuked]-Old-[nuked]"));
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Zero-[NUKED]"));
  EXPECT_TRUE(site.exists("ftp/mp3/Keep-[NUKED]-Me/k.bin"));
  EXPECT_TRUE(site.exists("elsewhere/[NUKED]-Target/t.bin"));
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "");
}

}  // namespace

namespace {

// The names users type mean the entry of the caller's folder in any letter case; what the commands
// then write (the nuked folder, the log records, the announce lines, the replies) spells it as the
// disk does. Two entries that differ only in case leave a name in a third spelling meaning neither.
TEST_F(TolmarNukeTest, NamesTypedInAnotherLetterCaseMeanTheEntryOnDisk) {
  site.write("work/readme.nfo", "Release Date : 2026-12-14\r\n");
  testsite::makeZip(site.path("ftp/mp3/Rel-GRP/Demo.Zip"), {site.path("work/readme.nfo")});
  site.write("ftp/mp3/Rel-GRP/Twin.zip", site.read("ftp/mp3/Rel-GRP/Demo.Zip"));
  site.write("ftp/mp3/Rel-GRP/TWIN.zip", site.read("ftp/mp3/Rel-GRP/Demo.Zip"));
  site.write("ftp/mp3/Other-GRP/Sub/x.mp3", std::string(kMiB, 'x'));
  SiteCaller inRelease = nuker;
  inRelease.currentDir = site.path("ftp/mp3/Rel-GRP");
  struct Step {
    std::string command;
    const SiteCaller& caller;
    std::string replyStart;
    std::string present, absent;  // paths below the site root after the step; empty: none
  };
  const std::vector<Step> steps{
      {"ZIPCHK DEMO.ZIP", inRelease, " File Demo.Zip is GOOD.\r\n", "", ""},
      {"ZIPCHK Demo.Zip", inRelease, " File Demo.Zip is GOOD.\r\n", "", ""},
      {"ZIPLIST demo.zip", inRelease, " Listing of Demo.Zip\r\n", "", ""},
      {"NFO demo.ZIP", inRelease, " NFO(s) of Demo.Zip\r\nRelease Date : 2026-12-14\r\n", "", ""},
      {"ZIPCHK twin.zip", inRelease, " 'twin.zip' do not exist in this dir.\r\n", "", ""},
      {"ZIPCHK TWIN.zip", inRelease, " File TWIN.zip is GOOD.\r\n", "", ""},
      {"NUKE rel-grp 3 bad rip", nuker, " Nuke Completed.\r\n", "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/Demo.Zip",
       "ftp/mp3/[NUKED]-rel-grp-[NUKED]"},
      {"UNNUKE [NUKED]-REL-grp-[NUKED] sorry", nuker, " UnNuke Completed.\r\n", "ftp/mp3/Rel-GRP/Demo.Zip",
       "ftp/mp3/REL-grp"},
      {"NUKE REL-GRP 1 again", nuker, " Nuke Completed.\r\n", "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]", "ftp/mp3/Rel-GRP"},
      {"UNNUKE rel-grp sorry again", nuker, " UnNuke Completed.\r\n", "ftp/mp3/Rel-GRP", "ftp/mp3/rel-grp"},
      {"NUKE Rel-GRP 1 exact", nuker, " Nuke Completed.\r\n", "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]", "ftp/mp3/Rel-GRP"},
      {"UNNUKE Rel-GRP exact", nuker, " UnNuke Completed.\r\n", "ftp/mp3/Rel-GRP", ""},
      {"WIPE other-grp/SUB", nuker, " Wipe completed.\r\n", "ftp/mp3/Other-GRP", "ftp/mp3/Other-GRP/Sub"},
      {"NUKE gone-grp 1 x", nuker, " gone-grp: Invalid directory.", "", ""},
  };
  for (const Step& step : steps) {
    std::string reply = site.siteCommand(step.command, step.caller);
    EXPECT_EQ(reply.substr(0, step.replyStart.size()), step.replyStart) << step.command << "\n" << reply;
    if (!step.present.empty()) {
      EXPECT_TRUE(site.exists(step.present)) << step.command;
    }
    if (!step.absent.empty()) {
      EXPECT_FALSE(stdfs::exists(site.path(step.absent))) << step.command;
    }
  }
  // The records and the announce lines name the release as the disk spells it.
  // (The logs hold the newest record first.)
  EXPECT_EQ(records("nukes.dat"), (std::vector<std::string>{"nuker\talice\t1\t7340032\texact\tRel-GRP",
                                                            "nuker\talice\t1\t7340032\tagain\tRel-GRP",
                                                            "nuker\talice\t3\t7340032\tbad rip\tRel-GRP"}));
  EXPECT_EQ(records("unnukes.dat"), (std::vector<std::string>{"nuker\talice\t1\t7340032\texact\tRel-GRP",
                                                              "nuker\talice\t1\t7340032\tsorry again\tRel-GRP",
                                                              "nuker\talice\t3\t7340032\tsorry\tRel-GRP"}));
  std::string announced = site.read("sitebot/announce.txt");
  EXPECT_EQ(announced.find("rel-grp"), std::string::npos) << announced;
  EXPECT_EQ(announced.find("REL-"), std::string::npos) << announced;
  EXPECT_EQ(site.read("ftp/mp3/.raidenftpd.acl"), "Rel-GRP\talice\tRacers\t776\t0\r\n");
  EXPECT_EQ(credits("alice"), "2500");
}

}  // namespace

namespace {

// Tolmar runs of one command at once, each with its own event id; their replies and stderr.
std::vector<testsite::ProgramRun> runTogether(const TolmarSite& site, const std::string& commandText,
                                              SiteCaller caller, int count, std::vector<std::string>& replies) {
  std::vector<testsite::ProgramRun> runs(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int index = 0; index < count; ++index) {
    threads.emplace_back([&, index, caller]() mutable {
      caller.eventId = "90" + std::to_string(index);
      runs[static_cast<std::size_t>(index)] = site.runTolmar({site.argumentLine(commandText, caller)});
    });
  }
  for (auto& thread : threads) thread.join();
  replies.clear();
  std::string word = commandText.substr(0, commandText.find(' '));
  for (int index = 0; index < count; ++index) replies.push_back(site.reply("site-" + word, "90" + std::to_string(index)));
  return runs;
}

}  // namespace

TEST_F(TolmarNukeTest, OfNukesOrUnnukesAtOnceOneActsAndTheOthersAnswerAsAfterIt) {
  constexpr int kTogether = 8;
  // Many empty files of alice's: sizing them keeps each run a while between its folder test and its
  // rename, where a run that does not hold the release meets the one that renames it. They change
  // no charge.
  constexpr int kEmptyFiles = 400;
  std::string record = site.read("ftp/mp3/Rel-GRP/.raidenftpd.acl");
  for (int index = 0; index < kEmptyFiles; ++index) {
    const std::string name = "empty" + std::to_string(index) + ".bin";
    site.write("ftp/mp3/Rel-GRP/" + name, "");
    record += name + "\talice\tRacers\t766\t0\r\n";
  }
  site.write("ftp/mp3/Rel-GRP/.raidenftpd.acl", record);
  struct Together {
    const char* command;
    const char* doneStart;
    std::string loserReply;  // what a command started after the winner answers
    const char* aliceCredits;
    std::size_t nukeRecords, unnukeRecords;
  };
  const std::vector<Together> rounds = {
      {"NUKE Rel-GRP 3 bad rip", " Nuke Completed.", " Rel-GRP: Invalid directory.", "2485", 1, 0},
      {"UNNUKE Rel-GRP oops", " UnNuke Completed.", " Syntax:  SITE UNNUKE <directory> <comment>", "2500", 1, 1},
  };
  for (const Together& round : rounds) {
    SCOPED_TRACE(round.command);
    std::vector<std::string> replies;
    auto runs = runTogether(site, round.command, nuker, kTogether, replies);
    int done = 0;
    for (int index = 0; index < kTogether; ++index) {
      const std::string& reply = replies[static_cast<std::size_t>(index)];
      EXPECT_EQ(runs[static_cast<std::size_t>(index)].err, "");
      if (reply.rfind(round.doneStart, 0) == 0) {
        ++done;
      } else {
        EXPECT_EQ(reply, round.loserReply);
      }
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(credits("alice"), round.aliceCredits);
    EXPECT_EQ(records("nukes.dat").size(), round.nukeRecords);
    EXPECT_EQ(site.exists("tolmar/unnukes.dat") ? records("unnukes.dat").size() : 0u, round.unnukeRecords);
  }
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
}

// Two releases whose names differ only past the byte where their nuked names are cut: the second
// takes the cut name with a digest of its whole name, and UNNUKE finds each again, by its whole name
// or by its nuked folder's name as a listing shows it.
TEST_F(TolmarNukeTest, ReleasesAlikeUpToTheCutAreNukedAndUnnukedApart) {
  const std::string stem(240, 'r');
  const std::string first = stem + "-ONE", second = stem + "-TWO";
  upload("ftp/mp3/" + first + "/a.mp3", kMiB, "alice", "Racers");
  upload("ftp/mp3/" + second + "/b.mp3", 2 * kMiB, "bob", "Couriers");
  const std::string plain = "[NUKED]-" + std::string(239, 'r') + "-[NUKED]";
  const std::string apart = "[NUKED]-" + records::cutWithDigest(second, 239) + "-[NUKED]";
  ASSERT_EQ(apart.size(), 255u);
  ASSERT_NE(apart, plain);
  struct Round {
    std::string unnukeFirst, unnukeSecond;  // as typed
  };
  const std::vector<Round> rounds{{plain, second}, {first, apart.substr(8, apart.size() - 16)}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.unnukeFirst.size());
    for (const std::string& name : {first, second}) {
      std::string reply = site.siteCommand("NUKE " + name + " 1 alike", nuker);
      EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.") << reply;
    }
    EXPECT_TRUE(site.exists("ftp/mp3/" + plain + "/a.mp3"));
    EXPECT_TRUE(site.exists("ftp/mp3/" + apart + "/b.mp3"));
    EXPECT_EQ(credits("alice"), "2499");
    EXPECT_EQ(credits("bob"), "118.5");

    std::string reply = site.siteCommand("UNNUKE " + round.unnukeSecond + " back", nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.") << reply;
    EXPECT_TRUE(site.exists("ftp/mp3/" + second + "/b.mp3"));
    EXPECT_TRUE(site.exists("ftp/mp3/" + plain + "/a.mp3"));
    EXPECT_EQ(credits("bob"), "120.5");
    EXPECT_EQ(credits("alice"), "2499");
    reply = site.siteCommand("UNNUKE " + round.unnukeFirst + " back", nuker);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed.") << reply;
    EXPECT_TRUE(site.exists("ftp/mp3/" + first + "/a.mp3"));
    EXPECT_EQ(credits("alice"), "2500");
  }
  // The whole name of a release that is not nuked never takes another's cut nuked folder.
  site.siteCommand("NUKE " + first + " 1 alike", nuker);
  EXPECT_EQ(site.siteCommand("UNNUKE " + stem + "-NONE back", nuker), " Syntax:  SITE UNNUKE <directory> <comment>");
  EXPECT_TRUE(site.exists("ftp/mp3/" + plain + "/a.mp3"));
}

// A log the commands cannot write is never reported written: CLEAR empties a log past the record
// bound and refuses a link that leads nowhere; NUKE and UNNUKE beside a log they cannot add to show
// the error box, and UNNUKE's answer says so. A
// reason of any length leaves a record the listing shows.
TEST_F(TolmarNukeTest, ALogIsClearedOrWrittenOnlyWhenItWas) {
  SiteCaller root = nuker;
  root.level = "0";
  site.write("tolmar/nukes.dat", "2001-02-03 04:05:06\tnuker\talice\t2\t1048576\told\tOld-GRP\r\n");
  ASSERT_EQ(::truncate(site.path("tolmar/nukes.dat").c_str(), static_cast<off_t>(platform::kRecordFileLimit + kMiB)), 0);
  std::string reply = site.siteCommand("NUKE Rel-GRP 1 bad", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed, but the nuke could not be logged.");
  EXPECT_NE(site.lastRun().err.find("nukes.dat could not be written"), std::string::npos) << site.lastRun().err;
  EXPECT_EQ(site.siteCommand("NUKES CLEAR", root), " Nukes logfile has been cleared.");
  EXPECT_EQ(site.read("tolmar/nukes.dat"), "\r\n");

  // The log's other disk is gone: nothing is made where its link leads.
  site.makeFolder("elsewhere");
  stdfs::create_symlink(site.path("elsewhere/gone/unnukes.dat"), site.path("tolmar/unnukes.dat"));
  EXPECT_EQ(site.siteCommand("UNNUKES CLEAR", root), " UnNukes logfile could not be cleared.");
  reply = site.siteCommand("UNNUKE Rel-GRP oops", nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " UnNuke Completed, but the unnuke could not be logged.");
  EXPECT_NE(site.lastRun().err.find("unnukes.dat could not be written"), std::string::npos) << site.lastRun().err;
  EXPECT_TRUE(stdfs::is_empty(site.path("elsewhere")));
  EXPECT_TRUE(stdfs::is_symlink(site.path("tolmar/unnukes.dat")));

  const std::string reason(70000, 'w');
  reply = site.siteCommand("NUKE Rel-GRP 1 " + reason, nuker);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), " Nuke Completed.");
  EXPECT_EQ(site.lastRun().err, "");
  const std::vector<std::string> kept = records("nukes.dat");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], "nuker\talice\t1\t7340032\t" + std::string(1024, 'w') + "\tRel-GRP");
  const std::string listed = site.siteCommand("NUKES", nuker);
  EXPECT_NE(listed.find(" | nuker         | alice         | 1x7.00    | " + std::string(27, 'w') + " |\r\n"),
            std::string::npos)
      << listed;
}
