/*
 * Drives SITE REQUEST, REQFILLED and REQLOG through a TolmarSite and inspects every file they
 * touch. These files are the records under tolmar/, the board under raiden/message, the announce
 * file, the request folders with their ACL file, and the msg.dat notices. Timestamps vary between
 * runs, so record lines are matched with kDate regexes rather than compared whole. Other tests
 * cover leftover copies from killed writers, a missing message folder, switched-off features, a
 * full message board and path characters in request text. The last ones cover record files linked
 * to an endless device and twelve requests at once.
 */
#include "platform/locked_file.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

// The five-line banner opens both the request board and the request log page.
const std::string kBanner =
    " ._____________________________________________________________________\r\n"
    " |    _      /   _     /   _    /   _     /  _____/____   ____/   ____/\r\n"
    " |    /_____/    /____/    /   /    /____/_____  /    /  /   /____   /\r\n"
    " |____|    ._______  /____    /_______  /_______/    /__/   /_______/\r\n"
    " .---------------------- /____/ -----------------------------------------.\r\n";
// The closing rule is two characters, 71 dashes and a quote, so 74 characters before its CRLF.
const std::string kRule = " `" + std::string(71, '-') + "'\r\n";
// The board footer has no trailing CRLF, unlike kLogFooter, so a board reply ends without a line
// break.
const std::string kBoardFooter = kRule + "       `-----( Type 'site request title' to make a request )-----'";
const std::string kLogHeader = kBanner +
                               " | Requested by / Filled by    / Request                                 |\r\n"
                               " |--------------|--------------|-----------------------------------------|\r\n";
const std::string kLogFooter = kRule + "       `-----( Type 'site reqlog clear' to clear request logs )-----'\r\n";
// Matches a stamp such as "Mon Jan 5 13:04:05 2004"; the day of the month may have one or two
// digits.
const std::string kDate = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// Builds a caller with only user and group set; every other field keeps its SiteCaller default.
SiteCaller caller(const std::string& user, const std::string& group) {
  SiteCaller who;
  who.user = user;
  who.group = group;
  return who;
}

class TolmarRequestsTest : public ::testing::Test {
 protected:
  // The board is written into raiden/message, so the folder must exist first. The announce file
  // starts empty so that appended announcements can be compared whole.
  void SetUp() override {
    site.makeFolder("raiden/message");
    site.write("sitebot/announce.txt", "");
  }
  // Reads the board file straight from disk, not through a command.
  std::string board() const { return site.read("raiden/message/site-requests.msg"); }
  TolmarSite site;
};

// A first REQUEST without text shows an empty board and leaves request.dat behind. REQLOG does the
// same for reqlog.dat.
TEST_F(TolmarRequestsTest, EmptyBoardMakesTheRecordFile) {
  EXPECT_EQ(site.siteCommand("REQUEST"), kBanner + kBoardFooter);
  EXPECT_TRUE(site.exists("tolmar/request.dat"));
  EXPECT_EQ(site.siteCommand("REQLOG"), kLogHeader + kLogFooter);
  EXPECT_TRUE(site.exists("tolmar/reqlog.dat"));
}

// A REQUEST killed while it rewrote request.dat or the board left its copies beside them; the next
// one takes those whose writer is gone, and leaves a running writer's copy and other files alone.
TEST_F(TolmarRequestsTest, TheNextRequestSweepsTheCopiesAKilledOneLeft) {
  // Copies tagged with this id count as left by a writer that is gone.
  const long killed = testsite::endedProcessId();
  const std::string gone[] = {"tolmar/" + testsite::temporaryCopyName("request.dat", killed),
                              "raiden/message/" + testsite::temporaryCopyName("site-requests.msg", killed)};
  // The first copy is tagged with this test's own running process, so it must stay. The other two
  // were left by the ended process, but for files a REQUEST does not rewrite, so they must stay as
  // well.
  const std::string kept[] = {"tolmar/" + testsite::temporaryCopyName("request.dat", ::getpid()),
                              "tolmar/" + testsite::temporaryCopyName("reqlog.dat", killed),
                              "raiden/message/" + testsite::temporaryCopyName("welcome.msg", killed)};
  for (const auto& name : gone) site.write(name, "half");
  for (const auto& name : kept) site.write(name, "kept");
  EXPECT_EQ(site.siteCommand("REQUEST Some App", caller("alice", "Racers")), " Your request has been added.\r\n");
  EXPECT_NE(board().find("Some App"), std::string::npos);
  // Only the killed writer's copies of request.dat and the board are removed.
  for (const auto& name : gone) EXPECT_FALSE(site.exists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(site.read(name), "kept") << name;
}

// The board lies in the server's message/ folder, which Tolmar does not make: without it the request
// is still taken, and the error names the board file that could not be written.
TEST_F(TolmarRequestsTest, WithoutTheServersMessageFolderTheErrorNamesTheBoardFile) {
  // Deleting the folder leaves the board file with nowhere to go.
  std::filesystem::remove_all(site.path("raiden/message"));
  EXPECT_EQ(site.siteCommand("REQUEST Some App", caller("alice", "Racers")), " Your request has been added.\r\n");
  // The record is still written, as date|number|user|text with CRLF.
  EXPECT_NE(site.read("tolmar/request.dat").find("|1|alice|Some App\r\n"), std::string::npos);
  // The error goes to standard error and names the full path of the board file.
  EXPECT_EQ(site.lastRun().err, "Tolmar: An error occured! (error description: Path/File access error: " +
                                    site.path("raiden/message/site-requests.msg") + ")\n");
  // The folder is not made again.
  EXPECT_FALSE(site.exists("raiden/message"));
}

TEST_F(TolmarRequestsTest, RequestFillAndLog) {
  // The double blank in "Some App  v1" is kept in every file below.
  EXPECT_EQ(site.siteCommand("REQUEST Some App  v1", caller("alice", "Racers")), " Your request has been added.\r\n");
  EXPECT_EQ(site.siteCommand("REQUEST Music album", caller("averyverylongname", "Couriers")),
            " Your request has been added.\r\n");
  EXPECT_EQ(site.siteCommand("REQUEST Other", caller("bob", "Couriers")), " Your request has been added.\r\n");

  std::string records = site.read("tolmar/request.dat");
  EXPECT_TRUE(std::regex_match(records, std::regex(kDate + "\\|1\\|alice\\|Some App  v1\r\n" + kDate +
                                                   "\\|2\\|averyverylongname\\|Music album\r\n" + kDate +
                                                   "\\|3\\|bob\\|Other\r\n")))
      << records;
  // Each board row holds a two-digit number in angle brackets and the user name in brackets,
  // padded or cut to nine characters. For example, "averyverylongname" becomes "averyvery" and
  // "bob" gets six trailing blanks.
  const std::string rows = "<01> [alice    ] Some App  v1\r\n<02> [averyvery] Music album\r\n<03> [bob      ] Other\r\n";
  EXPECT_EQ(board(), kBanner + rows + kBoardFooter);
  // REQUEST without text returns the same text that is in the board file.
  EXPECT_EQ(site.siteCommand("REQUEST"), kBanner + rows + kBoardFooter);
  // The \x02 bytes frame the title and the user. Each literal is split after \x02 because a hex
  // escape would otherwise take in the following hex letters, such as the 'a' of alice.
  EXPECT_EQ(site.read("sitebot/announce.txt"),
            "Demo Site .:REQUEST:. \x02Some App  v1\x02 Requested by \x02" "alice\x02/Racers\r\n"
            "Demo Site .:REQUEST:. \x02Music album\x02 Requested by \x02" "averyverylongname\x02/Couriers\r\n"
            "Demo Site .:REQUEST:. \x02Other\x02 Requested by \x02" "bob\x02/Couriers\r\n");
  // The folder name is "REQUEST-" plus the text, with each blank turned into its own underscore:
  // "Some App  v1" becomes "Some_App__v1".
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/REQUEST-Some_App__v1")));
  // The ACL file gets one tab-separated line per request folder: folder name, user, group, 766 and
  // 0.
  EXPECT_EQ(site.read("ftp/requests/.raidenftpd.acl"),
            "REQUEST-Some_App__v1\talice\tRacers\t766\t0\r\n"
            "REQUEST-Music_album\taveryverylongname\tCouriers\t766\t0\r\n"
            "REQUEST-Other\tbob\tCouriers\t766\t0\r\n");

  // "3.0" is taken as request 3 and "01" as request 1, while "1.5" is refused in FillRefusals.
  EXPECT_EQ(site.siteCommand("REQFILLED 3.0", caller("joe", "Staff")),
            " Request Found. Notifying bob\r\n Thank You For Filling The Request.\r\n");
  EXPECT_EQ(site.siteCommand("REQFILLED 01", caller("joe", "Staff")),
            " Request Found. Notifying alice\r\n Thank You For Filling The Request.\r\n");
  records = site.read("tolmar/request.dat");
  // Filling removes records and renumbers the rest: "Music album" moves from 2 to 1.
  EXPECT_TRUE(std::regex_match(records, std::regex(kDate + "\\|1\\|averyverylongname\\|Music album\r\n"))) << records;
  EXPECT_EQ(board(), kBanner + "<01> [averyvery] Music album\r\n" + kBoardFooter);

  std::string log = site.read("tolmar/reqlog.dat");
  // Log lines are appended in fill order, as date|requester|filler|text.
  EXPECT_TRUE(std::regex_match(log, std::regex(kDate + "\\|bob\\|joe\\|Other\r\n" + kDate +
                                               "\\|alice\\|joe\\|Some App  v1\r\n")))
      << log;
  std::string notices = site.read("tolmar/msg.dat");
  // Each notice goes to msg.dat addressed to the requester, with <br> standing for each line
  // break.
  EXPECT_TRUE(std::regex_match(
      notices, std::regex(kDate + "\\|1\\|bob\\|RaidenFTPD\\|Your request was filled by joe:<br><br> Other<br><br> "
                                  "Please download it asap\\.\r\n" +
                          kDate + "\\|1\\|alice\\|RaidenFTPD\\|Your request was filled by joe:<br><br> Some App  "
                                  "v1<br><br> Please download it asap\\.\r\n")))
      << notices;
  // The requester reads the notice as a message of the system.
  std::string read = site.siteCommand("MSG READ", caller("bob", "Couriers"));
  // MSG READ shows each <br> of the notice as a CRLF.
  EXPECT_NE(read.find(" From: RaidenFTPD ("), std::string::npos) << read;
  EXPECT_NE(read.find(" Your request was filled by joe:\r\n\r\n Other\r\n\r\n Please download it asap.\r\n"),
            std::string::npos)
      << read;

  // The folders took their FILLED- names, their entries renamed where they stood.
  EXPECT_FALSE(site.exists("ftp/requests/REQUEST-Other"));
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/FILLED-Other")));
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/FILLED-Some_App__v1")));
  EXPECT_EQ(site.read("ftp/requests/.raidenftpd.acl"),
            "FILLED-Some_App__v1\talice\tRacers\t766\t0\r\n"
            "REQUEST-Music_album\taveryverylongname\tCouriers\t766\t0\r\n"
            "FILLED-Other\tbob\tCouriers\t766\t0\r\n");

  EXPECT_EQ(site.siteCommand("REQUEST Next one", caller("bob", "Couriers")), " Your request has been added.\r\n");
  // With one record left, the next request gets number 2.
  EXPECT_NE(site.read("tolmar/request.dat").find("|2|bob|Next one\r\n"), std::string::npos);

  // REQLOG pads the user columns to 12 characters and the request column to 39.
  EXPECT_EQ(site.siteCommand("REQLOG"), kLogHeader +
                                            " | bob          | joe          | Other                                   |\r\n"
                                            " | alice        | joe          | Some App  v1                            |\r\n" +
                                            kLogFooter);
  // "Clear" is matched without regard to case. It empties reqlog.dat rather than removing it; any
  // other word is an unknown command.
  EXPECT_EQ(site.siteCommand("REQLOG Clear"), " Request logfile has been cleared.");
  EXPECT_EQ(site.read("tolmar/reqlog.dat"), "");
  EXPECT_EQ(site.siteCommand("REQLOG"), kLogHeader + kLogFooter);
  EXPECT_EQ(site.siteCommand("REQLOG list"), " Unknown command.");
}

TEST_F(TolmarRequestsTest, FillRefusals) {
  // With no request.dat, the fill is refused and the file is not made.
  EXPECT_EQ(site.siteCommand("REQFILLED 1"), " Invalid Request!!");
  EXPECT_FALSE(site.exists("tolmar/request.dat"));
  EXPECT_EQ(site.siteCommand("REQFILLED"), " Syntax:  SITE REQFILLED #");
  EXPECT_EQ(site.siteCommand("REQFILLED abc"), " Syntax:  SITE REQFILLED #");

  // Request 1 was made by a user named "2": REQFILLED 2 names no request and changes nothing.
  const std::string records = "Mon Jan 5 13:04:05 2004|1|2|Some text\r\n";
  site.write("tolmar/request.dat", records);
  // The number is looked up only in the number field, so the requester named "2" does not match. A
  // fraction such as 1.5 matches no request either.
  EXPECT_EQ(site.siteCommand("REQFILLED 2"), " Invalid Request!!");
  EXPECT_EQ(site.siteCommand("REQFILLED 1.5"), " Invalid Request!!");
  // A refused fill leaves the records as they were and makes neither log nor notice file.
  EXPECT_EQ(site.read("tolmar/request.dat"), records);
  EXPECT_FALSE(site.exists("tolmar/reqlog.dat"));
  EXPECT_FALSE(site.exists("tolmar/msg.dat"));
}

TEST_F(TolmarRequestsTest, SwitchesLeaveOutLogNoticeAndFolders) {
  // Each "0" turns off one step: the fill log, the notice, the folder and the announce line.
  site.setting("REQLOG", "reqlogAllowed", "0");
  site.setting("MSG", "msgAllowed", "0");
  site.setting("REQUEST", "requestMakeDir", "0");
  site.setting("REQUEST", "requestAnnounce", "0");
  EXPECT_EQ(site.siteCommand("REQUEST Thing"), " Your request has been added.\r\n");
  // With notices off, the fill answer leaves out "Notifying".
  EXPECT_EQ(site.siteCommand("REQFILLED 1"), " Request Found.\r\n Thank You For Filling The Request.\r\n");
  EXPECT_EQ(site.read("tolmar/request.dat"), "");
  EXPECT_FALSE(site.exists("tolmar/reqlog.dat"));
  EXPECT_FALSE(site.exists("tolmar/msg.dat"));
  EXPECT_EQ(site.read("sitebot/announce.txt"), "");
  EXPECT_FALSE(site.exists("ftp/requests/REQUEST-Thing"));
  EXPECT_FALSE(site.exists("ftp/requests/FILLED-Thing"));
}

// A message board at its bound takes no fill notice: the request is filled and logged all the same,
// and neither the answer nor the error box says the requester was notified; both say the board is full.
TEST_F(TolmarRequestsTest, AFullMessageBoardTakesNoNoticeAndTheAnswerSaysSo) {
  EXPECT_EQ(site.siteCommand("REQUEST Thing", caller("alice", "Racers")), " Your request has been added.\r\n");
  // The file must exist before resize_file can grow it.
  site.write("tolmar/msg.dat", "");
  // Ten bytes under the bound, less than any notice takes.
  const auto size = platform::kRecordFileLimit - 10;
  // Growing the file pads it with zero bytes up to ten bytes below platform::kRecordFileLimit.
  std::filesystem::resize_file(site.path("tolmar/msg.dat"), size);

  EXPECT_EQ(site.siteCommand("REQFILLED 1", caller("bob", "Couriers")),
            " Request Found.\r\n The message board is full, nothing sent.\r\n Thank You For Filling The Request.\r\n");
  EXPECT_EQ(site.lastRun().err,
            "Tolmar: An error occured! (error description: msg.dat is full: the notice to alice was not written)\n");
  // The size is unchanged, so no part of the notice was written.
  EXPECT_EQ(std::filesystem::file_size(site.path("tolmar/msg.dat")), size);
  EXPECT_EQ(site.read("tolmar/request.dat"), "");
  EXPECT_TRUE(std::regex_match(site.read("tolmar/reqlog.dat"), std::regex(kDate + "\\|alice\\|bob\\|Thing\r\n")))
      << site.read("tolmar/reqlog.dat");
}

// A request text holding path separators must still yield one folder inside ftp/requests.
TEST_F(TolmarRequestsTest, RequestTextNeverLeavesTheRequestFolder) {
  std::filesystem::remove(site.path("sitebot/announce.txt"));  // the announce file is never made
  // Without the announce file the request is still added, and the failed announce is only reported
  // on standard error.
  EXPECT_EQ(site.siteCommand("REQUEST ../../escape"), " Your request has been added.\r\n");
  // Both "/" and "\" become "_", so ".." never stands as a path component.
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/REQUEST-.._.._escape")));
  EXPECT_FALSE(site.exists("escape"));
  EXPECT_FALSE(site.exists("REQUEST-.."));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
  EXPECT_NE(site.lastRun().err.find("An error occured!"), std::string::npos);

  EXPECT_EQ(site.siteCommand("REQUEST ..\\..\\x"), " Your request has been added.\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/REQUEST-.._.._x")));
  // The second request was made by the default caller, whose user is alice, as the pattern in
  // TwelveRequestsAtOnce also shows.
  EXPECT_EQ(site.siteCommand("REQFILLED 2"), " Request Found. Notifying alice\r\n Thank You For Filling The Request.\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(site.path("ftp/requests/FILLED-.._.._x")));
}

// Reading /dev/full yields zero bytes without end. Each command must answer without reading the
// whole file, exit with 0, report nothing added, and leave the link in place.
TEST_F(TolmarRequestsTest, RecordFilesThatAreNoRecordsAreRefusedNeverReadWhole) {
  // A record file linked to a device that never ends: refused at once, the link left alone.
  struct Case {
    const char* file;
    const char* command;
  };
  for (const Case& c : std::vector<Case>{{"request.dat", "REQUEST Thing"},
                                         {"request.dat", "REQUEST"},
                                         {"search.cache", "SEARCH x"},
                                         {"reqlog.dat", "REQLOG"},
                                         {"nukes.dat", "NUKES"},
                                         {"msg.dat", "MSG READ"}}) {
    const std::string path = site.path(std::string("tolmar/") + c.file);
    // An earlier case or command may have left a real file at this path.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
    std::string reply = site.siteCommand(c.command);
    EXPECT_EQ(site.lastRun().exitCode, 0) << c.command << site.lastRun().err;
    EXPECT_EQ(reply.find("has been added"), std::string::npos) << c.command;
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.command;
    // Removing the link lets the next case start from a missing file.
    std::filesystem::remove(path);
  }
}

// Twelve runs share one request.dat, each tagged with its own event id so its reply can be fetched
// afterwards.
TEST_F(TolmarRequestsTest, TwelveRequestsAtOnceGetOneNumberEach) {
  constexpr int kRequests = 12;
  std::vector<std::thread> runs;
  for (int i = 0; i < kRequests; ++i) {
    runs.emplace_back([&, i] {
      SiteCaller who;
      who.eventId = std::to_string(7000 + i);
      // The default caller is alice, which is why the record pattern below expects that user.
      site.runTolmar({site.argumentLine("REQUEST wanted " + std::to_string(i), who)});
    });
  }
  for (auto& run : runs) run.join();

  std::set<int> numbers, texts;
  std::string records = site.read("tolmar/request.dat");
  std::regex line(kDate + "\\|([0-9]+)\\|alice\\|wanted ([0-9]+)\r\n");
  int lines = 0;
  for (auto it = std::sregex_iterator(records.begin(), records.end(), line); it != std::sregex_iterator(); ++it, ++lines) {
    numbers.insert(std::stoi((*it)[1]));
    texts.insert(std::stoi((*it)[2]));
  }
  // Exactly twelve well-formed lines and twelve line breaks mean that no record was lost, torn or
  // doubled.
  EXPECT_EQ(lines, kRequests) << records;
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), kRequests) << records;
  // Twelve distinct numbers whose smallest is 1 and largest is 12 must be exactly 1 through 12.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kRequests);
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(site.reply("site-REQUEST", std::to_string(7000 + i)), " Your request has been added.\r\n");
  }
  // The board written last shows every request.
  std::string shown = board();
  // '<' appears only in each row's "<NN>" number, since neither the banner nor the footer contains
  // one.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '<'), kRequests) << shown;
}

}  // namespace
