#include "tests/support/background_process.h"
#include "tests/support/tolmar_site.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "release_commands/command_table.h"
#include "release_commands/nuke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// NUKE and UNNUKE killed at any moment: the credits and the credits file that records them agree, or
// the next command puts them right, exactly once.
namespace {

namespace stdfs = std::filesystem;
using records::AclFileServerControl;
using testsite::SiteCaller;
using testsite::TolmarSite;

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::string kSyntax = " Syntax:  SITE UNNUKE <directory> <comment>";
const std::string kNoCredits = " Directory unnuked, but cannot rollback credits.\r\n";
const std::string kUnnuked = " UnNuke Completed.";
// The release's name taken by another folder: the unnuke answers so, and nothing is given back.
const std::string kNameTaken = " UnNuke incomplete.\r\n Rel-GRP is taken by another folder: nothing was given back.";
// Time for a command to go from the state a test waits for to the user file's lock it then waits on.
constexpr std::chrono::milliseconds kToTheLock{500};
// The longest a test waits for a command to reach a state.
constexpr std::chrono::seconds kStateWait{10};

// The point at which the forked run below dies, as a kill would end it there.
std::string stopAt;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point) ::_exit(9);
}

// A release of alice's and bob's uploads in the MP3 section, and a nuker there.
class NukeCredits : public ::testing::Test {
 protected:
  void SetUp() override {
    nuker.user = "nuker";
    nuker.group = "Nukers";
    nuker.level = "1";
    nuker.currentDir = site.path("ftp/mp3");
    upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/02-track.mp3", 2 * kMiB + 12345, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/00-rel.sfv", kMiB + 777, "bob", "Couriers");
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/Rel-GRP"), {"", "alice", "Racers", "777", "0"}));
    // A user of the site no nuke touches.
    site.write("raiden/users.txt", site.read("raiden/users.txt") + userLine("carol", "7.5"));
    before = site.read("raiden/users.txt");
    for (const char* user : {"alice", "bob"}) creditsBefore[user] = credits(user);
  }
  void upload(const std::string& relative, std::uint64_t size, const std::string& user, const std::string& group) {
    site.write(relative, std::string(size, 'x'));
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(relative), {"", user, group, "766", "0"}));
  }
  std::string credits(const std::string& user) const {
    auto lines = records::readUserLines(site.path("raiden/users.txt"));
    auto line = lines ? records::findUserLine(*lines, user) : std::nullopt;
    return line ? records::userField(*line, records::kUserCreditsField) : "(none)";
  }
  static std::string userLine(const std::string& user, const std::string& credits) {
    return user + ":x:0:0:1:1:0:1:3:0:0:0:0:0:0:" + credits + ":0:0\r\n";
  }
  std::string command(const std::string& text) { return site.siteCommand(text, nuker); }
  static std::string firstLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

  // Runs the command as Tolmar does, in a child process that dies at the kill point `point`; true when
  // it died there.
  bool killedAt(const std::string& point, const std::string& commandText) {
    stopAt = point;
    return diedAtAPoint(commandText, &dieAtTheChosenPoint);
  }
  // The same with the hook given, which may act at the points it passes; true when it ended the run.
  bool diedAtAPoint(const std::string& commandText, platform::KillPointHook hook) {
    const std::string line = site.argumentLine(commandText, nuker);
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(site.path("tolmar").c_str()) != 0) ::_exit(1);
      platform::setKillPointHook(hook);
      tolmar::runTolmar(line, site.path("bin/"), site.path("bin/Tolmar"));
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }

  // The marker folders inside the release.
  std::vector<std::string> markers(const std::string& release = "ftp/mp3/Rel-GRP") const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(site.path(release))) {
      if (!entry.is_directory() || entry.path().filename().string().rfind("NUKED", 0) != 0) continue;
      // With what it holds, by name, which tells which step left it.
      std::set<std::string> files;
      for (const auto& file : stdfs::directory_iterator(entry.path())) files.insert(file.path().filename());
      std::string name = entry.path().filename();
      for (const std::string& file : files) name += " [" + file + "]";
      names.push_back(name);
    }
    return names;
  }

  // Nothing a command left half done: no journal beside the user file, the release under its name
  // with no marker left in it.
  void expectSettled() {
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
    EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
    if (site.exists("ftp/mp3/Rel-GRP")) {
      EXPECT_EQ(markers(), std::vector<std::string>{});
    }
    // Exactly the amounts of before (a rewrite writes them in their shortest form).
    for (const char* user : {"alice", "bob"}) {
      EXPECT_EQ(platform::format::parseNumber(credits(user)), platform::format::parseNumber(creditsBefore.at(user))) << user;
    }
  }

  TolmarSite site;
  SiteCaller nuker;
  std::string before;
  std::map<std::string, std::string> creditsBefore;
};

TEST_F(NukeCredits, ANukeKilledAtAnyPointThenUnnukedLeavesEveryCreditAsItWas) {
  struct Case {
    const char* point;
    std::string unnukeReply;  // its first line
  };
  const std::vector<Case> cases{
      {"nuke renamed", firstLine(kNoCredits)},
      {"nuke credits written aside", firstLine(kNoCredits)},
      {"credit journal written", kUnnuked},
      {"credit step made", kUnnuked},
      {"credits in place", kUnnuked},
      {"nuke charged", kUnnuked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    ASSERT_TRUE(killedAt(c.point, "NUKE Rel-GRP 3 bad rip"));
    EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), c.unnukeReply);
    expectSettled();
  }
}

// A nuke killed before its charge, then an unnuke killed after its rename, left the release under its
// name with the nuke's marker and its credits file half made: the next UNNUKE, finding nothing owed,
// removes the marker and answers as for a release that is not nuked.
TEST_F(NukeCredits, AnUnnukeOfAReleaseNotNukedRemovesTheMarkerAKilledNukeLeft) {
  ASSERT_TRUE(killedAt("nuke credits written aside", "NUKE Rel-GRP 3 bad rip"));
  ASSERT_TRUE(killedAt("unnuke renamed", "UNNUKE Rel-GRP oops"));
  ASSERT_EQ(markers().size(), 1u);
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
  expectSettled();
}

// A marker whose credits were given back that stayed in the release (its removal waits for a journal
// that could not be settled) beside the marker of a later nuke: UNNUKE gives back the later charge,
// which is still owed, rather than take the old marker's refund for its own.
TEST_F(NukeCredits, AnUnnukeGivesBackTheChargeStillOwedBesideAMarkerGivenBack) {
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  const std::string nuked = "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/";
  const std::string old = nuked + "NUKED 1x by nuker - old";
  site.write(old + "/.creds.refunded", site.read(nuked + "NUKED 3x by nuker - bad rip/.creds"));
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(old), {"", "nuker", "Nukers", tolmar::kMarkerMode, "0"}));
  EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
  expectSettled();
}

// The points an UNNUKE passes between its writes, in order: the refund (the credit change's own
// points), then the rename.
const std::vector<std::string> kUnnukePoints{"credit journal written", "credit step made", "credits in place",
                                             "unnuke given back", "unnuke renamed"};

// Wherever it was killed, the release is still nuked or its credits were given back: the UNNUKE
// repeated finishes it, giving back nothing twice, and answers as the killed one would have.
TEST_F(NukeCredits, AnUnnukeKilledAtAnyPointThenRepeatedGivesEveryCreditBackOnce) {
  for (const std::string& point : kUnnukePoints) {
    SCOPED_TRACE(point);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    ASSERT_EQ(credits("alice"), "2484.97");
    ASSERT_TRUE(killedAt(point, "UNNUKE Rel-GRP oops"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    expectSettled();
    EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
    expectSettled();
  }
}

// The points a run (forked) passes, a line each in the file `passedPoints` names; and a run that
// dies at the `killAtPass`th of them.
std::string passedPoints;
void noteThePoint(const char* point) { std::ofstream(passedPoints, std::ios::app) << point << "\n"; }
std::size_t killAtPass = 0;
void dieAtTheCountedPass(const char*) {
  static std::size_t passes = 0;
  if (++passes == killAtPass) ::_exit(9);
}

// The unnuke log's records of a release, without their date field, newest first.
std::vector<std::string> unnukeRecordsOf(const TolmarSite& site, const std::string& release) {
  std::vector<std::string> found;
  const std::string text = site.exists("tolmar/unnukes.dat") ? site.read("tolmar/unnukes.dat") : "";
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    if (line.size() > release.size() && line.ends_with("\t" + release)) found.push_back(line.substr(line.find('\t') + 1));
  }
  return found;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// An UNNUKE killed at any point from its refund on (and just before, once it kept its record),
// followed by the commands that come next to the release (another release nuked and unnuked
// meanwhile): the unnuke is recorded exactly once, by itself or by the command that finds what it
// left, with the killed run's comment once its refund was under way (else with that of the UNNUKE
// that renames the release); a WIPE or WIPENUKES that deletes the release before its rename logs it
// too, its refund standing, and leaves the charge when none was given back. The credits are exact,
// no marker or journal is left, and SITE UNNUKES lists it once.
TEST_F(NukeCredits, AnUnnukeKilledAtAnyPointIsRecordedOnce) {
  upload("ftp/mp3/Other-GRP/01-other.mp3", kMiB, "carol", "Crew");
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/Other-GRP"), {"", "carol", "Crew", "777", "0"}));
  const std::string bytes = std::to_string(6 * kMiB + 12345 + 777);
  const auto recordWith = [&](const std::string& comment) { return "nuker\talice\t3\t" + bytes + "\t" + comment + "\tRel-GRP"; };
  // The points of a whole UNNUKE, learnt from one run to its end.
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  passedPoints = site.path("points.txt");
  ASSERT_FALSE(diedAtAPoint("UNNUKE Rel-GRP oops", &noteThePoint));
  std::vector<std::string> points;
  std::istringstream lines(site.read("points.txt"));
  for (std::string point; std::getline(lines, point);) points.push_back(point);
  const auto kept = std::find(points.begin(), points.end(), "unnuke record kept");
  const auto refund = std::find(points.begin(), points.end(), "credit journal written");
  ASSERT_NE(kept, points.end());
  ASSERT_NE(refund, points.end());
  const std::size_t firstPass = static_cast<std::size_t>(std::min(kept, refund) - points.begin()) + 1;
  const std::size_t refundPass = static_cast<std::size_t>(refund - points.begin()) + 1;
  ASSERT_EQ(unnukeRecordsOf(site, "Rel-GRP"), std::vector<std::string>{recordWith("oops")});
  expectSettled();

  struct Next {
    const char* name;
    std::vector<std::string> commands;
    bool wiped;     // the release may be gone after them
    bool together;  // the first command run twice at once
  };
  const std::vector<Next> nexts{
      {"UNNUKE", {"UNNUKE Rel-GRP again"}, false, false},
      {"two UNNUKEs at once", {"UNNUKE Rel-GRP again"}, false, true},
      {"NUKE", {"NUKE Rel-GRP 2 worse", "UNNUKE Rel-GRP again"}, false, false},
      {"WIPE", {"WIPE Rel-GRP", "UNNUKE Rel-GRP again"}, true, false},
      {"WIPE of the nuked folder", {"WIPE [NUKED]-Rel-GRP-[NUKED]", "UNNUKE Rel-GRP again"}, true, false},
      {"WIPENUKES", {"WIPENUKES", "UNNUKE Rel-GRP again"}, true, false},
      {"UNNUKES", {"UNNUKES", "UNNUKE Rel-GRP again"}, false, false}};
  for (const Next& next : nexts) {
    for (std::size_t pass = firstPass; pass <= points.size(); ++pass) {
      SCOPED_TRACE(std::string(next.name) + " after a kill at pass " + std::to_string(pass) + ": " + points[pass - 1]);
      stdfs::remove(site.path("tolmar/unnukes.dat"));
      ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
      const std::map<std::string, std::string> charged{{"alice", credits("alice")}, {"bob", credits("bob")}};
      killAtPass = pass;
      ASSERT_TRUE(diedAtAPoint("UNNUKE Rel-GRP oops", &dieAtTheCountedPass));
      const bool givenBack = pass >= refundPass;
      ASSERT_EQ(firstLine(command("NUKE Other-GRP 1 other")), " Nuke Completed.");
      ASSERT_EQ(firstLine(command("UNNUKE Other-GRP other")), kUnnuked);
      const bool stillNuked = site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]");
      for (std::size_t index = 0; index < next.commands.size(); ++index) {
        if (index == 0 && next.together) {
          std::vector<std::thread> runs;
          for (const char* event : {"901", "902"}) {
            SiteCaller caller = nuker;
            caller.eventId = event;
            runs.emplace_back([&, caller] { site.runTolmar({site.argumentLine(next.commands[index], caller)}); });
          }
          for (std::thread& run : runs) run.join();
        } else {
          command(next.commands[index]);
        }
      }

      // Once, and a record of the nuke the NUKE made and its UNNUKE undid besides.
      const std::string comment = givenBack ? "oops" : "again";
      const bool wipedNuked = stillNuked && !site.exists("ftp/mp3/Rel-GRP");
      std::vector<std::string> records = unnukeRecordsOf(site, "Rel-GRP");
      const bool logged = !wipedNuked || givenBack;
      EXPECT_EQ(std::count(records.begin(), records.end(), recordWith(comment)), logged ? 1 : 0);
      std::erase(records, recordWith(comment));
      if (std::string(next.name) == "NUKE" && !records.empty()) {
        EXPECT_EQ(records, std::vector<std::string>{"nuker\talice\t2\t" + bytes + "\tagain\tRel-GRP"});
      } else {
        EXPECT_EQ(records, std::vector<std::string>{});
      }
      EXPECT_EQ(unnukeRecordsOf(site, "Other-GRP"), std::vector<std::string>{"nuker\tcarol\t1\t1048576\tother\tOther-GRP"});
      const std::string listed = site.siteCommand("UNNUKES", nuker);
      EXPECT_EQ(occurrences(listed, " | nuker         | alice         | 3x6.01    | " + comment + " "), logged ? 1u : 0u)
          << listed;
      if (next.wiped && !site.exists("ftp/mp3/Rel-GRP")) {
        EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
        EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
        // Given back with the record logged, or charged as the nuke left it.
        for (const char* user : {"alice", "bob"}) {
          EXPECT_EQ(platform::format::parseNumber(credits(user)),
                    platform::format::parseNumber(logged ? creditsBefore.at(user) : charged.at(user)))
              << user;
        }
        // The fixture's release, made again for the next case.
        site.write("raiden/users.txt", before);
        upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
        upload("ftp/mp3/Rel-GRP/02-track.mp3", 2 * kMiB + 12345, "alice", "Racers");
        upload("ftp/mp3/Rel-GRP/00-rel.sfv", kMiB + 777, "bob", "Couriers");
        ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/Rel-GRP"), {"", "alice", "Racers", "777", "0"}));
      } else {
        expectSettled();
      }
      if (HasFailure()) return;
    }
  }
}

// The unnuke log that cannot be written: the release is unnuked all the same, and the answer says that
// the unnuke was not logged (and, when the user file refused the refund too, that as well).
TEST_F(NukeCredits, AnUnnukeThatCannotBeLoggedSaysSo) {
  struct Case {
    bool refundRefused;
    std::string head;
  };
  const std::vector<Case> cases{
      {false, " UnNuke Completed, but the unnuke could not be logged."},
      {true, " UnNuke Completed, but the credits could not be given back nor the unnuke logged."}};
  site.makeFolder("elsewhere");
  stdfs::create_symlink(site.path("elsewhere/gone/unnukes.dat"), site.path("tolmar/unnukes.dat"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    const std::string charged = site.read("raiden/users.txt");
    if (c.refundRefused) site.write("raiden/users.txt", charged + "BOB:x:1\r\n");
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), c.head);
    EXPECT_NE(site.lastRun().err.find("unnukes.dat could not be written"), std::string::npos) << site.lastRun().err;
    EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
    if (c.refundRefused) {
      EXPECT_EQ(site.read("raiden/users.txt"), charged + "BOB:x:1\r\n");
      site.write("raiden/users.txt", charged);
      EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), " UnNuke Completed, but the unnuke could not be logged.");
    }
    expectSettled();
  }
  EXPECT_TRUE(stdfs::is_empty(site.path("elsewhere")));
}

// A refund the user file refused stays owed in the unnuked release's marker. The UNNUKE or NUKE that
// then gives it back, killed at any point between its writes: the next UNNUKE gives it back, once.
TEST_F(NukeCredits, AnOwedRefundGivenBackByACommandKilledAtAnyPointIsGivenOnce) {
  struct Case {
    const char* command;
    const char* point;
  };
  std::vector<Case> cases;
  for (const char* command : {"UNNUKE Rel-GRP oops", "NUKE Rel-GRP 3 again"}) {
    for (const char* point : {"credit journal written", "credit step made", "credits in place"}) cases.push_back({command, point});
  }
  cases.push_back({"UNNUKE Rel-GRP oops", "unnuke given back"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " at " + c.point);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    const std::string charged = site.read("raiden/users.txt");
    site.write("raiden/users.txt", charged + "BOB:x:1\r\n");
    ASSERT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), " UnNuke Completed, but the credits could not be given back.");
    site.write("raiden/users.txt", charged);
    ASSERT_TRUE(killedAt(c.point, c.command));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    expectSettled();
  }
}

// A WIPE of a release that still owes a refund (its UNNUKE's refund refused): while the user file
// refuses it, the WIPE deletes nothing and says why; then, killed at any point of the refund, the next
// WIPE gives it back once and deletes the release.
TEST_F(NukeCredits, AWipeGivesBackAnOwedRefundOnceOrDeletesNothing) {
  const std::string kOwed =
      " This directory cannot be wiped.\r\n The credits of an earlier nuke could not be given back: nothing was deleted.";
  for (const char* point : {"credit journal written", "credit step made", "credits in place", ""}) {
    SCOPED_TRACE(point);
    // The fixture's release, made again after the last case wiped it.
    upload("ftp/mp3/Rel-GRP/01-track.mp3", 3 * kMiB, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/02-track.mp3", 2 * kMiB + 12345, "alice", "Racers");
    upload("ftp/mp3/Rel-GRP/00-rel.sfv", kMiB + 777, "bob", "Couriers");
    ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/Rel-GRP"), {"", "alice", "Racers", "777", "0"}));
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    const std::string charged = site.read("raiden/users.txt");
    site.write("raiden/users.txt", charged + "BOB:x:1\r\n");
    ASSERT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), " UnNuke Completed, but the credits could not be given back.");
    EXPECT_EQ(command("WIPE Rel-GRP"), kOwed);
    EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
    EXPECT_EQ(markers().size(), 1u);
    EXPECT_EQ(site.read("raiden/users.txt"), charged + "BOB:x:1\r\n");

    site.write("raiden/users.txt", charged);
    if (*point) {
      ASSERT_TRUE(killedAt(point, "WIPE Rel-GRP"));
    }
    EXPECT_EQ(firstLine(command("WIPE Rel-GRP")), " Wipe completed.");
    EXPECT_FALSE(site.exists("ftp/mp3/Rel-GRP"));
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    for (const char* user : {"alice", "bob"}) {
      EXPECT_EQ(platform::format::parseNumber(credits(user)), platform::format::parseNumber(creditsBefore.at(user))) << user;
    }
  }

  // WIPENUKES leaves a nuked folder that holds such a refund (its CD1 nuked and unnuked before the
  // release was nuked) while the refund cannot be given, and says so; then it gives it and wipes.
  const std::string rule = " " + std::string(73, '-') + "\r\n";
  const std::string marker = "ftp/mp3/[NUKED]-Old-[NUKED]/CD1/NUKED 2x by nuker - bad";
  site.write("ftp/mp3/[NUKED]-Old-[NUKED]/CD1/a.mp3", std::string(kMiB, 'a'));
  // The release's own nuke left its marker, locked, as every nuke does: WIPENUKES knows it by that.
  site.makeFolder("ftp/mp3/[NUKED]-Old-[NUKED]/NUKED 1x by nuker - old");
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/mp3/[NUKED]-Old-[NUKED]/NUKED 1x by nuker - old"),
                                               {"", "nuker", "Nukers", "000", "0"}));
  site.write(marker + "/.creds", "1\r\nbob|Couriers|1048576\r\n");
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(marker), {"", "nuker", "Nukers", "000", "0"}));
  const std::string users = site.read("raiden/users.txt");
  site.write("raiden/users.txt", users + "BOB:x:1\r\n");
  EXPECT_EQ(command("WIPENUKES"), " Wipenukes completed.\r\n" + rule + " No directory to wipe\r\n"
                                  " [NUKED]-Old-[NUKED]: not wiped, the credits of an earlier nuke could not be given back.\r\n" +
                                      rule);
  EXPECT_TRUE(site.exists(marker + "/.creds"));
  site.write("raiden/users.txt", users);
  EXPECT_EQ(firstLine(command("WIPENUKES")), " Wipenukes completed.");
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Old-[NUKED]"));
  EXPECT_EQ(platform::format::parseNumber(credits("bob")), *platform::format::parseNumber(creditsBefore.at("bob")) + 2);
}

// Killed anywhere, an UNNUKE leaves no release that looks un-nuked while its users are still charged:
// the next NUKE of it charges them once, and its UNNUKE gives back all there is.
TEST_F(NukeCredits, AnUnnukeKilledAtAnyPointThenNukedAgainChargesOnce) {
  for (const std::string& point : kUnnukePoints) {
    SCOPED_TRACE(point);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    ASSERT_TRUE(killedAt(point, "UNNUKE Rel-GRP oops"));
    const std::string again = firstLine(command("NUKE Rel-GRP 3 again"));
    // Still nuked (refund owed or made), or back under its name with the refund made.
    EXPECT_TRUE(again == " Rel-GRP: Invalid directory." || again == " Nuke Completed.") << again;
    if (again == " Nuke Completed.") {
      EXPECT_EQ(markers("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]").size(), 1u);
    }
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    expectSettled();
  }
}

// The server saves its user file while a killed command's journal is left (as servers do: a new file
// renamed into place, without our lock), changing carol's credits: the next change of credits makes
// the killed change only when it was not in place, and keeps the server's change either way.
TEST_F(NukeCredits, AKilledCommandsChangeIsMadeOnceWhenTheServerSavedItsUserFileMeanwhile) {
  struct Case {
    const char* command;
    const char* point;
  };
  const std::vector<Case> cases{{"NUKE Rel-GRP 3 bad rip", "credits in place"},
                                {"NUKE Rel-GRP 3 bad rip", "credit journal written"},
                                {"UNNUKE Rel-GRP oops", "credits in place"},
                                {"UNNUKE Rel-GRP oops", "credit step made"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " at " + c.point);
    const bool unnuke = std::string(c.command).rfind("UNNUKE", 0) == 0;
    if (unnuke) {
      ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    }
    ASSERT_TRUE(killedAt(c.point, c.command));
    ASSERT_TRUE(site.exists("raiden/.users.txt.journal"));
    const std::string saved = platform::replaceAll(site.read("raiden/users.txt"), userLine("carol", "7.5"), userLine("carol", "507.5"));
    site.write("raiden/users.new", saved);
    stdfs::rename(site.path("raiden/users.new"), site.path("raiden/users.txt"));
    // The next change of credits: a check refunds carol a refused upload of 1 MiB.
    ASSERT_TRUE(records::adjustUserCredits(site.path("raiden/users.txt"), "carol", kMiB, 1, true));
    EXPECT_EQ(credits("carol"), "508.50");
    if (!unnuke || site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]")) {
      EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    }
    expectSettled();
    EXPECT_EQ(credits("carol"), "508.50");
    // As the fixture began, for the next case.
    site.write("raiden/users.txt", before);
  }
}

// The server's user file locked by another run, as the upload checker or the server holds it. Not
// handed to the programs the test starts, which would hold the lock on after the test lets it go.
class UserFileHeld {
 public:
  explicit UserFileHeld(const std::string& path) : descriptor_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    held_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) == 0;
  }
  ~UserFileHeld() { release(); }
  bool held() const { return held_; }
  void release() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
  bool held_ = false;
};

// Whether the process has the file open: a command that changes credits opens the user file first of
// all to wait for its lock.
bool holdsOpen(int process, const std::string& path) {
  const stdfs::path wanted = stdfs::weakly_canonical(path);
  std::error_code error;
  for (stdfs::directory_iterator fd("/proc/" + std::to_string(process) + "/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unread;
    if (stdfs::read_symlink(fd->path(), unread) == wanted) return true;
  }
  return false;
}

// Waits (up to kStateWait) until the process has the file open: true when it has.
bool waitUntilOpen(int process, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kStateWait;
  while (!holdsOpen(process, path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holdsOpen(process, path);
}

// A real Tolmar run of the command, killed at its first open of the user file, while it waits for the
// file's lock, which the test holds meanwhile (as the server ends a run that waits there for another).
void killWaitingOnTheUserFile(const TolmarSite& site, const SiteCaller& caller, const std::string& commandText) {
  const std::string users = site.path("raiden/users.txt");
  UserFileHeld lock(users);
  ASSERT_TRUE(lock.held());
  int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine(commandText, caller)},
                                      site.path("tolmar"), site.path("killed.log"));
  ASSERT_GT(process, 0);
  EXPECT_TRUE(waitUntilOpen(process, users));
  std::this_thread::sleep_for(kToTheLock);
  EXPECT_TRUE(testsite::running(process));  // still waiting for the lock
  ::kill(process, SIGKILL);
  testsite::stop(process);
}

TEST_F(NukeCredits, ACommandKilledWhileTheUserFileIsHeldLeavesCreditsTheNextCommandPutsRight) {
  // A nuke killed before its charge: nobody was charged, and nobody is paid back.
  killWaitingOnTheUserFile(site, nuker, "NUKE Rel-GRP 3 bad rip");
  EXPECT_EQ(site.read("raiden/users.txt"), before);
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kNoCredits);
  expectSettled();

  // An unnuke killed before its refund leaves the release nuked: the next UNNUKE of it gives every
  // credit back, once.
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  const std::string charged = site.read("raiden/users.txt");
  killWaitingOnTheUserFile(site, nuker, "UNNUKE Rel-GRP oops");
  EXPECT_EQ(site.read("raiden/users.txt"), charged);
  EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  const std::string again = command("UNNUKE Rel-GRP oops");
  EXPECT_EQ(firstLine(again), kUnnuked) << again;
  expectSettled();
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
  expectSettled();
}

// A release of three volumes of bob, carol and dave: NUKE; an UNNUKE killed at its first open of the
// user file; NUKE again; UNNUKE. Every credit ends as it began, and no marker is left.
TEST_F(NukeCredits, AnUnnukeKilledAtItsFirstOpenOfTheUserFileThenNukedAgainChargesOnce) {
  site.write("raiden/users.txt", before + userLine("dave", "300"));
  const std::vector<std::pair<std::string, std::string>> volumes{{"bob", "rel.r00"}, {"carol", "rel.r01"}, {"dave", "rel.r02"}};
  std::map<std::string, std::optional<long double>> start;
  for (const auto& [user, name] : volumes) {
    upload("ftp/mp3/Vol-GRP/" + name, 60 * 1024, user, "Crew");
    start[user] = platform::format::parseNumber(credits(user));
  }
  ASSERT_EQ(firstLine(command("NUKE Vol-GRP 3 bad")), " Nuke Completed.");
  EXPECT_EQ(credits("dave"), "299.82");
  killWaitingOnTheUserFile(site, nuker, "UNNUKE Vol-GRP ok");
  command("NUKE Vol-GRP 3 again");
  EXPECT_EQ(firstLine(command("UNNUKE Vol-GRP ok")), kUnnuked);
  for (const auto& [user, credit] : start) EXPECT_EQ(platform::format::parseNumber(credits(user)), credit) << user;
  EXPECT_TRUE(site.exists("ftp/mp3/Vol-GRP/rel.r00"));
  EXPECT_EQ(markers("ftp/mp3/Vol-GRP"), std::vector<std::string>{});
}

// A real UNNUKE killed while it waits for the unnuke log's lock (another run holds it), after its
// refund and its rename: the next UNNUKE logs it, once, with the killed run's comment, and leaves no
// marker; the next after that finds nothing to do.
TEST_F(NukeCredits, AnUnnukeKilledWhileItWaitsForTheLogIsRecordedOnce) {
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  site.write("tolmar/unnukes.dat", "\r\n");
  {
    UserFileHeld log(site.path("tolmar/unnukes.dat"));
    ASSERT_TRUE(log.held());
    int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine("UNNUKE Rel-GRP oops", nuker)},
                                        site.path("tolmar"), site.path("killed.log"));
    ASSERT_GT(process, 0);
    EXPECT_TRUE(waitUntilOpen(process, site.path("tolmar/unnukes.dat")));
    std::this_thread::sleep_for(kToTheLock);
    EXPECT_TRUE(testsite::running(process));  // still waiting for the lock
    ::kill(process, SIGKILL);
    testsite::stop(process);
  }
  ASSERT_TRUE(site.exists("ftp/mp3/Rel-GRP/01-track.mp3"));
  EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP again")), kUnnuked);
  const std::string record = "nuker\talice\t3\t" + std::to_string(6 * kMiB + 12345 + 777) + "\toops\tRel-GRP";
  EXPECT_EQ(unnukeRecordsOf(site, "Rel-GRP"), std::vector<std::string>{record});
  expectSettled();
  EXPECT_EQ(command("UNNUKE Rel-GRP again"), kSyntax);
  EXPECT_EQ(unnukeRecordsOf(site, "Rel-GRP"), std::vector<std::string>{record});
}

// The user file is held by another run while an UNNUKE waits to give the credits back, and meanwhile a
// user makes a folder of the release's name: the rename fails after the refund. The refund is taken
// back, so that the answer "incomplete" is true: credits as charged, the release still nuked, its
// marker still owing the refund, which a later UNNUKE gives once the folder is gone.
TEST_F(NukeCredits, AnUnnukeWhoseNameIsTakenWhileItWaitsForTheUserFileChangesNothing) {
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  const std::string charged = site.read("raiden/users.txt");
  const std::string users = site.path("raiden/users.txt");
  {
    UserFileHeld lock(users);
    ASSERT_TRUE(lock.held());
    int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine("UNNUKE Rel-GRP oops", nuker)},
                                        site.path("tolmar"), site.path("unnuke.log"));
    ASSERT_GT(process, 0);
    ASSERT_TRUE(waitUntilOpen(process, users));
    std::this_thread::sleep_for(kToTheLock);
    ASSERT_TRUE(testsite::running(process));  // waiting for the lock, past the test of the name
    site.makeFolder("ftp/mp3/Rel-GRP");
    lock.release();
    EXPECT_TRUE(testsite::waitForEnd(process, kStateWait).has_value());
    testsite::stop(process);
  }
  EXPECT_EQ(site.reply("site-UNNUKE"), kNameTaken);
  EXPECT_EQ(site.read("raiden/users.txt"), charged);
  EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/01-track.mp3"));
  EXPECT_EQ(markers("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"), std::vector<std::string>{"NUKED 3x by nuker - bad rip [.creds]"});
  EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));

  stdfs::remove(site.path("ftp/mp3/Rel-GRP"));
  EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
  expectSettled();
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
  expectSettled();
}

// The road of such an UNNUKE, run in a child process: the release's name is taken at the refund's
// first point (after the name was found free), the user file is spoiled at "unnuke given back" when
// `spoil` is set (a line of a nukee without credits, so that it takes no change), and the run dies at
// the `occurrence`th pass of `point` (none when empty).
struct TakenNameRoad {
  std::string folder, userFile, spoil, point;
  int occurrence = 0, passed = 0;
};
TakenNameRoad road;
void alongTheTakenNameRoad(const char* point) {
  const std::string reached = point;
  if (!road.folder.empty() && reached == "credit journal written") {
    stdfs::create_directory(road.folder);
    road.folder.clear();
  }
  if (!road.spoil.empty() && reached == "unnuke given back") {
    std::string text = platform::fs::readText(road.userFile).value_or("");
    platform::fs::writeText(road.userFile, text + road.spoil);
  }
  if (reached == road.point && ++road.passed == road.occurrence) ::_exit(9);
}

// Killed at any point of that road (the refund's points, then the take-back's), the release stays nuked
// and its credits agree with its marker (a refund made keeps its unnuke's record beside it); once the
// folder is gone, the next UNNUKE gives every credit back exactly once, and the unnuke is logged once.
TEST_F(NukeCredits, AnUnnukeWhoseNameIsTakenKilledAtAnyPointOfItsTakeBackEndsExact) {
  struct Case {
    std::string point;
    int occurrence;
  };
  const std::vector<Case> cases{{"credit journal written", 1}, {"credit step made", 1}, {"credits in place", 1},
                                {"unnuke given back", 1},      {"credit journal written", 2}, {"credit step made", 2},
                                {"credits in place", 2},       {"unnuke taken back", 1},   {"", 0}};
  const std::string nuked = "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point + " #" + std::to_string(c.occurrence));
    stdfs::remove(site.path("tolmar/unnukes.dat"));
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    const std::string charged = site.read("raiden/users.txt");
    road = {site.path("ftp/mp3/Rel-GRP"), site.path("raiden/users.txt"), "", c.point, c.occurrence, 0};
    stdfs::remove(site.path("raiden/Output/site-UNNUKE.4711"));
    EXPECT_EQ(diedAtAPoint("UNNUKE Rel-GRP oops", &alongTheTakenNameRoad), !c.point.empty());
    if (c.point.empty()) {
      EXPECT_EQ(site.reply("site-UNNUKE"), kNameTaken);
      EXPECT_EQ(site.read("raiden/users.txt"), charged);
    }
    ASSERT_TRUE(site.exists(nuked + "/01-track.mp3"));
    ASSERT_TRUE(site.exists("ftp/mp3/Rel-GRP"));
    // As the next command finds it: the credits owed while the marker owes them, given back once it
    // says so.
    ASSERT_TRUE(records::settleCreditJournal(site.path("raiden/users.txt")));
    const std::vector<std::string> marker = markers(nuked);
    ASSERT_EQ(marker.size(), 1u);
    // Owed, with the record of a take-back killed before it dropped it, which means nothing there.
    if (marker.front().rfind("NUKED 3x by nuker - bad rip [.creds]", 0) == 0) {
      EXPECT_EQ(credits("alice"), "2484.97");
    } else {
      EXPECT_EQ(marker.front(), "NUKED 3x by nuker - bad rip [.creds.refunded] [.unnuke]");
      EXPECT_EQ(platform::format::parseNumber(credits("alice")), platform::format::parseNumber(creditsBefore.at("alice")));
    }
    stdfs::remove(site.path("ftp/mp3/Rel-GRP"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    expectSettled();
    EXPECT_EQ(unnukeRecordsOf(site, "Rel-GRP"),
              std::vector<std::string>{"nuker\talice\t3\t" + std::to_string(6 * kMiB + 12345 + 777) + "\toops\tRel-GRP"});
    EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kSyntax);
    expectSettled();
    if (HasFailure()) break;
  }
}

// The take-back itself refused by the user file: the answer says that the credits were given back
// although the release is still nuked, the error box says why, and the refund keeps the unnuke's
// record. The next UNNUKE only renames the release, or a WIPENUKES deletes it; either logs that record,
// once.
TEST_F(NukeCredits, AnUnnukeWhoseRefundCannotBeTakenBackSaysSo) {
  const std::string record = "nuker\talice\t3\t" + std::to_string(6 * kMiB + 12345 + 777) + "\toops\tRel-GRP";
  for (const char* next : {"UNNUKE Rel-GRP again", "WIPENUKES"}) {
    SCOPED_TRACE(next);
    stdfs::remove(site.path("tolmar/unnukes.dat"));
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    road = {site.path("ftp/mp3/Rel-GRP"), site.path("raiden/users.txt"), "BOB:x:1\r\n", "", 0, 0};
    stdfs::remove(site.path("raiden/Output/site-UNNUKE.4711"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(diedAtAPoint("UNNUKE Rel-GRP oops", &alongTheTakenNameRoad));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(site.reply("site-UNNUKE"),
              " UnNuke incomplete.\r\n Still some activity in this directory, but the credits were given back: the next "
              "UNNUKE renames it.");
    EXPECT_NE(errors.find("the credits given back were not taken again"), std::string::npos) << errors;
    EXPECT_TRUE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]/01-track.mp3"));
    EXPECT_EQ(markers("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"),
              std::vector<std::string>{"NUKED 3x by nuker - bad rip [.creds.refunded] [.unnuke]"});
    for (const char* user : {"alice", "bob"}) {
      EXPECT_EQ(platform::format::parseNumber(credits(user)), platform::format::parseNumber(creditsBefore.at(user))) << user;
    }
    EXPECT_EQ(unnukeRecordsOf(site, "Rel-GRP"), std::vector<std::string>{});

    site.write("raiden/users.txt", platform::replaceAll(site.read("raiden/users.txt"), "BOB:x:1\r\n", ""));
    stdfs::remove(site.path("ftp/mp3/Rel-GRP"));
    EXPECT_EQ(firstLine(command(next)), std::string(next) == "WIPENUKES" ? " Wipenukes completed." : kUnnuked);
    EXPECT_EQ(unnukeRecordsOf(site, "Rel-GRP"), std::vector<std::string>{record});
    EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    for (const char* user : {"alice", "bob"}) {
      EXPECT_EQ(platform::format::parseNumber(credits(user)), platform::format::parseNumber(creditsBefore.at(user))) << user;
    }
    if (site.exists("ftp/mp3/Rel-GRP")) expectSettled();
  }
}

// Between the refund and its take-back the server saves its user file (a new file renamed into place,
// without our lock) with carol's credits changed, and a check gives carol 1 MiB back: the take-back
// charges the nukees again and keeps both of carol's changes.
std::string serverUserFile;
void serverAndCheckAfterTheRefund(const char* point) {
  alongTheTakenNameRoad(point);
  if (std::string(point) != "unnuke given back") return;
  const std::string saved = platform::replaceAll(platform::fs::readText(serverUserFile).value_or(""),
                                                 ":0:0:0:0:0:0:7.5:0:0\r\n", ":0:0:0:0:0:0:507.5:0:0\r\n");
  platform::fs::writeText(serverUserFile + ".new", saved);
  stdfs::rename(serverUserFile + ".new", serverUserFile);
  records::adjustUserCredits(serverUserFile, "carol", kMiB, 1, true);
}

TEST_F(NukeCredits, AnUnnukesTakeBackKeepsWhatTheServerAndACheckChangedMeanwhile) {
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  serverUserFile = site.path("raiden/users.txt");
  road = {site.path("ftp/mp3/Rel-GRP"), "", "", "", 0, 0};
  EXPECT_FALSE(diedAtAPoint("UNNUKE Rel-GRP oops", &serverAndCheckAfterTheRefund));
  EXPECT_EQ(site.reply("site-UNNUKE"), kNameTaken);
  EXPECT_EQ(credits("alice"), "2484.97");
  EXPECT_EQ(credits("bob"), "117.5");
  EXPECT_EQ(credits("carol"), "508.50");
  EXPECT_EQ(markers("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"), std::vector<std::string>{"NUKED 3x by nuker - bad rip [.creds]"});
  EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
}

// An UNNUKE killed after its refund while a user made a folder of the release's name: the next UNNUKE,
// finding the name still taken, takes that refund back (killed anywhere while it does, the marker and
// the credits agree), so that "incomplete" leaves the release nuked and charged, as a WIPENUKES then
// deletes it; once the folder is gone, the next UNNUKE gives every credit back once.
TEST_F(NukeCredits, AnUnnukeFindingTheNameTakenAfterAKilledRefundTakesItBack) {
  struct Case {
    std::string killedAt;  // the first UNNUKE's point, past its refund
    std::string point;     // the second UNNUKE's, on its take-back (none when empty)
    int occurrence = 0;
  };
  std::vector<Case> cases;
  for (const char* first : {"credits in place", "credit journal removed", "unnuke given back"}) {
    cases.push_back({first, "", 0});
  }
  for (const char* second : {"credit journal written", "credit step made", "credits in place", "credit journal removed",
                             "unnuke taken back"}) {
    cases.push_back({"unnuke given back", second, 1});
  }
  const std::string nuked = "ftp/mp3/[NUKED]-Rel-GRP-[NUKED]";
  const std::string owed = "NUKED 3x by nuker - bad rip [.creds]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killedAt + " then " + c.point);
    ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
    const std::string alice = credits("alice"), bob = credits("bob");
    road = {site.path("ftp/mp3/Rel-GRP"), "", "", c.killedAt, 1, 0};
    ASSERT_TRUE(diedAtAPoint("UNNUKE Rel-GRP oops", &alongTheTakenNameRoad));
    ASSERT_TRUE(site.exists("ftp/mp3/Rel-GRP"));
    if (!c.point.empty()) {
      road = {"", "", "", c.point, c.occurrence, 0};
      ASSERT_TRUE(diedAtAPoint("UNNUKE Rel-GRP oops", &alongTheTakenNameRoad));
      ASSERT_TRUE(records::settleCreditJournal(site.path("raiden/users.txt")));
      const std::vector<std::string> marker = markers(nuked);
      ASSERT_EQ(marker.size(), 1u);
      // Owed (with the record of a take-back killed before it dropped it), or given back with its record.
      EXPECT_EQ(credits("alice"), marker.front().rfind(owed, 0) == 0 ? alice : "2500") << marker.front();
    }
    stdfs::remove(site.path("raiden/Output/site-UNNUKE.4711"));
    EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kNameTaken);
    EXPECT_EQ(credits("alice"), alice);
    EXPECT_EQ(credits("bob"), bob);
    EXPECT_EQ(markers(nuked), std::vector<std::string>{owed});
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));

    stdfs::remove(site.path("ftp/mp3/Rel-GRP"));
    EXPECT_EQ(firstLine(command("UNNUKE Rel-GRP oops")), kUnnuked);
    expectSettled();
    if (HasFailure()) break;
  }

  // Left so, the release is wiped as nuked: its charge stands.
  ASSERT_EQ(firstLine(command("NUKE Rel-GRP 3 bad rip")), " Nuke Completed.");
  road = {site.path("ftp/mp3/Rel-GRP"), "", "", "unnuke given back", 1, 0};
  ASSERT_TRUE(diedAtAPoint("UNNUKE Rel-GRP oops", &alongTheTakenNameRoad));
  EXPECT_EQ(command("UNNUKE Rel-GRP oops"), kNameTaken);
  EXPECT_EQ(firstLine(command("WIPENUKES")), " Wipenukes completed.");
  EXPECT_FALSE(site.exists(nuked));
  EXPECT_EQ(credits("alice"), "2484.97");
}

// Commands killed at random moments, twenty rounds of a nuke and an unnuke: once the release is
// unnuked again every credit is what it was.
TEST_F(NukeCredits, RandomKillsOfNukesAndUnnukesLeaveEveryCreditAsItWas) {
  constexpr int kRounds = 20;
  // About the time a whole command takes: kills land anywhere in it.
  constexpr int kLongestDelayMs = 80;
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> delay(0, kLongestDelayMs);
  auto runKilled = [&](const std::string& commandText) {
    int process = testsite::startLogged({site.path("bin/Tolmar"), site.argumentLine(commandText, nuker)},
                                        site.path("tolmar"), site.path("killed.log"));
    ASSERT_GT(process, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    ::kill(process, SIGKILL);
    testsite::stop(process);
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    runKilled("NUKE Rel-GRP 3 bad rip");
    runKilled("UNNUKE Rel-GRP oops");
    // Unnuked to the end: a nuke that went through is undone, a killed unnuke finished.
    for (int attempt = 0; attempt < 2 && !site.exists("ftp/mp3/Rel-GRP/01-track.mp3"); ++attempt) command("UNNUKE Rel-GRP oops");
    command("UNNUKE Rel-GRP oops");
    expectSettled();
    if (HasFailure()) break;
  }
}

}  // namespace
