// An administrator's run as root on a site the server's user owns (a command tried by hand, a check
// started from a root shell): whatever it makes is the server's user's, so the server's user's runs
// after it answer as if every run had been theirs.
#include "tests/support/brenvik_site.h"
#include "tests/support/hook_site.h"
#include "tests/support/sfv_files.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

constexpr unsigned kServerUser = 65534;  // nobody:nogroup
constexpr unsigned kServerGroup = 65534;
constexpr std::size_t kMiB = 1024 * 1024;

// Brenvik, Tolmar and the hooks on one site given whole to the server's user, as the server has it;
// ftp/iso is a section of all of them, raiden/message/ holds the request board. The programs run as
// the server's user unless a step runs them as root.
class ServersSite : public testsite::HookSite {
 public:
  ServersSite() {
    testsite::installBrenvikBeside(*this);
    setting("PATHS", "nbPaths", "5");
    setting("PATHS", "Path5", path("ftp/iso") + "|/iso|ISO|3|1|0");
    makeFolder("raiden/message");
    write("sitebot/announce.txt", "");
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = path("ftp/mp3");
    giveToServer(root());
    for (const auto& entry : stdfs::recursive_directory_iterator(root())) giveToServer(entry.path().string());
    runAsRoot(false);
  }

  void runAsRoot(bool root) {
    runAs(root ? std::nullopt : std::optional<RunUser>(RunUser{kServerUser, kServerGroup}));
  }

  // What the server does as its own user (an upload, a folder a user makes), done by this root test:
  // each file or folder it writes, and the missing folders above it, given to the server's user.
  void serverWrites(const std::string& relative, const std::string& bytes) const {
    std::string made;
    for (const std::string& part : platform::splitText(platform::fs::folderOf(relative), "/")) {
      if (part.empty()) continue;
      made += part + "/";
      if (!stdfs::exists(path(made))) {
        stdfs::create_directory(path(made));
        giveToServer(path(made));
      }
    }
    write(relative, bytes);
    giveToServer(path(relative));
  }
  // The server records a file's uploader, its record made new or replaced by the server's user.
  void serverRecords(const std::string& relative, const std::string& owner, const std::string& group) const {
    testsite::recordUploader(*this, relative, owner, group);
    giveToServer(platform::fs::folderOf(path(relative)) + ".raidenftpd.acl");
  }

  // An upload: the server writes the file, then Brenvik checks it. Its answer: the ask reply, then
  // what the check said on stderr.
  std::string upload(const std::string& relative, const std::string& bytes, const std::string& user,
                     const std::string& group, const std::string& eventId) const {
    serverWrites(relative, bytes);
    const testsite::ProgramRun check = run("Brenvik", {testsite::raidenLine(path(relative), user, group, eventId)});
    return read("raiden/Output/ask-onFileUploaded." + eventId) + "|" + check.err;
  }
  // A SITE command's answer: its reply, then what Tolmar said on stderr.
  std::string site(const std::string& command, const testsite::SiteCaller& caller) const {
    const std::string reply = siteCommand(command, caller);
    return reply + "|" + lastRun().err;
  }

  // The entries of the site (links as themselves) that are not the server's user's and group's.
  std::vector<std::string> notTheServers() const {
    std::vector<std::string> found;
    auto look = [&](const std::string& at) {
      struct stat info{};
      if (::lstat(at.c_str(), &info) == 0 && (info.st_uid != kServerUser || info.st_gid != kServerGroup)) {
        found.push_back(at.substr(root().size()) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid));
      }
    };
    look(root());
    for (const auto& entry : stdfs::recursive_directory_iterator(root())) look(entry.path().string());
    return found;
  }

  testsite::SiteCaller nuker;

 private:
  static void giveToServer(const std::string& at) {
    if (::lchown(at.c_str(), kServerUser, kServerGroup) != 0) throw std::runtime_error("cannot give " + at);
  }
};

testsite::SiteCaller caller(const std::string& user, const std::string& group) {
  testsite::SiteCaller who;
  who.user = user;
  who.group = group;
  return who;
}

// One run of a program and what it answered, which holds `holds`; `root` runs it as root.
struct Step {
  const char* what;
  bool root;
  std::function<std::string(const ServersSite&)> answer;
  const char* holds = "";
};
struct Scenario {
  const char* name;
  std::function<void(const ServersSite&)> setUp;  // what the server's user made before
  std::vector<Step> steps;
};

std::string sfvOf(const std::vector<std::pair<std::string, std::string>>& files) {
  testsite::TemporaryFolder work("sfv");
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) {
    work.write(name, bytes);
    paths.push_back(work.path(name));
  }
  testsite::makeSfv(work.path("release.sfv"), paths);
  return work.read("release.sfv");
}

// A ZIP volume with its description, as a release of the RIP section has them.
std::string zipVolume(const std::string& name, char fill) {
  testsite::TemporaryFolder work("zip");
  work.write("file_id.diz", "Some App\r\n(01/02)\r\n");
  work.write("data.bin", std::string(50000, fill));
  testsite::makeZip(work.path(name), {work.path("file_id.diz"), work.path("data.bin")});
  return work.read(name);
}

const std::string kVolume0(kMiB, '0'), kVolume1(kMiB, '1');

const Scenario kScenarios[] = {
    {"a check of an upload that waits for its SFV, then the next uploads",
     [](const ServersSite&) {},
     {{"the first volume, no SFV yet", true,
       [](const ServersSite& site) { return site.upload("ftp/iso/Wait-GRP/v.r00", kVolume0, "bob", "Couriers", "1"); }},
      {"the second volume", false,
       [](const ServersSite& site) { return site.upload("ftp/iso/Wait-GRP/v.r01", kVolume1, "alice", "Racers", "2"); }},
      {"the SFV", false,
       [](const ServersSite& site) {
         return site.upload("ftp/iso/Wait-GRP/release.sfv", sfvOf({{"v.r00", kVolume0}, {"v.r01", kVolume1}}), "alice",
                            "Racers", "3");
       },
       "`-[##########]------------------------------------------------[ 2/2 ]-'\r\n"}}},
    {"a NUKE, then an UNNUKE",
     [](const ServersSite& site) {
       site.serverWrites("ftp/mp3/Rel-GRP/01-track.mp3", std::string(3 * kMiB, 'a'));
       site.serverRecords("ftp/mp3/Rel-GRP/01-track.mp3", "alice", "Racers");
       site.serverWrites("ftp/mp3/Rel-GRP/02-track.mp3", std::string(2 * kMiB, 'b'));
       site.serverRecords("ftp/mp3/Rel-GRP/02-track.mp3", "bob", "Couriers");
     },
     {{"NUKE", true, [](const ServersSite& site) { return site.site("NUKE Rel-GRP 3 bad rip", site.nuker); }},
      {"UNNUKE", false,
       [](const ServersSite& site) { return site.site("UNNUKE [NUKED]-Rel-GRP-[NUKED] oops", site.nuker); },
       " UnNuke Completed.\r\n"},
      {"the credits", false,
       [](const ServersSite& site) {
         return testsite::userCredits(site, "alice") + " " + testsite::userCredits(site, "bob");
       },
       "2500 120.5"},
      {"a NUKE again", false, [](const ServersSite& site) { return site.site("NUKE Rel-GRP 2 again", site.nuker); },
       " Nuke Completed.\r\n"}}},
    {"a REQUEST and a MSG, then a REQFILLED and a MSG",
     [](const ServersSite&) {},
     {{"REQUEST", true,
       [](const ServersSite& site) { return site.site("REQUEST Some App", caller("alice", "Racers")); }},
      {"MSG", true, [](const ServersSite& site) { return site.site("MSG bob hello", caller("alice", "Racers")); }},
      {"REQFILLED", false,
       [](const ServersSite& site) { return site.site("REQFILLED 1", caller("bob", "Couriers")); },
       " Request Found. Notifying alice\r\n Thank You For Filling The Request.\r\n|"},
      {"MSG again", false, [](const ServersSite& site) { return site.site("MSG bob again", caller("alice", "Racers")); },
       " Message sent successfully to bob\r\n|"},
      {"the board and the request folder", false,
       [](const ServersSite& site) {
         return site.read("raiden/message/site-requests.msg") + "|" + site.read("ftp/requests/.raidenftpd.acl");
       }}}},
    {"a check of a ZIP volume that gets the site's description, then the next",
     [](const ServersSite&) {},
     {{"the first volume", true,
       [](const ServersSite& site) {
         return site.upload("ftp/apps/Some.App-GRP/a.zip", zipVolume("a.zip", 'a'), "bob", "Couriers", "1");
       }},
      {"the second volume", false,
       [](const ServersSite& site) {
         return site.upload("ftp/apps/Some.App-GRP/b.zip", zipVolume("b.zip", 'b'), "alice", "Racers", "2");
       },
       "`-[##########]------------------------------------------------[ 2/2 ]-'\r\n"}}},
};

// Each scenario runs twice on a site of its own: every run as the server's user, and with the first
// runs as root. The answers agree, and after each root run the whole site is still the server's.
TEST(RootRunOwner, TheServersUserAnswersAfterARootRunAsIfEveryRunHadBeenItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may act as the server's user and as root";
  if (!platform::findInPath("setpriv")) GTEST_SKIP() << "setpriv is missing (util-linux)";
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    std::vector<std::string> asServer, withRoot;
    for (bool rootRuns : {false, true}) {
      ServersSite site;
      scenario.setUp(site);
      for (const Step& step : scenario.steps) {
        SCOPED_TRACE(step.what);
        site.runAsRoot(rootRuns && step.root);
        // A check's reply tells how long it took, which no two runs share.
        const std::string answer = std::regex_replace(platform::replaceAll(step.answer(site), site.root(), "<site>/"),
                                                      std::regex("completed in [0-9.]+s"), "completed in <time>");
        EXPECT_NE(answer.find(step.holds), std::string::npos) << answer;
        (rootRuns ? withRoot : asServer).push_back(std::string(step.what) + ": " + answer);
        if (rootRuns) {
          EXPECT_EQ(site.notTheServers(), std::vector<std::string>{});
        }
      }
    }
    ASSERT_EQ(withRoot.size(), asServer.size());
    for (std::size_t index = 0; index < asServer.size(); ++index) EXPECT_EQ(withRoot[index], asServer[index]);
  }
}

}  // namespace

namespace {

// An SFV the server's user may not mark (a file of root's, which only root may write): its check says
// so in error.log and goes on, and the SFV, whole, counts for the next upload's check all the same.
TEST(RootRunOwner, AnSfvItsCheckCannotMarkStillCountsForLaterUploads) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may act as the server's user and as root";
  if (!platform::findInPath("setpriv")) GTEST_SKIP() << "setpriv is missing (util-linux)";
  const std::string volume0(kMiB, 'a'), volume1(kMiB, 'b');
  const std::string release = "ftp/iso/Mark-GRP/";
  ServersSite site;
  site.serverWrites(release + "v.r00", volume0);
  site.write(release + "release.sfv", sfvOf({{"v.r00", volume0}, {"v.r01", volume1}}));
  ::chmod(site.path(release + "release.sfv").c_str(), 0644);
  const std::string sfvLine = testsite::raidenLine(site.path(release + "release.sfv"), "alice", "Racers", "1");
  site.run("Brenvik", {sfvLine});
  EXPECT_NE(site.read("error.log").find("processSFV_7"), std::string::npos) << site.read("error.log");

  const std::string checked = site.upload(release + "v.r01", volume1, "bob", "Couriers", "2");
  EXPECT_NE(checked.find(" > release.sfv loaded..."), std::string::npos) << checked;
  EXPECT_NE(checked.find(" > CRC check... file is GOOD..."), std::string::npos) << checked;
  EXPECT_EQ(site.read(release + "v.r01"), volume1);
}

}  // namespace
