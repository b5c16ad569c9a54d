// Two release folders whose paths flatten to one name ("Foo.Bar-GRP" and "Foo.Bar/GRP"), end to end:
// Brenvik races each in its own record, Corvek, Sundrel and Tolmar's NUKE, UNNUKE and WIPE act on
// each folder's own record and marker only.
#include "tests/support/brenvik_site.h"
#include "tests/support/hook_site.h"
#include "tests/support/kill_points.h"
#include "tests/support/sfv_files.h"
#include "tests/support/temporary_folder.h"

#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The hooks, Tolmar and Brenvik on one site; ftp/iso is a section of the hooks too.
class FlatNameSite : public testsite::CheckingHookSite {
 public:

  // Two volumes `<stem>.r00` and `<stem>.r01` and their SFV `<stem>.sfv`, kept in work/.
  void sfvFiles(const std::string& stem, char fill) const {
    for (const char* volume : {".r00", ".r01"}) write("work/" + stem + volume, std::string(4096, fill++));
    testsite::makeSfv(path("work/" + stem + ".sfv"), {path("work/" + stem + ".r00"), path("work/" + stem + ".r01")});
  }
  // The SFV of sfvFiles uploaded at `folder`.
  void sfvRelease(const std::string& folder, const std::string& stem, char fill, const std::string& user) const {
    sfvFiles(stem, fill);
    upload(folder, stem + ".sfv", user, "Racers");
  }
  // The prepared file work/<name> uploaded into `folder` and checked.
  void upload(const std::string& folder, const std::string& name, const std::string& user,
              const std::string& group) const {
    testsite::checkUpload(*this, folder + name, read("work/" + name), user, group, std::to_string(++eventId_));
  }
  std::string lastReply() const { return read("raiden/Output/ask-onFileUploaded." + std::to_string(eventId_)); }

  // Sundrel after the folder was deleted on the server.
  void deleteFolder(const std::string& relative) const {
    std::filesystem::remove_all(path(relative));
    runHook("Sundrel", {testsite::serverLine({"frank", "Movers", path(relative), "300"})});
  }
  // The names in a folder of the site that begin with `start`, sorted.
  std::vector<std::string> namesIn(const std::string& folder, const std::string& start = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(start)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  mutable int eventId_ = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Meeting {
  const char* name;
  std::string release;  // alice's release, below ftp/iso/
  std::string other;    // the folder whose path flattens to the same name
  std::string flat;
};

const std::vector<Meeting> kMeetings = {
    {"a folder inside a folder", "Foo.Bar-GRP/", "Foo.Bar/GRP/", "Foo.Bar-GRP"},
    {"a release beside a CD folder", "Movie-GRP/CD1/", "Movie-GRP-CD1/", "Movie-GRP-CD1"},
    {"a CD folder beside a release", "Movie-GRP-CD1/", "Movie-GRP/CD1/", "Movie-GRP-CD1"},
};

// frank's folder, made and deleted, takes nothing of alice's; his race in it counts nothing of hers,
// and its deletion takes only his own record: alice's record and marker stay until her race
// completes, which then leaves nothing.
TEST(SharedFlatName, EachFolderRacesInItsOwnRecordAndItsDeletionTakesOnlyItsOwn) {
  for (const Meeting& meeting : kMeetings) {
    SCOPED_TRACE(meeting.name);
    FlatNameSite site;
    const std::string release = "ftp/iso/" + meeting.release, other = "ftp/iso/" + meeting.other;
    const std::string record = "check/" + meeting.flat + ".crc";
    const std::string marker = "ftp/iso/" + meeting.flat + ".--INCOMPLETE";
    site.sfvRelease(release, "v", 'a', "alice");
    site.upload(release, "v.r00", "bob", "Couriers");
    const std::string before = site.read(record);
    ASSERT_TRUE(contains(before, "bob|v.r00|4096|Couriers")) << before;
    ASSERT_TRUE(site.exists(marker));

    // Made and deleted with no upload at all.
    site.makeFolder(other);
    site.deleteFolder(other);
    EXPECT_EQ(site.read(record), before);
    EXPECT_TRUE(site.exists(marker));

    site.sfvRelease(other, "f", 'p', "frank");
    site.upload(other, "f.r00", "frank", "Movers");
    EXPECT_FALSE(contains(site.lastReply(), "Couriers")) << site.lastReply();
    EXPECT_EQ(site.read(record), before);
    site.deleteFolder(other);
    EXPECT_EQ(site.read(record), before);
    EXPECT_TRUE(site.exists(marker));

    site.upload(release, "v.r01", "carol", "Racers");
    const std::vector<std::string> tags = site.namesIn(release, "[DEMO] - ( 8.0KB - 2F - COMPLETE");
    EXPECT_EQ(tags.size(), 1u) << site.lastReply();
    EXPECT_FALSE(site.exists(marker));
    EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
  }
}

// A folder whose flat name another holds races in a record of its own path; NUKE and UNNUKE of the
// release move the release's record and leave the other's; a WIPE of the other takes its own only.
TEST(SharedFlatName, NukeUnnukeAndWipeMoveOrTakeOnlyTheFoldersOwnRecord) {
  FlatNameSite site;
  site.sfvRelease("ftp/iso/Foo.Bar-GRP/", "v", 'a', "alice");
  site.upload("ftp/iso/Foo.Bar-GRP/", "v.r00", "bob", "Couriers");
  site.sfvRelease("ftp/iso/Foo.Bar/GRP/", "f", 'p', "frank");
  site.upload("ftp/iso/Foo.Bar/GRP/", "f.r00", "frank", "Movers");
  const std::string own = "check/Foo.Bar%2FGRP.crc#";
  const std::string release = site.read("check/Foo.Bar-GRP.crc"), other = site.read(own);
  EXPECT_TRUE(contains(release, "bob|v.r00|")) << release;
  EXPECT_FALSE(contains(release, "frank")) << release;
  EXPECT_TRUE(contains(other, "frank|f.r00|")) << other;
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");
  // frank's marker is his own too, beside alice's.
  EXPECT_TRUE(site.exists("ftp/iso/Foo.Bar-GRP.--INCOMPLETE"));
  const std::vector<std::string> markers = site.namesIn("ftp/iso", "Foo.Bar-GRP~");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_TRUE(markers.front().ends_with(".--INCOMPLETE")) << markers.front();

  std::string reply = site.siteCommand("NUKE Foo.Bar-GRP 2 bad", site.nuker);
  EXPECT_TRUE(contains(reply, "bob@Couriers")) << reply;
  EXPECT_FALSE(contains(reply, "frank")) << reply;
  EXPECT_EQ(site.read("check/[NUKED]-Foo.Bar-GRP-[NUKED].crc"), release);
  EXPECT_EQ(site.read(own), other);
  reply = site.siteCommand("UNNUKE Foo.Bar-GRP sorry", site.nuker);
  EXPECT_TRUE(contains(reply, "bob@Couriers")) << reply;
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.crc"), release);
  EXPECT_EQ(site.read(own), other);

  site.siteCommand("WIPE Foo.Bar", site.nuker);
  EXPECT_FALSE(site.exists("ftp/iso/Foo.Bar"));
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.crc"), release);
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");
  EXPECT_EQ(site.namesIn("check", "Foo.Bar%2F"), std::vector<std::string>{});
  EXPECT_EQ(site.namesIn("ftp/iso", "Foo.Bar-GRP~"), std::vector<std::string>{});
}

// frank's folder races in the flat name's own record and marker, as it did before there were marks:
// nothing of alice's folder of that flat name holds it.
void expectRacesUnderTheFlatName(const FlatNameSite& site) {
  site.sfvRelease("ftp/iso/Foo.Bar/GRP/", "f", 'p', "frank");
  site.upload("ftp/iso/Foo.Bar/GRP/", "f.r00", "frank", "Movers");
  EXPECT_TRUE(contains(site.read("check/Foo.Bar-GRP.crc"), "frank|f.r00|")) << site.lastReply();
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar/GRP");
  EXPECT_TRUE(site.exists("ftp/iso/Foo.Bar-GRP.--INCOMPLETE"));
  EXPECT_EQ(site.namesIn("ftp/iso", "Foo.Bar-GRP~"), std::vector<std::string>{});
}

// Only a run that makes the release's files takes its flat name: an SFV with nothing to count yet,
// and an upload into a release already complete, leave the check folder as they found it.
TEST(SharedFlatName, ARunThatMakesNoFileOfTheReleaseTakesNoFlatName) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "an upload into a complete release" : "an SFV alone");
    FlatNameSite site;
    const std::string release = "ftp/iso/Foo.Bar-GRP/";
    site.sfvRelease(release, "v", 'a', "alice");
    if (complete) {
      site.upload(release, "v.r00", "bob", "Couriers");
      site.upload(release, "v.r01", "carol", "Racers");
      ASSERT_EQ(site.namesIn("check"), std::vector<std::string>{});
      site.upload(release, "v.r00", "dave", "Couriers");
      EXPECT_TRUE(contains(site.lastReply(), "   Release already complete... skipping race...\r\n")) << site.lastReply();
    }
    EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
    expectRacesUnderTheFlatName(site);
  }
}

// The mark goes with the release's files: a release that held only its SFV, nuked and then wiped or
// deleted, or wiped or deleted as it stands, leaves nothing in the check folder.
TEST(SharedFlatName, NoMarkOutlivesTheFilesOfARemovedRelease) {
  struct Removal {
    const char* name;
    bool nuked;
    std::function<void(const FlatNameSite&)> remove;
  };
  const std::vector<Removal> removals = {
      {"WIPENUKES", true, [](const FlatNameSite& site) { site.siteCommand("WIPENUKES", site.nuker); }},
      {"WIPE of the nuked folder", true,
       [](const FlatNameSite& site) { site.siteCommand("WIPE [NUKED]-Foo.Bar-GRP-[NUKED]", site.nuker); }},
      {"the nuked folder deleted", true,
       [](const FlatNameSite& site) { site.deleteFolder("ftp/iso/[NUKED]-Foo.Bar-GRP-[NUKED]"); }},
      {"WIPE", false, [](const FlatNameSite& site) { site.siteCommand("WIPE Foo.Bar-GRP", site.nuker); }},
      {"deleted", false, [](const FlatNameSite& site) { site.deleteFolder("ftp/iso/Foo.Bar-GRP"); }},
  };
  for (const Removal& removal : removals) {
    SCOPED_TRACE(removal.name);
    FlatNameSite site;
    site.sfvRelease("ftp/iso/Foo.Bar-GRP/", "v", 'a', "alice");
    if (removal.nuked) {
      const std::string reply = site.siteCommand("NUKE Foo.Bar-GRP 2 bad", site.nuker);
      ASSERT_TRUE(contains(reply, " Nuke Completed.")) << reply;
      ASSERT_TRUE(site.exists("ftp/iso/[NUKED]-Foo.Bar-GRP-[NUKED]"));
    }
    removal.remove(site);
    EXPECT_FALSE(site.exists("ftp/iso/Foo.Bar-GRP"));
    EXPECT_FALSE(site.exists("ftp/iso/[NUKED]-Foo.Bar-GRP-[NUKED]"));
    EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
    expectRacesUnderTheFlatName(site);
  }
}

// Volumes that waited for their SFV: the SFV's check tests them and completes the race, and the mark
// goes with the last of the release's files, the mark of the waiting files it moved (which goes once
// the server's record says where they went).
TEST(SharedFlatName, ARaceCompletedByItsSfvLeavesNoMark) {
  FlatNameSite site;
  const std::string release = "ftp/iso/Foo.Bar-GRP/";
  site.sfvFiles("v", 'a');
  site.upload(release, "v.r00", "bob", "Couriers");
  site.upload(release, "v.r01", "carol", "Racers");
  ASSERT_TRUE(site.exists(release + "v.r01-not_tested"));
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");
  site.upload(release, "v.sfv", "alice", "Racers");
  EXPECT_EQ(site.namesIn(release, "[DEMO] - ( 8.0KB - 2F - COMPLETE").size(), 1u) << site.lastReply();
  EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
  expectRacesUnderTheFlatName(site);
}

// The SFV's check that completes the race killed before the server's record takes the moves of the
// files that waited and the complete tag's row: their mark stays, and so do the race's record and the
// flat name's mark. The release's next run settles their rows on its way (here a check that races
// nothing); the next that races counts the race whole, completes it again, and all goes.
TEST(SharedFlatName, AMarkOfMovingFilesAKilledCheckLeftKeepsTheFlatNameUntilItGoes) {
  const std::string release = "ftp/iso/Foo.Bar-GRP/";
  const auto prepared = [&](const FlatNameSite& site) {
    site.sfvFiles("v", 'a');
    site.upload(release, "v.r00", "bob", "Couriers");
    site.upload(release, "v.r01", "carol", "Racers");
    site.write(release + "v.sfv", site.read("work/v.sfv"));
    testsite::recordUploader(site, release + "v.sfv", "alice", "Racers");
  };
  const auto sfvCheck = [&](const FlatNameSite& site) {
    testsite::checkInThisProcess(site, testsite::raidenLine(site.path(release + "v.sfv"), "alice", "Racers", "9"));
  };
  std::vector<std::string> points;
  {
    FlatNameSite probe;
    prepared(probe);
    testsite::WorkingFolder here(probe.path("work"));
    points = testsite::killPointsPassed([&] { sfvCheck(probe); });
  }
  // The last making of the record's changes: the race has completed by then.
  const auto last = std::find(points.rbegin(), points.rend(), "control record changes gathered");
  ASSERT_NE(last, points.rend());
  FlatNameSite site;
  prepared(site);
  ASSERT_TRUE(testsite::runKilledAt(points.size() - 1 - static_cast<std::size_t>(last - points.rbegin()), site.path("work"),
                                    [&] { sfvCheck(site); }));
  EXPECT_EQ(site.namesIn("check"),
            (std::vector<std::string>{"Foo.Bar-GRP.crc", "Foo.Bar-GRP.folder", "Foo.Bar-GRP.moving"}));
  EXPECT_EQ(site.namesIn(release, "[DEMO] - ( 8.0KB - 2F - COMPLETE").size(), 1u);

  // A volume the SFV does not list: its check races nothing, and settles the rows on its way.
  site.write("work/x.r02", std::string(4096, 'x'));
  site.upload(release, "x.r02", "dave", "Couriers");
  EXPECT_EQ(testsite::recordOwner(site, release + "v.r00"), "bob/Couriers");
  EXPECT_EQ(site.namesIn("check"), (std::vector<std::string>{"Foo.Bar-GRP.crc", "Foo.Bar-GRP.folder"}));
  // carol sends her volume again: the race counts both, and completes.
  site.upload(release, "v.r01", "carol", "Racers");
  EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
  EXPECT_EQ(site.namesIn(release, "[DEMO] - ( 8.0KB - 2F - COMPLETE").size(), 1u);
  expectRacesUnderTheFlatName(site);
}

// A NUKE and an UNNUKE take the mark along with the race's files, and the nuked folder's wipe takes
// both: nothing of the release holds its flat name meanwhile or after.
TEST(SharedFlatName, TheMarkFollowsTheRaceThroughNukeUnnukeAndWipe) {
  FlatNameSite site;
  site.sfvRelease("ftp/iso/Foo.Bar-GRP/", "v", 'a', "alice");
  site.upload("ftp/iso/Foo.Bar-GRP/", "v.r00", "bob", "Couriers");
  const std::string record = site.read("check/Foo.Bar-GRP.crc");
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");

  site.siteCommand("NUKE Foo.Bar-GRP 2 bad", site.nuker);
  EXPECT_EQ(site.read("check/[NUKED]-Foo.Bar-GRP-[NUKED].crc"), record);
  EXPECT_EQ(site.read("check/[NUKED]-Foo.Bar-GRP-[NUKED].folder"), "[NUKED]-Foo.Bar-GRP-[NUKED]");
  EXPECT_FALSE(site.exists("check/Foo.Bar-GRP.folder"));
  site.siteCommand("UNNUKE Foo.Bar-GRP sorry", site.nuker);
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.crc"), record);
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");
  EXPECT_FALSE(site.exists("check/[NUKED]-Foo.Bar-GRP-[NUKED].folder"));
  site.siteCommand("NUKE Foo.Bar-GRP 2 bad", site.nuker);
  site.siteCommand("WIPENUKES", site.nuker);
  EXPECT_EQ(site.namesIn("check"), std::vector<std::string>{});
  expectRacesUnderTheFlatName(site);
}

// A flat name as long as a file name allows with the mark's extension: the mark is made all the same
// (its temporary name fits too), so the two folders of that name race in records of their own.
TEST(SharedFlatName, FoldersOfALongFlatNameRaceInTheirOwnRecords) {
  FlatNameSite site;
  const std::string stem(241, 'L');
  const std::string flat = stem + "-GRP";
  ASSERT_EQ(flat.size(), 245u);
  site.sfvRelease("ftp/iso/" + flat + "/", "v", 'a', "alice");
  site.upload("ftp/iso/" + flat + "/", "v.r00", "bob", "Couriers");
  EXPECT_EQ(site.read("check/" + flat + ".folder"), flat);
  site.sfvRelease("ftp/iso/" + stem + "/GRP/", "f", 'p', "frank");
  site.upload("ftp/iso/" + stem + "/GRP/", "f.r00", "frank", "Movers");
  const std::string record = site.read("check/" + flat + ".crc");
  EXPECT_TRUE(contains(record, "bob|v.r00|")) << record;
  EXPECT_FALSE(contains(record, "frank")) << record;
  EXPECT_TRUE(contains(site.read("check/" + stem + "%2FGRP.crc#"), "frank|f.r00|"));
  EXPECT_EQ(site.read("check/" + flat + ".folder"), flat);
  // No temporary of the mark is left.
  for (const std::string& name : site.namesIn("check")) EXPECT_FALSE(contains(name, ".new")) << name;
}

// In a dated section, a folder beside the day folders is no release: Corvek refuses it, so that
// "12-16Foo.v1-GRP" never races as the "Foo.v1-GRP" of another day; one made by a rename on the
// server still races in its own record.
TEST(SharedFlatName, AFolderBesideTheDayFoldersIsRefusedAndRacesApartWhenRenamedSo) {
  FlatNameSite site;
  const std::string brenvik = site.read("bin/Brenvik.ini");
  site.write("bin/Brenvik.ini", platform::replaceAll(platform::replaceAll(brenvik, "DaylyMP3Structure=0", "DaylyMP3Structure=1"),
                                                     "Daylength=4", "Daylength=5"));
  const auto corvek = [&](const std::string& relative) {
    return site.ask("Corvek", {"frank", "Movers", site.path("ftp/mp3/" + relative), "100"}, "100");
  };
  EXPECT_EQ(corvek("12-16Foo.v1-GRP"), "0\r\n Permission denied: invalid directory.\r\n");
  EXPECT_EQ(corvek("Foo.v1-GRP"), "0\r\n Permission denied: invalid directory.\r\n");
  site.makeFolder("ftp/mp3/12-15");
  EXPECT_TRUE(contains(corvek("12-15"), "1\r\n Directory allowed")) << corvek("12-15");
  site.makeFolder("ftp/mp3/12-15/Foo.v1-GRP");
  EXPECT_TRUE(contains(corvek("12-15/Foo.v1-GRP"), "1\r\n Directory allowed"));

  site.write("work/a.mp3", std::string(4096, 'a'));
  site.write("work/b.mp3", std::string(4096, 'b'));
  testsite::makeSfv(site.path("work/foo.sfv"), {site.path("work/a.mp3"), site.path("work/b.mp3")});
  site.upload("ftp/mp3/12-15/Foo.v1-GRP/", "foo.sfv", "alice", "Racers");
  site.upload("ftp/mp3/12-15/Foo.v1-GRP/", "a.mp3", "alice", "Racers");
  const std::string before = site.read("check/Foo.v1-GRP.crc");
  ASSERT_TRUE(contains(before, "alice|a.mp3|")) << before;
  // Made by a rename on the server, which starts no program of the suite.
  site.makeFolder("ftp/mp3/12-16Foo.v1-GRP");
  site.upload("ftp/mp3/12-16Foo.v1-GRP/", "foo.sfv", "frank", "Movers");
  site.upload("ftp/mp3/12-16Foo.v1-GRP/", "b.mp3", "frank", "Movers");
  EXPECT_EQ(site.read("check/Foo.v1-GRP.crc"), before);
  EXPECT_TRUE(contains(site.read("check/12-16Foo.v1-GRP.crc#"), "frank|b.mp3|"));
}

}  // namespace
