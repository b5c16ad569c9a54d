// Where the site's programs meet on one release: Brenvik's checks, Tolmar's NUKE, UNNUKE and WIPE, and
// the hooks Sundrel and Mirrat, run on one temporary site. Whoever renames, deletes or charges, the
// server's record, the incomplete markers, the dupe rows and the credits agree afterwards.
#include "tests/support/background_process.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/hook_site.h"
#include "tests/support/kill_points.h"
#include "tests/support/sfv_files.h"
#include "tests/support/site_run_fixture.h"

#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "platform/kill_point.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using records::AclFileServerControl;
namespace stdfs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Brenvik, Tolmar and the hooks on one site; ftp/iso is a section of all of them.
class InterplaySite : public testsite::CheckingHookSite {
 public:

  // The file is in place as the server has it after the upload; Brenvik checks it.
  void upload(const std::string& relative, const std::string& bytes, const std::string& user, const std::string& group,
              const std::string& eventId) const {
    testsite::checkUpload(*this, relative, bytes, user, group, eventId);
  }
  std::string askReply(const std::string& eventId) const { return read("raiden/Output/ask-onFileUploaded." + eventId); }
  std::string owner(const std::string& relative) const { return testsite::recordOwner(*this, relative); }
  // The rows of a folder's record that name nothing there.
  std::vector<std::string> rowsOfNothing(const std::string& folder) const {
    std::vector<std::string> names;
    if (!exists(folder + "/.raidenftpd.acl")) return names;
    for (const std::string& line : platform::splitText(read(folder + "/.raidenftpd.acl"), "\r\n")) {
      std::string name = line.substr(0, line.find('\t'));
      if (!name.empty() && !stdfs::exists(stdfs::symlink_status(path(folder + "/" + name)))) names.push_back(name);
    }
    return names;
  }
  double credits(const std::string& user) const { return std::stod(testsite::userCredits(*this, user)); }
  std::vector<std::string> dupeFiles() const { return rows("SELECT fileName FROM dupelistfile ORDER BY fileID"); }
  void addDupeFile(const std::string& name, const std::string& owner) const {
    execute("INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) VALUES "
            "(?, ?, 'Crew', '2026-12-01 10:00:00', 1)",
            {name, owner});
  }
  // A user deletes a file: the server removes it and its row, then starts Mirrat. Mirrat's answer.
  std::string deleteFile(const std::string& relative, const std::string& user, const std::string& extension) const {
    stdfs::remove(path(relative));
    AclFileServerControl().forgetPath(path(relative));
    return ask("Mirrat", {user, "Crew", path(relative), platform::fs::nameOf(relative), extension, "9", "1024", "1:3"},
               "9");
  }
  // The server deletes a release folder, then starts Sundrel.
  void deleteRelease(const std::string& relative) const {
    stdfs::remove_all(path(relative));
    runHook("Sundrel", {testsite::serverLine({"alice", "Racers", path(relative), "300"})});
  }
  // An SFV of the volumes (name, bytes), made in work/ and uploaded into `folder` by `user`.
  void uploadSfv(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& volumes,
                 const std::string& user, const std::string& group, const std::string& eventId,
                 const std::string& badEntry = "") const {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : volumes) {
      write("work/" + name, bytes);
      paths.push_back(path("work/" + name));
    }
    testsite::makeSfv(path("work/release.sfv"), paths);
    if (!badEntry.empty()) testsite::changeSfvCrc(path("work/release.sfv"), badEntry, "01234567");
    upload(folder + "release.sfv", read("work/release.sfv"), user, group, eventId);
  }
};

// A volume that waited for the SFV keeps its uploader's row through the test that brings it back or
// marks it bad; a user who deletes a waiting or bad file leaves no row under any of its names, and
// Mirrat takes only the dupe row of the name it stands for.
TEST(OwnerInterplay, WaitingFilesKeepTheirRowAndMirratTakesOnlyTheirOwnDupeRow) {
  InterplaySite site;
  const std::string release = "ftp/iso/Wait-GRP/";
  const std::string a(kMiB, 'a'), b(kMiB, 'b'), c(kMiB, 'c');
  site.addDupeFile("a.r00", "bob");
  site.addDupeFile("b.r00", "alice");
  site.addDupeFile("c.r00", "bob");
  site.upload(release + "a.r00", a, "bob", "Couriers", "1");
  site.upload(release + "b.r00", b, "alice", "Racers", "2");
  site.upload(release + "c.r00", c, "bob", "Couriers", "3");
  EXPECT_EQ(site.owner(release + "a.r00-not_tested"), "bob/Couriers");
  EXPECT_EQ(site.owner(release + "a.r00"), "/");

  // bob deletes his waiting volume before the SFV comes.
  EXPECT_EQ(site.deleteFile(release + "c.r00-not_tested", "bob", ".r00-not_tested"),
            "1\r\n DELE command successful. (3.07MB credits removed from bob)\r\n");
  EXPECT_EQ(site.dupeFiles(), (std::vector<std::string>{"a.r00", "b.r00"}));

  site.uploadSfv(release, {{"a.r00", a}, {"b.r00", b}, {"c.r00", c}}, "carol", "Crew", "4", "b.r00");
  EXPECT_EQ(site.owner(release + "a.r00"), "bob/Couriers");
  EXPECT_EQ(site.owner(release + "b.r00-bad"), "alice/Racers");
  EXPECT_EQ(site.owner(release + "c.r00"), "/");
  EXPECT_TRUE(site.exists(release + "c.r00-missing"));
  // The bad volume's dupe row went with its verdict.
  EXPECT_EQ(site.dupeFiles(), std::vector<std::string>{"a.r00"});

  // alice deletes her bad copy: a.r00, good and bob's, keeps its dupe row.
  site.deleteFile(release + "b.r00-bad", "alice", ".r00-bad");
  EXPECT_EQ(site.dupeFiles(), std::vector<std::string>{"a.r00"});
  EXPECT_EQ(site.rowsOfNothing("ftp/iso/Wait-GRP"), std::vector<std::string>{});
}

// An upload refused for a name the server's record cannot hold is deleted, and what the upload earned
// goes with it: the credits the server gave and the dupe row the pre-upload hook made for the name.
TEST(OwnerInterplay, ARefusedNameLeavesNeitherCreditsNorADupeRowBehind) {
  InterplaySite site;
  site.addDupeFile("kept.r00", "bob");
  const double alice = site.credits("alice");
  int eventId = 0;
  struct Case {
    std::string name, told;
  };
  const std::vector<Case> cases = {
      {"a\tb.r00", " > its name holds a tab or a line break.\r\n"},
      {"c\nd.r00", " > its name holds a tab or a line break.\r\n"},
      // No room in the name for the mark of a file that waits for its SFV: it cannot wait, and goes.
      {std::string(251, 'l') + ".r00", " > CRC check skipped (no SFV)... file could not be renamed... deleting...\r\n"},
  };
  for (const Case& c : cases) {
    const std::string& name = c.name;
    SCOPED_TRACE(name.substr(0, 8));
    site.addDupeFile(name, "alice");
    site.upload("ftp/iso/Names-GRP/" + name, std::string(kMiB, 'n'), "alice", "Racers", std::to_string(++eventId));
    EXPECT_TRUE(contains(site.askReply(std::to_string(eventId)), c.told)) << site.askReply(std::to_string(eventId));
    EXPECT_FALSE(site.exists("ftp/iso/Names-GRP/" + name));
    EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 3 * eventId);
    EXPECT_EQ(site.dupeFiles(), std::vector<std::string>{"kept.r00"});
  }
}

// Whoever's bytes a file holds is its owner, is charged for it and gets the credits back: a good
// upload over another's bad copy, and a forced upload over another's file.
TEST(OwnerInterplay, ReuploadsOverABadOrAForcedFileAreOwnedChargedAndPaidBackByTheirUploader) {
  InterplaySite site;
  const std::string release = "ftp/iso/Again-GRP/";
  const std::string a(kMiB, 'a'), b(kMiB, 'b');
  site.uploadSfv(release, {{"a.r00", a}, {"b.r00", b}}, "alice", "Racers", "1");

  site.upload(release + "a.r00", std::string(kMiB, 'x'), "bob", "Couriers", "2");
  ASSERT_EQ(site.owner(release + "a.r00-bad"), "bob/Couriers");
  site.upload(release + "a.r00", a, "alice", "Racers", "3");
  EXPECT_EQ(site.owner(release + "a.r00"), "alice/Racers");
  EXPECT_FALSE(site.exists(release + "a.r00-bad"));

  site.upload(release + "b.r00", b, "bob", "Couriers", "4");
  ASSERT_EQ(site.owner(release + "b.r00"), "bob/Couriers");
  site.upload(release + "b.r00.ok", b, "alice", "Racers", "5");
  EXPECT_TRUE(contains(site.askReply("5"), " > renaming file to b.r00")) << site.askReply("5");
  EXPECT_EQ(site.owner(release + "b.r00"), "alice/Racers");
  EXPECT_EQ(site.rowsOfNothing("ftp/iso/Again-GRP"), std::vector<std::string>{});

  const double alice = site.credits("alice"), bob = site.credits("bob");
  std::string reply = site.siteCommand("NUKE Again-GRP 2 twice", site.nuker);
  EXPECT_TRUE(contains(reply, " Nukee(s): 1 Files: 2 Total bytes: 2.00MB\r\n")) << reply;
  EXPECT_TRUE(contains(reply, " Nukee: alice@Racers  Bytes: 2.00MB Credit Lost: 4.00MB\r\n")) << reply;
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 4);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
  reply = site.siteCommand("UNNUKE Again-GRP sorry", site.nuker);
  EXPECT_TRUE(contains(reply, " User: alice@Racers  Bytes: 2.00MB Credit Gain: 4.00MB\r\n")) << reply;
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
}

// A release nuked while the volumes of its CD1 waited for their SFV, which then comes into the nuked
// folder: each uploader is charged once, for his own volumes, and given exactly that back; the rows
// follow the volumes, and no marker and no row of one is left of the old names.
TEST(OwnerInterplay, ANukedReleaseWhoseCd1WaitedChargesEachUploaderOnceAndUnnukesWhole) {
  InterplaySite site;
  const std::string a(kMiB, 'a'), b(kMiB, 'b');
  site.upload("ftp/iso/Disc-GRP/CD1/a.r00", a, "bob", "Couriers", "1");
  site.upload("ftp/iso/Disc-GRP/CD1/b.r00", b, "alice", "Racers", "2");
  const double alice = site.credits("alice"), bob = site.credits("bob");

  std::string reply = site.siteCommand("NUKE Disc-GRP 2 late", site.nuker);
  EXPECT_TRUE(contains(reply, " Nukee(s): 2 Files: 2 Total bytes: 2.00MB\r\n")) << reply;
  EXPECT_TRUE(contains(reply, " Nukee: bob@Couriers  Bytes: 1.00MB Credit Lost: 2.00MB\r\n")) << reply;
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob - 2);
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 2);

  const std::string nukedCd1 = "ftp/iso/[NUKED]-Disc-GRP-[NUKED]/CD1/";
  site.uploadSfv(nukedCd1, {{"a.r00", a}, {"b.r00", b}}, "carol", "Crew", "3", "b.r00");
  EXPECT_EQ(site.owner(nukedCd1 + "a.r00"), "bob/Couriers");
  EXPECT_EQ(site.owner(nukedCd1 + "b.r00-bad"), "alice/Racers");
  ASSERT_TRUE(site.exists("ftp/iso/[NUKED]-Disc-GRP-[NUKED]-CD1.--INCOMPLETE"));
  const double aliceAfterVerdict = site.credits("alice");

  reply = site.siteCommand("UNNUKE Disc-GRP sorry", site.nuker);
  EXPECT_TRUE(contains(reply, " UnNuke Completed.")) << reply;
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
  EXPECT_DOUBLE_EQ(site.credits("alice"), aliceAfterVerdict + 2);
  EXPECT_EQ(site.owner("ftp/iso/Disc-GRP/CD1/a.r00"), "bob/Couriers");
  EXPECT_EQ(site.owner("ftp/iso/Disc-GRP/CD1/b.r00-bad"), "alice/Racers");
  EXPECT_FALSE(site.exists("ftp/iso/[NUKED]-Disc-GRP-[NUKED]-CD1.--INCOMPLETE"));
  for (const char* folder : {"ftp/iso", "ftp/iso/Disc-GRP", "ftp/iso/Disc-GRP/CD1"}) {
    EXPECT_EQ(site.rowsOfNothing(folder), std::vector<std::string>{}) << folder;
  }
}

// A release whose nuked name had to be cut on a character boundary, its volumes still waiting: UNNUKE
// by the nuked folder's name gives the release its whole name back, with the folder's row, each
// volume's row and each uploader's credits as they were.
TEST(OwnerInterplay, AReleaseUnnukedFromACutNameGetsItsRowsAndCreditsBack) {
  InterplaySite site;
  const std::string name = std::string(238, 'r') + "\xC3\xA9" + "-GRP";
  const std::string nuked = "[NUKED]-" + std::string(238, 'r') + "-[NUKED]";
  site.makeFolder("ftp/iso/" + name);
  ASSERT_TRUE(AclFileServerControl::storeEntry(site.path("ftp/iso/" + name), {"", "carol", "Crew", "777", "0"}));
  site.upload("ftp/iso/" + name + "/a.r00", std::string(kMiB, 'a'), "bob", "Couriers", "1");
  site.upload("ftp/iso/" + name + "/b.r00", std::string(kMiB, 'b'), "alice", "Racers", "2");
  const double alice = site.credits("alice"), bob = site.credits("bob");

  EXPECT_TRUE(contains(site.siteCommand("NUKE " + name + " 3 cut", site.nuker), " Nuke Completed."));
  ASSERT_TRUE(site.exists("ftp/iso/" + nuked));
  EXPECT_EQ(site.owner("ftp/iso/" + nuked), "carol/Crew");
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob - 3);
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice - 3);

  EXPECT_TRUE(contains(site.siteCommand("UNNUKE " + nuked + " back", site.nuker), " UnNuke Completed."));
  EXPECT_EQ(site.owner("ftp/iso/" + name), "carol/Crew");
  EXPECT_EQ(site.owner("ftp/iso/" + name + "/a.r00-not_tested"), "bob/Couriers");
  EXPECT_EQ(site.owner("ftp/iso/" + name + "/b.r00-not_tested"), "alice/Racers");
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice);
  for (const std::string& folder : {std::string("ftp/iso"), "ftp/iso/" + name}) {
    EXPECT_EQ(site.rowsOfNothing(folder), std::vector<std::string>{}) << folder;
  }
}

// Sundrel, NUKE and WIPE take a release's incomplete marker along, with its row in the server's
// record; by the marker's name they remove only what the checker makes (an empty file, or with the
// marker-as-folder setting an empty folder): the other kind, or one holding data, is a user's and
// stays with its row.
TEST(OwnerInterplay, MarkersGoWithTheirRowsAndOnlyTheKindTheCheckerMakes) {
  struct Remover {
    const char* name;
    std::function<void(const InterplaySite&, const std::string&)> remove;
  };
  const std::vector<Remover> removers = {
      {"Sundrel", [](const InterplaySite& site, const std::string& name) { site.deleteRelease("ftp/iso/" + name); }},
      {"NUKE",
       [](const InterplaySite& site, const std::string& name) {
         EXPECT_TRUE(contains(site.siteCommand("NUKE " + name + " 1 test", site.nuker), " Nuke Completed.")) << name;
       }},
      {"WIPE",
       [](const InterplaySite& site, const std::string& name) {
         EXPECT_TRUE(contains(site.siteCommand("WIPE " + name, site.nuker), " Wipe completed.")) << name;
       }},
  };
  for (bool asFolder : {false, true}) {
    for (const Remover& remover : removers) {
      SCOPED_TRACE(std::string(remover.name) + (asFolder ? ", markers as folders" : ", markers as files"));
      InterplaySite site;
      if (asFolder) {
        platform::IniStore brenvikIni;
        ASSERT_TRUE(brenvikIni.load(site.path("bin/Brenvik.ini")));
        ASSERT_TRUE(brenvikIni.write("SCRIPT", "incompleteTagAsFolder", "1"));
      }
      const std::string suffix = asFolder ? "--INCOMPLETE" : ".--INCOMPLETE";
      const std::string a(kMiB, 'a');
      site.uploadSfv("ftp/iso/Made-GRP/", {{"a.r00", a}, {"b.r00", std::string(kMiB, 'b')}}, "alice", "Racers", "1");
      site.upload("ftp/iso/Made-GRP/a.r00", a, "alice", "Racers", "2");
      const std::string made = "ftp/iso/Made-GRP" + suffix;
      ASSERT_TRUE(asFolder ? stdfs::is_directory(site.path(made)) : stdfs::is_regular_file(site.path(made)));
      ASSERT_EQ(site.owner(made), "alice/Racers");

      // Users' entries by the markers' names of two other releases: the other kind, empty; the
      // checker's kind, holding data.
      const std::string otherKind = "ftp/iso/Other-GRP" + suffix, holding = "ftp/iso/Holding-GRP" + suffix;
      if (asFolder) {
        site.write(otherKind, "");
        site.write(holding + "/notes.txt", "mine");
      } else {
        site.makeFolder(otherKind);
        site.write(holding, "mine");
      }
      for (const std::string& entry : {otherKind, holding}) {
        ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(entry), {"", "bob", "Couriers", "777", "0"}));
      }
      site.write("ftp/iso/Other-GRP/x.r00", "x");
      site.write("ftp/iso/Holding-GRP/x.r00", "x");

      for (const char* release : {"Made-GRP", "Other-GRP", "Holding-GRP"}) remover.remove(site, release);
      EXPECT_FALSE(site.exists(made));
      EXPECT_EQ(site.rowsOfNothing("ftp/iso"), std::vector<std::string>{});
      for (const std::string& entry : {otherKind, holding}) {
        EXPECT_TRUE(site.exists(entry)) << entry;
        EXPECT_EQ(site.owner(entry), "bob/Couriers") << entry;
      }
    }
  }

  // Without the checker's settings Sundrel looks for "<release>--INCOMPLETE" in the section folder;
  // that marker too goes with its row.
  InterplaySite site;
  stdfs::remove(site.path("bin/Brenvik.ini"));
  site.makeFolder("ftp/iso/Plain-GRP--INCOMPLETE");
  const std::string plain = site.path("ftp/iso/Plain-GRP--INCOMPLETE");
  ASSERT_TRUE(AclFileServerControl::storeEntry(plain, {"", "bob", "Couriers", "544", "0"}));
  site.deleteRelease("ftp/iso/Plain-GRP");
  EXPECT_FALSE(site.exists("ftp/iso/Plain-GRP--INCOMPLETE"));
  EXPECT_EQ(site.rowsOfNothing("ftp/iso"), std::vector<std::string>{});
}

// The server's record that deletes a day-folder release at the moment its check makes the marker
// (after the check last saw the release, before the marker is there): Sundrel found no marker then.
class DeletesTheReleaseAtItsMarker : public AclFileServerControl {
 public:
  DeletesTheReleaseAtItsMarker(std::string marker, std::string release)
      : marker_(std::move(marker)), release_(std::move(release)) {}
  bool setPathAccess(const std::string& mode, const std::string& user, const std::string& group,
                     const std::string& path, std::int16_t first, std::int16_t second) override {
    bool set = AclFileServerControl::setPathAccess(mode, user, group, path, first, second);
    if (path == marker_) stdfs::remove_all(release_);
    return set;
  }

 private:
  std::string marker_, release_;
};

// A check that made the marker of a release deleted meanwhile takes it away again, row and all, and
// ends as for a release that is gone: nothing is left of the release in its day folder.
TEST(OwnerInterplay, ADayFolderReleaseDeletedAsItsMarkerIsMadeLeavesNoMarker) {
  testsite::BrenvikSite site;
  site.setting("NEWDAY", "DaylyMP3Structure", "1");
  const std::string release = "ftp/mp3/1215/Gone-GRP/";
  site.write("work/a.r00", std::string(1000, 'a'));
  site.write("work/a.r01", std::string(1000, 'b'));
  testsite::makeSfv(site.path(release + "release.sfv"), {site.path("work/a.r00"), site.path("work/a.r01")});
  const std::string marker = site.path("ftp/mp3/1215/Gone-GRP.--INCOMPLETE");

  DeletesTheReleaseAtItsMarker serverControl(marker, site.path(release));
  site.makeFolder("run");
  {
    testsite::WorkingFolder here{site.path("run")};  // error.log goes to the current folder
    testsite::checkInThisProcess(site, testsite::raidenLine(site.path(release + "release.sfv"), "alice", "Racers", "1"),
                                 &serverControl);
  }
  EXPECT_FALSE(site.exists(release));
  EXPECT_FALSE(site.exists("ftp/mp3/1215/Gone-GRP.--INCOMPLETE"));
  EXPECT_EQ(testsite::recordOwner(site, "ftp/mp3/1215/Gone-GRP.--INCOMPLETE"), "/");
  EXPECT_FALSE(site.exists("check/Gone-GRP.crc"));
  EXPECT_TRUE(site.exists("ftp/mp3/1215"));
}

// The busy text of every statement a command runs names the rows by the values the user gave, each
// cut at 300 bytes; no setting's value, the bot's password least of all, is among them.
TEST(OwnerInterplay, TheBusyTextNamesTheUsersValuesAndNoSecret) {
  testsite::SiteRunFixture fixture;
  const std::string secret = "Bot-Pass-7f3a";
  fixture.config.eggdropPasswd = secret;
  fixture.config.eggdropLogin = secret + "-login";
  auto holder = fixture.database();
  ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE"));
  fixture.databaseBusyWait = std::chrono::milliseconds(50);
  testsite::SiteCaller caller;
  caller.tagline = std::string(400, 't');
  const std::string longName = std::string(298, 'n') + "\xC3\xA9" + "rest";
  const std::vector<std::string> commands = {"LASTON LOGIN",        "ALERT ADD *" + longName, "ALERT DEL 1",
                                             "UNDUPE " + longName, "SEEN bob",                "DUPE " + longName};
  for (const std::string& command : commands) {
    fixture.siteCommand(command, caller);
  }
  ASSERT_TRUE(holder.execute("ROLLBACK"));
  ASSERT_GE(fixture.messages.messages.size(), 4u);
  bool taglineShown = false;
  for (const std::string& message : fixture.messages.messages) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(contains(message, secret));
    EXPECT_TRUE(contains(message, "is busy: another program held it locked for more than 50 ms."));
    // A value past the cut ends where the cut put it; a character is never split.
    EXPECT_FALSE(contains(message, std::string(301, 't')));
    EXPECT_FALSE(contains(message, "\xC3'"));
    taglineShown = taglineShown || contains(message, "'" + std::string(300, 't') + "...'");
  }
  EXPECT_TRUE(taglineShown);
}


// The SFV check that finds a waiting volume bad, stopped once the volume's line is out of the record
// and marked bad, before the volume moves.
void stopOnceTheLineIsOut(const char* point) {
  if (std::string(point) == "bad lines out of the record") ::_exit(9);
}

// bob's bad volume waits for the SFV; the SFV's check is killed once his line is out of the record,
// before his volume moves. The release is nuked and unnuked (the mark that keeps his line out goes
// along), dave's volume comes and the SFV is checked again: bob's volume is never counted, the race
// stays at 2 of 3, and after the unnuke bob has paid for his bad volume once.
TEST(OwnerInterplay, ABadWaitingVolumesMarkFollowsTheReleaseThroughNukeAndUnnuke) {
  InterplaySite site;
  site.write("raiden/users.txt", site.read("raiden/users.txt") + "carol:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100:0:0\r\n" +
                                     "dave:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100:0:0\r\n");
  const std::string release = "ftp/iso/Mark-GRP/";
  std::vector<std::pair<std::string, std::string>> volumes;
  for (char volume : {'0', '1', '2'}) volumes.push_back({std::string("v.r0") + volume, std::string(kMiB, volume)});
  const auto uploadAs = [&](const std::string& name, const std::string& bytes, const std::string& user,
                            const std::string& eventId) {
    site.write(release + name, bytes);
    testsite::recordUploader(site, release + name, user, "Crew");
    site.upload(release + name, bytes, user, "Crew", eventId);
  };
  uploadAs("v.r00", volumes[0].second, "carol", "1");
  uploadAs("v.r01", std::string(kMiB, 'x'), "bob", "2");
  ASSERT_TRUE(site.exists(release + "v.r01-not_tested"));
  const double bob = site.credits("bob");

  std::vector<std::string> paths;
  for (const auto& [name, bytes] : volumes) {
    site.write("work/" + name, bytes);
    paths.push_back(site.path("work/" + name));
  }
  testsite::makeSfv(site.path(release + "v.sfv"), paths);
  testsite::recordUploader(site, release + "v.sfv", "alice", "Racers");
  pid_t child = ::fork();
  if (child == 0) {
    platform::setKillPointHook(&stopOnceTheLineIsOut);
    testsite::checkInThisProcess(site, testsite::raidenLine(site.path(release + "v.sfv"), "alice", "Racers", "3"));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  ASSERT_TRUE(site.exists(release + "v.r01-not_tested"));

  EXPECT_TRUE(contains(site.siteCommand("NUKE Mark-GRP 3 bad", site.nuker), " Nuke Completed."));
  EXPECT_TRUE(site.exists("check/[NUKED]-Mark-GRP-[NUKED].unrecorded"));
  EXPECT_TRUE(contains(site.siteCommand("UNNUKE Mark-GRP ok", site.nuker), " UnNuke Completed."));
  ASSERT_TRUE(site.exists(release + "v.r01-not_tested"));
  uploadAs("v.r02", volumes[2].second, "dave", "4");
  EXPECT_TRUE(contains(site.read(release + ".message"), "2/3 files present")) << site.read(release + ".message");
  site.upload(release + "v.sfv", site.read(release + "v.sfv"), "alice", "Racers", "5");

  EXPECT_TRUE(site.exists(release + "v.r01-bad"));
  EXPECT_FALSE(contains(site.read(release + ".message"), " COMPLETE - [")) << site.read(release + ".message");
  EXPECT_FALSE(contains(site.read("check/Mark-GRP.crc"), "v.r01")) << site.read("check/Mark-GRP.crc");
  EXPECT_FALSE(site.exists("check/Mark-GRP.unrecorded"));
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob - 3);
}


// A release of four volumes: carol's good v.r00 and bob's bad v.r01 came before alice's SFV and wait
// for it; dave's v.r02 and hank's v.r03 come after.
class WaitingRowsSite : public InterplaySite {
 public:
  static constexpr const char* kRelease = "ftp/iso/Rows-GRP/";

  WaitingRowsSite() {
    std::string users = read("raiden/users.txt");
    for (const char* user : {"carol", "dave", "hank"}) users += std::string(user) + ":x:0:0:1:1:0:1:3:0:0:0:0:0:0:100:0:0\r\n";
    write("raiden/users.txt", users);
    std::vector<std::string> paths;
    for (char volume : {'0', '1', '2', '3'}) {
      write(std::string("work/v.r0") + volume, std::string(kMiB, volume));
      paths.push_back(path(std::string("work/v.r0") + volume));
    }
    testsite::makeSfv(path("work/v.sfv"), paths);
    makeFolder(kRelease);
    makeFolder("run");
    arrive("v.r00", read("work/v.r00"), "carol");
    check("v.r00", "carol", "1");
    arrive("v.r01", std::string(kMiB, 'x'), "bob");
    check("v.r01", "bob", "2");
    arrive("v.sfv", read("work/v.sfv"), "alice");
  }

  // The file at the release's `name` as the server has it after `user`'s upload, holding `bytes`.
  void arrive(const std::string& name, const std::string& bytes, const std::string& user) const {
    write(kRelease + name, bytes);
    testsite::recordUploader(*this, kRelease + name, user, "Crew");
  }
  std::string line(const std::string& name, const std::string& user, const std::string& eventId) const {
    return testsite::raidenLine(path(kRelease + name), user, "Crew", eventId);
  }
  // The check of `user`'s upload `name`, run to its end in this process.
  void check(const std::string& name, const std::string& user, const std::string& eventId) const {
    testsite::WorkingFolder here{path("run")};
    testsite::checkInThisProcess(*this, line(name, user, eventId));
  }
  // The kill points of the check of `user`'s `name`, run to its end.
  std::vector<std::string> pointsOf(const std::string& name, const std::string& user) const {
    return testsite::killPointsPassed([&] { check(name, user, "points"); });
  }
  // The same check killed at the `index`-th point it reaches (true when it died there).
  bool checkKilledAt(std::size_t index, const std::string& name, const std::string& user) const {
    return testsite::runKilledAt(index, path("run"),
                                 [&] { testsite::checkInThisProcess(*this, line(name, user, "killed")); });
  }
  // What a NUKE found and left: every uploader's credits after it, and before it the owners of the
  // release's files and the rows of its record that name nothing.
  struct Nuked {
    std::map<std::string, double> credits;
    std::map<std::string, std::string> owners;
    std::vector<std::string> rowsOfNothing;
  };
  // The SFV's check, dave's v.r02 (where his check has not run to its end), hank's v.r03 and a NUKE.
  Nuked finishAndNuke(bool daveChecked) const {
    check("v.sfv", "alice", "3");
    if (!daveChecked) {
      arrive("v.r02", read("work/v.r02"), "dave");
      check("v.r02", "dave", "4");
    }
    arrive("v.r03", read("work/v.r03"), "hank");
    check("v.r03", "hank", "5");
    std::map<std::string, std::string> owners;
    for (const auto& entry : stdfs::directory_iterator(path(kRelease))) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !AclFileServerControl::isRecordFile(name) && name != ".message") {
        owners[name] = owner(kRelease + name);
      }
    }
    Nuked nuked{{}, owners, rowsOfNothing(kRelease)};
    EXPECT_TRUE(contains(siteCommand("NUKE Rows-GRP 2 bad", nuker), " Nuke Completed."));
    for (const char* user : {"alice", "bob", "carol", "dave", "hank"}) nuked.credits[user] = credits(user);
    return nuked;
  }
};

// A check that tests the files waiting for the SFV moves them (carol's back to its name, bob's to
// its "-bad" name) before its one change of the server's record. Killed at each point it reaches,
// whether it is the SFV's own check or dave's upload's (the SFV's check killed before it tested
// anything), then the SFV's check, the last volume and a NUKE: every file has its uploader's row,
// and the NUKE charges each uploader as after a race no kill stopped.
TEST(OwnerInterplay, ACheckKilledWhileItMovesWaitingFilesLeavesEveryOwnersRowForTheNuke) {
  for (const bool deleteBadFiles : {false, true}) {
    const auto configured = [&](WaitingRowsSite& site) {
      platform::IniStore brenvikIni;
      ASSERT_TRUE(brenvikIni.load(site.path("bin/Brenvik.ini")));
      ASSERT_TRUE(brenvikIni.write("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0"));
    };
    WaitingRowsSite unkilled;
    configured(unkilled);
    const WaitingRowsSite::Nuked expected = unkilled.finishAndNuke(false);
    ASSERT_EQ(expected.owners.at("v.r00"), "carol/Crew");
    ASSERT_EQ(expected.owners.count("v.r01-bad"), deleteBadFiles ? 0u : 1u);
    ASSERT_LT(expected.credits.at("carol"), 100.0);

    for (const bool byUpload : {false, true}) {
      std::vector<std::string> sfvPoints;
      {
        WaitingRowsSite site;
        configured(site);
        sfvPoints = site.pointsOf("v.sfv", "alice");
      }
      const auto untested = std::find(sfvPoints.begin(), sfvPoints.end(), "waiting file to be tested");
      ASSERT_NE(untested, sfvPoints.end());
      const auto prepared = [&](WaitingRowsSite& site) {
        configured(site);
        if (!byUpload) return;
        ASSERT_TRUE(site.checkKilledAt(static_cast<std::size_t>(untested - sfvPoints.begin()), "v.sfv", "alice"));
        ASSERT_TRUE(site.exists(std::string(WaitingRowsSite::kRelease) + "v.r00-not_tested"));
        site.arrive("v.r02", site.read("work/v.r02"), "dave");
      };
      std::vector<std::string> points;
      {
        WaitingRowsSite site;
        prepared(site);
        points = byUpload ? site.pointsOf("v.r02", "dave") : site.pointsOf("v.sfv", "alice");
      }
      // Both waiting files are tested, one after the other.
      ASSERT_GE(std::count(points.begin(), points.end(), "waiting file to be tested"), 2);
      for (std::size_t index = 0; index < points.size(); ++index) {
        SCOPED_TRACE(std::string(deleteBadFiles ? "bad files deleted, " : "") + (byUpload ? "dave's check" : "the SFV's check") +
                     " killed at point " + std::to_string(index) + " (" + points[index] + ")");
        WaitingRowsSite site;
        prepared(site);
        ASSERT_TRUE(byUpload ? site.checkKilledAt(index, "v.r02", "dave") : site.checkKilledAt(index, "v.sfv", "alice"));
        const WaitingRowsSite::Nuked nuked = site.finishAndNuke(byUpload);
        EXPECT_EQ(nuked.owners, expected.owners);
        EXPECT_EQ(nuked.rowsOfNothing, expected.rowsOfNothing);
        for (const auto& [user, left] : expected.credits) EXPECT_NEAR(nuked.credits.at(user), left, 0.005) << user;
        EXPECT_FALSE(site.exists("check/[NUKED]-Rows-GRP-[NUKED].moving"));
        EXPECT_FALSE(site.exists("check/Rows-GRP.moving"));
      }
    }
  }
}

// The same check of the SFV killed at each point, then at once a NUKE: it gives each moved file the row
// of the name it had before it reads whose the files are, so carol pays for her volume and every file
// the nuked release holds has its uploader's row.
TEST(OwnerInterplay, ANukeRightAfterACheckKilledWhileItMovesWaitingFilesChargesTheirUploaders) {
  const std::vector<std::string> points = WaitingRowsSite().pointsOf("v.sfv", "alice");
  for (std::size_t index = 0; index < points.size(); ++index) {
    SCOPED_TRACE("killed at point " + std::to_string(index) + " (" + points[index] + ")");
    WaitingRowsSite site;
    ASSERT_TRUE(site.checkKilledAt(index, "v.sfv", "alice"));
    EXPECT_TRUE(contains(site.siteCommand("NUKE Rows-GRP 2 bad", site.nuker), " Nuke Completed."));
    const std::string nuked = "ftp/iso/[NUKED]-Rows-GRP-[NUKED]/";
    const std::map<std::string, std::string> uploaders{{"v.r00", "carol/Crew"}, {"v.r00-not_tested", "carol/Crew"},
                                                       {"v.r01-bad", "bob/Crew"}, {"v.r01-not_tested", "bob/Crew"}};
    for (const auto& [name, uploader] : uploaders) {
      if (site.exists(nuked + name)) {
        EXPECT_EQ(site.owner(nuked + name), uploader) << name;
      }
    }
    EXPECT_EQ(site.rowsOfNothing(nuked), std::vector<std::string>{});
    EXPECT_LT(site.credits("carol"), 100.0);
    EXPECT_FALSE(site.exists("check/[NUKED]-Rows-GRP-[NUKED].moving"));
    EXPECT_FALSE(site.exists("check/Rows-GRP.moving"));
  }
}

// Kills the site's programs that still run: a RECHECK's Brenvik runs in a process group of its own
// and would outlive the Tolmar that started it, so a kill of the command ends both.
void killSitePrograms(const InterplaySite& site) {
  const std::set<stdfs::path> programs{stdfs::weakly_canonical(site.path("bin/Brenvik")),
                                       stdfs::weakly_canonical(site.path("bin/Tolmar"))};
  std::error_code error;
  for (stdfs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
    std::error_code unread;
    if (!programs.contains(stdfs::read_symlink(process->path() / "exe", unread))) continue;
    const std::string id = process->path().filename().string();
    if (!id.empty() && std::all_of(id.begin(), id.end(), ::isdigit)) ::kill(std::stoi(id), SIGKILL);
  }
}

// Hundreds of commands killed at random moments on one release, each followed by the next: its upload
// checks (some volumes bad), NUKE, UNNUKE and RECHECK. Once the release is unnuked and every volume has
// had a check to its end, every credit is exact: each nuke's charge given back, each bad volume's
// credits taken once; no journal or marker is left. SITE_KILLS sets how many commands are killed.
TEST(OwnerInterplay, RandomKillsOfChecksNukesUnnukesAndRechecksLeaveEveryCreditExact) {
  const char* commands = std::getenv("SITE_KILLS");
  const int kKills = commands ? std::atoi(commands) : 240;
  // About the time a whole command takes: kills land anywhere in it, and some commands finish.
  constexpr int kLongestDelayMs = 60;
  constexpr int kVolumes = 12;
  constexpr std::size_t kVolumeBytes = 256 * 1024;  // 0.25 MB: 0.75 at a factor of 3
  constexpr auto kCheckWait = std::chrono::seconds(30);
  constexpr int kUnnukeAttempts = 3;

  InterplaySite site;
  // The uploaders, at credits 100 and a ratio of 1:3 for upload checks and RECHECK alike (RECHECK
  // passes on field 7, whose factor follows its first two characters).
  const std::vector<std::string> uploaders{"carol", "dave", "erin"};
  std::string users = site.read("raiden/users.txt");
  for (const std::string& user : uploaders) users += user + ":x:0:0:1:1:0:1/3:3:0:0:0:0:0:0:100:0:0\r\n";
  site.write("raiden/users.txt", users);
  const double alice = site.credits("alice"), bob = site.credits("bob");

  // The SFV first, then the volumes one by one; every fourth is bad.
  const std::string release = "Kill-GRP";
  std::vector<std::pair<std::string, std::string>> volumes;
  for (int index = 0; index < kVolumes; ++index) {
    volumes.push_back({"v.r" + std::string(index < 10 ? "0" : "") + std::to_string(index),
                       std::string(kVolumeBytes, static_cast<char>('a' + index))});
  }
  site.uploadSfv("ftp/iso/" + release + "/", volumes, "alice", "Racers", "0");
  auto isBad = [](int index) { return index % 4 == 3; };
  auto uploaderOf = [&](int index) { return uploaders[index % uploaders.size()]; };
  auto folder = [&] {
    return site.exists("ftp/iso/" + release) ? "ftp/iso/" + release : "ftp/iso/[NUKED]-" + release + "-[NUKED]";
  };

  std::mt19937 random(47);
  std::uniform_int_distribution<int> delay(0, kLongestDelayMs);
  int uploaded = 0, eventId = 0;
  auto start = [&](const std::vector<std::string>& argv, const std::string& in) {
    return testsite::startLogged(argv, site.path(in), site.path("killed.log"));
  };
  auto recheck = [&](int index) {
    testsite::SiteCaller caller = site.nuker;
    caller.currentDir = site.path(folder());
    caller.eventId = std::to_string(++eventId);
    return start({site.path("bin/Tolmar"), site.argumentLine("RECHECK " + volumes[index].first, caller)}, "tolmar");
  };
  // The check the server starts for the volume under its name.
  auto check = [&](int index) {
    const std::string path = site.path("ftp/iso/" + release + "/" + volumes[index].first);
    return start({site.path("bin/Brenvik"), testsite::raidenLine(path, uploaderOf(index), "Crew", std::to_string(++eventId))},
                 "");
  };
  // Per kind of command: how many ran, and how many of them the kill ended before their end.
  std::map<std::string, std::pair<int, int>> killed;
  for (int kills = 0; kills < kKills; ++kills) {
    int process = -1;
    std::string kind;
    const bool restored = site.exists("ftp/iso/" + release);
    switch (random() % 4) {
      case 0: {
        // The next volume uploaded (the server has the file and its row, then starts the check), or a
        // good one uploaded again.
        const bool next = uploaded < kVolumes && restored;
        const int index = next ? uploaded++ : static_cast<int>(random() % kVolumes);
        const std::string relative = "ftp/iso/" + release + "/" + volumes[index].first;
        if (restored && index < uploaded && (next || !isBad(index))) {
          site.write(relative, isBad(index) ? std::string(kVolumeBytes, 'x') : volumes[index].second);
          testsite::recordUploader(site, relative, uploaderOf(index), "Crew");
          process = check(index);
          kind = "check";
          break;
        }
        [[fallthrough]];
      }
      case 1:
        if (uploaded > 0) {
          const int index = static_cast<int>(random() % uploaded);
          process = recheck(index);
          kind = "RECHECK";
          break;
        }
        [[fallthrough]];
      case 2:
        process = start({site.path("bin/Tolmar"), site.argumentLine("NUKE " + release + " 3 bad", site.nuker)}, "tolmar");
        kind = "NUKE";
        break;
      default:
        process = start({site.path("bin/Tolmar"), site.argumentLine("UNNUKE " + release + " ok", site.nuker)}, "tolmar");
        kind = "UNNUKE";
    }
    ASSERT_GT(process, 0);
    const int pause = delay(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    ::kill(process, SIGKILL);
    killSitePrograms(site);
    const int status = testsite::stop(process);
    ++killed[kind].first;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed[kind].second;
  }
  std::string counts;
  for (const auto& [kind, count] : killed) {
    counts += kind + " " + std::to_string(count.first) + " (" + std::to_string(count.second) + " killed before their end) ";
  }
  RecordProperty("commands", counts);
  std::cout << counts << "\n";

  // The release is unnuked, and each volume uploaded has a check to its end (a bad one then bears its
  // mark): the server's own check of the file under its name, since a RECHECK refuses a release whose
  // checks were all killed before one recorded anything.
  for (int attempt = 0; attempt < kUnnukeAttempts && !site.exists("ftp/iso/" + release); ++attempt) {
    site.siteCommand("UNNUKE " + release + " ok", site.nuker);
  }
  ASSERT_TRUE(site.exists("ftp/iso/" + release));
  // An UNNUKE killed after its rename is finished by the next one (which then finds no more to do).
  site.siteCommand("UNNUKE " + release + " ok", site.nuker);
  int bad[3] = {0, 0, 0};
  for (int index = 0; index < uploaded; ++index) {
    const std::string relative = "ftp/iso/" + release + "/" + volumes[index].first;
    if (site.exists(relative)) {
      testsite::waitForEnd(check(index), kCheckWait);
    }
    if (isBad(index)) ++bad[index % uploaders.size()];
  }
  EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
  for (const auto& entry : stdfs::directory_iterator(site.path("ftp/iso/" + release))) {
    if (entry.path().filename().string().rfind("NUKED", 0) != 0) continue;
    std::string held;
    for (const auto& file : stdfs::directory_iterator(entry.path())) held += " " + file.path().filename().string();
    ADD_FAILURE() << entry.path() << " holds" << held;
  }
  EXPECT_DOUBLE_EQ(site.credits("alice"), alice);
  EXPECT_DOUBLE_EQ(site.credits("bob"), bob);
  for (std::size_t user = 0; user < uploaders.size(); ++user) {
    EXPECT_DOUBLE_EQ(site.credits(uploaders[user]), 100 - 0.75 * bad[user]) << uploaders[user];
  }
}

}  // namespace
