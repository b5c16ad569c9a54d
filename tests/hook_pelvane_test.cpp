// Pelvane, the pre-upload hook, run for real on a temporary site.

#include "records/server_control.h"
#include "tests/support/hook_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

namespace {

using testsite::HookSite;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string steady(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\(checks in [0-9]+(\.[0-9]+)?s\))"), "(checks in Ts)");
}

std::string secondsAgo(long long seconds) {
  std::time_t at = std::time(nullptr) - static_cast<std::time_t>(seconds);
  char text[32];
  std::tm local{};
  localtime_r(&at, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class PelvaneTest : public ::testing::Test {
 protected:
  // The server's line: user, group, full path, file name, "." and extension, event id.
  std::string pelvane(const std::string& relative, const std::string& user = "alice") {
    std::string full = site.path("ftp/" + relative);
    std::string name = full.substr(full.find_last_of('/') + 1);
    std::string extension = name.find('.') == std::string::npos ? "." : name.substr(name.find_last_of('.'));
    return steady(site.ask("Pelvane", {user, "Racers", full, name, extension, "200"}, "200"));
  }
  std::vector<std::string> fileRows() const {
    return site.rows("SELECT fileName, fileOwner, fileGroup, dirID, length(fileDate) FROM dupelistfile ORDER BY fileID");
  }
  HookSite site;
};

TEST_F(PelvaneTest, AnswersByCase) {
  site.execute("INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES "
               "('Other-GRP', 'bob', 'Crew', '2026-01-01 00:00:00', 'MP3'),"
               "('Some.Game-GRP', 'bob', 'Crew', '2026-01-01 00:00:00', 'APPS')");
  site.execute("INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) VALUES (?, 'bob', 'Crew', ?, 1)",
               {std::string("old-grp.r00"), secondsAgo(2 * 86400 + 5 * 3600 + 12)});
  site.makeFolder("ftp/apps/Some.Game-GRP");
  records::AclFileServerControl::Entry good;
  good.status = "1";
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(site.path("ftp/apps/Some.Game-GRP/sg-grp.nfo"), good));

  const std::string allowed = "1\r\n File allowed by dupescript (checks in Ts)\r\n";
  struct Case {
    std::string relative, answer;
  } cases[] = {
      {"other/Some.Game-GRP/sg-grp.r05", "1\r\n File allowed by dupescript (directory outside conf)\r\n"},
      {"nodupe/Some.Game-GRP/sg-grp.r05", "1\r\n File allowed (bypassing dupescript)\r\n"},
      {"apps/sg-grp.r05", "0\r\n File denied in this directory\r\n"},
      {"apps/Some.Game-GRP/sg-grp.r05", allowed},
      {"apps/Some.Game-GRP/sg-grp.nfo", "0\r\n Enforce over a valid file denied by dupescript\r\n"},
      {"apps/Some.Game-GRP/sg-grp.nfo.ok", "0\r\n Enforce over a valid file denied by dupescript\r\n"},
      {"apps/Some.Game-GRP/sg-grp.sfv", allowed},
      {"apps/Some.Game-GRP/sg-grp.rar.ok", allowed},
      // Not an archive: the digits are inside the release name.
      {"apps/Some.Game-GRP/Some.Release.2004.nfo", allowed},
      // A file straight in a day folder is not refused as a section root.
      {"mp3/0612/01.mp3", allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(pelvane(c.relative), c.answer) << c.relative;

  // The same name again, in another release: a dupe naming the first uploader, no line end at the end.
  // The seconds run on while the test runs; everything else is exact.
  EXPECT_THAT(pelvane("mp3/Other-GRP/sg-grp.r05", "bob"),
              MatchesRegex("0\r\n This file looks like a dupe!!\r\n It was uploaded by alice@Racers \\([0-9]+s ago\\)\\."));
  EXPECT_THAT(pelvane("apps/Some.Game-GRP/OLD-GRP.R00"),
              MatchesRegex("0\r\n This file looks like a dupe!!\r\n It was uploaded by bob@Crew \\(2d 5h 0m [0-9]+s ago\\)\\."));

  // Each new archive name once, with the dirID of its release (0 for none).
  EXPECT_EQ(fileRows(), (std::vector<std::string>{"old-grp.r00|bob|Crew|1|19", "sg-grp.r05|alice|Racers|2|19",
                                                  "01.mp3|alice|Racers|0|19"}));
}

// A day-like folder above the section is no day folder: the file's release is the level below the
// section, and its row gets that release's dirID.
TEST_F(PelvaneTest, ReleaseNameComesFromBelowTheSection) {
  site.makeFolder("ftp/2024/tv/Some.Show-GRP");
  site.setting("PATHS", "nbPaths", "5");
  site.setting("PATHS", "Path5", site.path("ftp/2024/tv") + "|/tv|TV|3|1|0");
  site.execute("INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection) VALUES "
               "('Other-GRP', 'bob', 'Crew', '2026-01-01 00:00:00', 'TV'),"
               "('Some.Show-GRP', 'bob', 'Crew', '2026-01-01 00:00:00', 'TV')");
  EXPECT_EQ(pelvane("2024/tv/Some.Show-GRP/ss-grp.r00"), "1\r\n File allowed by dupescript (checks in Ts)\r\n");
  EXPECT_EQ(fileRows(), std::vector<std::string>{"ss-grp.r00|alice|Racers|2|19"});
}

// A forced upload guards the file the upload checker would replace: the upload's own name without its
// mark, in the upload's own folder, whatever the folder or the rest of the name hold.
TEST_F(PelvaneTest, ForcedUploadGuardsTheFileItsOwnNameNames) {
  const std::string denied = "0\r\n Enforce over a valid file denied by dupescript\r\n";
  const std::string allowed = "1\r\n File allowed by dupescript (checks in Ts)\r\n";
  records::AclFileServerControl::Entry good;
  good.status = "1";
  for (const char* file : {"apps/Some.r00.ok-GRP/Some.r00", "apps/Rel-GRP/Rel.okay.r00"}) {
    site.makeFolder("ftp/" + std::string(file).substr(0, std::string(file).rfind('/')));
    ASSERT_TRUE(records::AclFileServerControl::storeEntry(site.path("ftp/" + std::string(file)), good)) << file;
  }
  struct Case {
    std::string relative, answer;
  } cases[] = {
      {"apps/Some.r00.ok-GRP/Some.r00.ok", denied},
      {"apps/Some.r00.ok-GRP/Some.r00.OK", denied},
      {"apps/Rel-GRP/Rel.okay.r00.ok", denied},
      {"apps/Rel-GRP/Relay.r00.ok", allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(pelvane(c.relative), c.answer) << c.relative;
}

TEST_F(PelvaneTest, DatabaseFailureAllowsAndLogs) {
  std::filesystem::remove(site.databasePath("Tolmar.mdb"));
  EXPECT_EQ(pelvane("apps/Some.Game-GRP/sg-grp.r05"), "1\r\n File allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(site.lastHookRun().err, HasSubstr("Pelvane: the dupe check of sg-grp.r05 could not be made"));

  HookSite other;
  other.execute("CREATE TRIGGER refuse BEFORE INSERT ON dupelistfile BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::string full = other.path("ftp/apps/Some.Game-GRP/sg-grp.r05");
  EXPECT_EQ(steady(other.ask("Pelvane", {"alice", "Racers", full, "sg-grp.r05", ".r05", "9"}, "9")),
            "1\r\n File allowed by dupescript (checks in Ts)\r\n");
  EXPECT_THAT(other.lastHookRun().err, HasSubstr("Pelvane: the dupe check of sg-grp.r05 could not be made"));
}

TEST_F(PelvaneTest, LineThatCannotBeReadTouchesNothing) {
  auto run = site.runHook("Pelvane", {"\"alice\"|\"Racers\"|\"" + site.path("ftp/apps/R-GRP/a.rar") +
                                      "\"|\"a.rar\"|\".rar\"|\"../x\""});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr("Pelvane: the event id is not a plain token"));
  EXPECT_EQ(fileRows(), std::vector<std::string>{});
}

// The suite keeps its state in marks named by its own names beside the uploads: an upload by such a
// name is refused wherever it would go, before any other test, in checked and unchecked sections
// alike, and records nothing. The names that follow the settings come from the checker's Brenvik.ini.
TEST_F(PelvaneTest, RefusesTheNamesOfTheSuitesOwnMarks) {
  site.write("bin/Brenvik.ini", testsite::iniText({{"SITE", {{"SiteName", "DEMO"}}},
                                                   {"NFO", {{"AllowSiteNFO", "1"}, {"SiteNFO", "demosite.nfo"}}},
                                                   {"SCRIPT", {{"incompleteTagPrefix", "_"}, {"incompleteTagSufix", ""}}}}));
  site.makeFolder("ftp/apps/Some.Game-GRP");
  site.makeFolder("ftp/apps/Nuked.Game-GRP");
  const std::string refused = "0\r\n File denied: this name is reserved by dupescript\r\n";
  const std::string allowed = "1\r\n File allowed by dupescript (checks in Ts)\r\n";
  struct Case {
    std::string relative, answer;
  } cases[] = {
      {"apps/Some.Game-GRP/.raidenftpd.acl", refused},
      {"apps/Some.Game-GRP/.RaidenFTPD.acl", refused},
      {"apps/Some.Game-GRP/.message", refused},
      {"apps/Some.Game-GRP/..message.1a2b3c", refused},
      {"apps/Some.Game-GRP/v.r01-missing", refused},
      {"apps/Some.Game-GRP/v.r01-bad", refused},
      {"apps/Some.Game-GRP/a1.zip-bad", refused},
      {"apps/Some.Game-GRP/v.r00-not_tested", refused},
      {"apps/Some.Game-GRP/.v.r01-bad.0000abcd00000000", refused},
      {"apps/Some.Game-GRP/.creds", refused},
      {"apps/Some.Game-GRP/.creds.refunded", refused},
      {"apps/Some.Game-GRP/.creds.pending", refused},
      {"apps/Some.Game-GRP/.unnuke", refused},
      {"apps/Some.Game-GRP/demosite.nfo", refused},
      {"apps/Some.Game-GRP/NUKED 1x by alice - oops", refused},
      {"apps/Some.Game-GRP/[NUKED]-Some.Game-GRP-[NUKED]", refused},
      {"apps/Some.Game-GRP/Sample ) - [DEMO]", refused},
      {"apps/_Some.Game-GRP--INCOMPLETE", refused},
      {"mp3/0612/_Some.Album-GRP.--INCOMPLETE", refused},
      // Where the section is not checked for dupes, too: the checker runs there all the same.
      {"nodupe/Some.Game-GRP/v.r01-bad", refused},
      // Names that only look alike are the users'.
      {"apps/Some.Game-GRP/v.r01", allowed},
      {"apps/Some.Game-GRP/message.txt", allowed},
      {"apps/Some.Game-GRP/sg-grp.nfo", allowed},
      {"apps/Some.Game-GRP/badlands.jpg", allowed},
      {"apps/Some.Game-GRP/.cover-bad.jpg", allowed},  // a dot and a mark's name, but no copy's digits
      {"apps/Some.Game-GRP/Sample ) - [OTHER].jpg", allowed},
      {"apps/Nuked.Game-GRP/nuked.game-grp.nfo", allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(pelvane(c.relative), c.answer) << c.relative;
  // A refused upload records nothing; of the others only the archive name has its row.
  EXPECT_EQ(fileRows(), std::vector<std::string>{"v.r01|alice|Racers|0|19"});

  // Without the checker's settings beside the hooks, the names that follow them are not known; the
  // suite's fixed names still are.
  std::filesystem::remove(site.path("bin/Brenvik.ini"));
  EXPECT_EQ(pelvane("apps/Some.Game-GRP/.raidenftpd.acl"), refused);
  EXPECT_EQ(pelvane("apps/Some.Game-GRP/demosite.nfo"), allowed);
}

}  // namespace
