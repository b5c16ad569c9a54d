#include "records/flat_name_claims.h"

#include "records/checker_files.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The first folder of a flat name to claim it holds it, and a mark says so; another folder of that flat
// name names its files by its own path (never a name a flat name gives) and keeps them until they go;
// a record of no mark (an earlier version's) is the flat name's.
TEST(FlatNameClaims, TwoFoldersOfOneFlatNameNeverShareTheirFiles) {
  testsite::TemporaryFolder site;
  const std::string check = site.path("check/");
  site.makeFolder("check");
  records::ReleaseFileNames first = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP");
  EXPECT_TRUE(first.holdsFlatName);
  EXPECT_EQ(first.file(records::kRecordExtension), check + "Foo.Bar-GRP.crc");
  EXPECT_EQ(first.markerName(), "Foo.Bar-GRP");
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");

  records::ReleaseFileNames second = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP");
  EXPECT_FALSE(second.holdsFlatName);
  EXPECT_EQ(second.files(), (std::vector<std::string>{check + "Foo.Bar%2FGRP.crc#", check + "Foo.Bar%2FGRP.nfo#",
                                                      check + "Foo.Bar%2FGRP.announced#", check + "Foo.Bar%2FGRP.moving#",
                                                      check + "Foo.Bar%2FGRP.unrecorded#"}));
  EXPECT_EQ(second.markerName().substr(0, 12), "Foo.Bar-GRP~");
  EXPECT_EQ(second.markerName().size(), 12u + 16u);
  // "%" is written so too: no two paths give one name.
  EXPECT_EQ(records::findReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar%2FGRP").file(".crc"), check + "Foo.Bar%252FGRP.crc#");

  // The first folder's files go and it lets go of the name; the second keeps its own while they are there.
  site.write("check/Foo.Bar%2FGRP.crc#", "frank|f.r00|1|Movers\r\n");
  records::releaseFlatName(second);
  EXPECT_TRUE(site.exists("check/Foo.Bar-GRP.folder"));
  records::releaseFlatName(first);
  EXPECT_FALSE(site.exists("check/Foo.Bar-GRP.folder"));
  EXPECT_FALSE(records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
  EXPECT_FALSE(site.exists("check/Foo.Bar-GRP.folder"));
  std::filesystem::remove(site.path("check/Foo.Bar%2FGRP.crc#"));
  EXPECT_TRUE(records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar/GRP");
  EXPECT_FALSE(records::findReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP").holdsFlatName);

  // A record an earlier version left, without a mark, is read by the first folder that claims it.
  site.write("check/Old-GRP.crc", "bob|a.r00|1|Crew\r\n");
  EXPECT_TRUE(records::findReleaseFileNames(check, "Old-GRP", "Old/GRP").holdsFlatName);
  EXPECT_TRUE(records::claimReleaseFileNames(check, "Old-GRP", "Old-GRP").holdsFlatName);
  EXPECT_FALSE(records::findReleaseFileNames(check, "Old-GRP", "Old/GRP").holdsFlatName);
  // Without a check folder nothing is claimed.
  EXPECT_TRUE(records::claimReleaseFileNames("", "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mark lives as long as the folder's files: it stays while one is left (a mark of moving files
// whose record change is still to come), goes with the last, follows them through a rename, and goes
// where the renamed folder has none (a check took the flat name and then made no file).
TEST(FlatNameClaims, TheMarkOfAFlatNameGoesWithTheLastOfTheFoldersFiles) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  const std::string check = site.path("check/");
  site.makeFolder("check");
  site.makeFolder("iso/Rel-GRP");
  const std::vector<std::string> none;

  const records::ReleaseFileNames names = records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.moving", "/1:2:3:4/a.r00-not_tested/a.r00/a.r00-bad\r\n");
  records::releaseFlatName(names);
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  std::filesystem::remove(site.path("check/Rel-GRP.moving"));
  records::releaseFlatName(names);
  EXPECT_EQ(namesIn(site.path("check")), none);

  // Through a NUKE and back: the mark follows the record.
  records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.crc", "bob|a.r00|1|Crew\r\n");
  checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_EQ(namesIn(site.path("check")),
            (std::vector<std::string>{"[NUKED]-Rel-GRP-[NUKED].crc", "[NUKED]-Rel-GRP-[NUKED].folder"}));
  EXPECT_EQ(site.read("check/[NUKED]-Rel-GRP-[NUKED].folder"), "[NUKED]-Rel-GRP-[NUKED]");
  checker->moveFilesOf(site.path("iso/[NUKED]-Rel-GRP-[NUKED]"), site.path("iso/Rel-GRP"));
  EXPECT_EQ(namesIn(site.path("check")), (std::vector<std::string>{"Rel-GRP.crc", "Rel-GRP.folder"}));

  // A mark with no file of its folder goes with the rename; none is made for the new path.
  std::filesystem::remove(site.path("check/Rel-GRP.crc"));
  checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_EQ(namesIn(site.path("check")), none);

  // A file that could not follow the rename keeps the mark until it is removed, then both go.
  records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.crc", "bob|a.r00|1|Crew\r\n");
  site.write("check/Rel-GRP.nfo", "excerpt");
  site.write("check/New-GRP.nfo/in the way", "");
  const std::vector<std::string> left = checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"));
  EXPECT_EQ(left, std::vector<std::string>{site.path("check/Rel-GRP.nfo")});
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  std::filesystem::rename(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"));
  checker->removeFilesLeftBehind(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"), left);
  EXPECT_EQ(namesIn(site.path("check")),
            (std::vector<std::string>{"New-GRP.crc", "New-GRP.folder", "New-GRP.nfo"}));
  EXPECT_EQ(site.read("check/New-GRP.folder"), "New-GRP");
}

// A claim of a flat name writes its mark beside it as a temporary copy first: one killed before it put
// the copy in place leaves it, and the next claim of that flat name sweeps it once it is old enough (a
// copy left just now, a live writer's and another mark's stay). A copy that is a second name of the
// mark (a claim killed after a link gave the mark its name) goes with the mark's release.
TEST(FlatNameClaims, TheCopiesKilledClaimsLeftOfAFlatNamesMarkAreSwept) {
  testsite::TemporaryFolder site;
  site.makeFolder("check");
  const std::string check = site.path("check/");
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const auto leftLongAgo = [&](const std::string& relative) {
    std::filesystem::last_write_time(site.path(relative), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  const std::string old = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended);
  const std::string recent = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended, "00000001");
  const std::string live = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ::getpid());
  const std::string other = "check/" + testsite::temporaryCopyName("Other-GRP.folder", ended);
  for (const std::string& copy : {old, recent, live, other}) site.write(copy, "Rel-GRP");
  for (const std::string& copy : {old, live, other}) leftLongAgo(copy);

  const records::ReleaseFileNames names = records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  EXPECT_FALSE(site.exists(old));
  for (const std::string& copy : {recent, live, other}) EXPECT_TRUE(site.exists(copy)) << copy;
  std::filesystem::remove(site.path(recent));
  std::filesystem::remove(site.path(live));
  std::filesystem::remove(site.path(other));
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{"Rel-GRP.folder"});

  const std::string linked = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended);
  ASSERT_EQ(::link(site.path("check/Rel-GRP.folder").c_str(), site.path(linked).c_str()), 0);
  leftLongAgo(linked);
  records::releaseFlatName(names);
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{});
}

// A flat name as long as the mark's name allows (245 bytes with ".folder", 252): the mark is made (the
// name it is written under first fits too), and the other folder's marker name, with its digest, still
// fits a name beside the marker's prefix and suffix.
TEST(FlatNameClaims, ALongFlatNameIsHeldAndItsOtherFoldersMarkerFits) {
  testsite::TemporaryFolder site;
  site.makeFolder("check");
  const std::string check = site.path("check/");
  const std::string stem(241, 'L');
  const std::string flat = stem + "-GRP";
  EXPECT_TRUE(records::claimReleaseFileNames(check, flat, flat).holdsFlatName);
  EXPECT_EQ(site.read("check/" + flat + ".folder"), flat);
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{flat + ".folder"});
  const records::ReleaseFileNames other = records::claimReleaseFileNames(check, flat, stem + "/GRP");
  EXPECT_FALSE(other.holdsFlatName);
  EXPECT_EQ(other.file(records::kRecordExtension), check + stem + "%2FGRP.crc#");

  const std::size_t room = records::markerNameRoom("_", ".--INCOMPLETE");
  EXPECT_EQ(room, 255u - 14u);
  const std::string marker = other.markerName(room);
  EXPECT_EQ(marker.size(), room);
  EXPECT_EQ(marker.substr(0, room - 17), flat.substr(0, room - 17));
  const std::string whole = other.markerName(1000);
  EXPECT_EQ(whole.substr(0, flat.size() + 1), flat + "~");
  EXPECT_EQ(marker.substr(room - 17), whole.substr(flat.size()));
  // A name that fits keeps the whole flat name.
  records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP");
  const records::ReleaseFileNames shortOther = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP");
  ASSERT_FALSE(shortOther.holdsFlatName);
  EXPECT_EQ(shortOther.markerName(room), shortOther.markerName());
}

}  // namespace
