#include "release_commands/nuke.h"

#include "records/server_control.h"
#include "tests/support/full_disk.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using tolmar::CountedFiles;
using tolmar::Nukee;

TEST(Nuke, FilesSortedByUserAndGroupedPerUser) {
  CountedFiles files{{"bob", "alice", "bob", "Bob"}, {"Couriers", "Racers", "Other", "Couriers"}, {10, 7, 20, 5}};
  tolmar::quickSortTriple(files, 0, 3);
  // Groups and sizes moved with their users.
  for (std::size_t index = 0; index < files.users.size(); ++index) {
    const std::string& user = files.users[index];
    if (user == "alice") {
      EXPECT_EQ(files.sizes[index], 7u);
    }
    if (user == "Bob") {
      EXPECT_EQ(files.sizes[index], 5u);
    }
  }
  EXPECT_EQ(files.users.front(), "alice");
  EXPECT_EQ(files.groups.front(), "Racers");

  // Two files of bob (10 and 20 bytes) and one of alice.
  CountedFiles two{{"bob", "alice", "bob"}, {"Couriers", "Racers", "Couriers"}, {10, 7, 20}};
  tolmar::quickSortTriple(two, 0, 2);
  std::vector<Nukee> nukees = tolmar::groupByUser(two);
  ASSERT_EQ(nukees.size(), 2u);
  EXPECT_EQ(nukees[0].user, "alice");
  EXPECT_EQ(nukees[0].files, 1);
  EXPECT_EQ(nukees[1].user, "bob");
  EXPECT_EQ(nukees[1].bytes, 30u);
  EXPECT_EQ(nukees[1].files, 2);

  // Case counts when grouping: neighbours bob and Bob stay two entries.
  CountedFiles mixed{{"bob", "Bob"}, {"g", "g"}, {1, 2}};
  EXPECT_EQ(tolmar::groupByUser(mixed).size(), 2u);
  EXPECT_TRUE(tolmar::groupByUser(CountedFiles{}).empty());
}

TEST(Nuke, SizesBeyondFourGibibytesStayExact) {
  const std::uint64_t big = (std::uint64_t{5} << 30) + 1;
  CountedFiles files{{"a", "a"}, {"g", "g"}, {big, big}};
  EXPECT_EQ(tolmar::groupByUser(files).front().bytes, 2 * big);
  EXPECT_EQ(tolmar::megabytesText(tolmar::megabytesOf(2 * big)), "10240.00");
}

TEST(Nuke, MegabyteTextsAndPenalties) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  EXPECT_EQ(tolmar::megabytesText(tolmar::megabytesOf(50 * kMiB)), "50.00");
  // No grouping mark that a reader could take for the decimal point.
  EXPECT_EQ(tolmar::megabytesText(tolmar::megabytesOf(1288490188)), "1228.80");
  EXPECT_EQ(tolmar::megabytesText(tolmar::megabytesOf(25000000)), "23.84");
  EXPECT_EQ(tolmar::megabytesText(tolmar::nukePenalty(25000000, 2)), "47.68");
  EXPECT_EQ(tolmar::megabytesText(tolmar::nukePenalty(50 * kMiB, 3)), "150.00");
  EXPECT_EQ(static_cast<double>(tolmar::nukePenalty(1, 10)), 0.0);
  // Rounded before the factor: 0.125 MiB shows 0.13, times 3 is 0.39 (not 0.375 rounded to 0.38).
  EXPECT_EQ(tolmar::megabytesText(tolmar::nukePenalty(kMiB / 8, 3)), "0.39");
}

TEST(Nuke, FactorRoundsHalvesToEven) {
  struct Case {
    long double value;
    std::optional<std::int16_t> factor;
  };
  const std::vector<Case> cases{{2.5L, 2}, {3.5L, 4}, {3.0L, 3}, {2.4L, 2}, {2.6L, 3}, {0.5L, 0},
                                {-2.5L, -2}, {32767, 32767}, {40000, std::nullopt}, {-40000, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(tolmar::roundedFactor(c.value), c.factor) << static_cast<double>(c.value);
}

TEST(Nuke, CreditsTakenAndGivenBackAreTheSameAmount) {
  testsite::TemporaryFolder folder("nuke-credits");
  auto line = [](const std::string& name, const std::string& credits) {
    std::string text = name;
    for (int field = 1; field < 18; ++field) text += ":" + (field == 15 ? credits : std::string("x"));
    return text + "\r\n";
  };
  folder.write("users.txt", line("BOB", "100.5") + line("carol", "1.00") + line("Alice", "10"));
  const std::vector<Nukee> nukees{{"bob", "g", 25000000, 3}, {"alice", "g", 1, 1}, {"nobody", "g", 99, 1}};
  ASSERT_TRUE(tolmar::applyNukeCredits(folder.path("users.txt"), nukees, 2, true));
  EXPECT_EQ(folder.read("users.txt"), line("BOB", "52.82") + line("carol", "1.00") + line("Alice", "10"));
  ASSERT_TRUE(tolmar::applyNukeCredits(folder.path("users.txt"), nukees, 2, false));
  EXPECT_EQ(folder.read("users.txt"), line("BOB", "100.5") + line("carol", "1.00") + line("Alice", "10"));
}

// Runs NUKE with the words in the site's ftp/mp3 as a root nuker, through the server record given;
// the reply.
std::string runNuke(const testsite::TemporaryFolder& site, records::ServerControl& server,
                    const std::vector<std::string>& words, tolmar::Services services = {}, bool debug = false) {
  site.makeFolder("Output");
  tolmar::RunContext context;
  context.userName = "nuker";
  context.userLevel = "0";
  context.eventId = "1";
  context.currentDir = site.path("ftp/mp3");
  context.commandWords = words;
  context.commandWord = "NUKE";
  context.outputDir = site.path("Output/");
  tolmar::SiteConfig config;
  config.nukeAllowed = true;
  config.maxNukeFactor = 10;
  config.debug = debug;
  config.pathEntries = {{site.path("ftp/mp3/"), "/mp3", "MP3", 3}};
  services.serverControl = &server;
  testsite::WorkingFolder here(site.root());
  tolmar::SiteRun run(context, config, services);
  tolmar::siteNuke(run);
  return site.read("Output/site-NUKE.1");
}

// The server record as the program has it, counting every look at a folder's record.
class CountingServerControl : public records::AclFileServerControl {
 public:
  std::pair<std::string, std::string> pathOwnerAndGroup() override {
    ++looks;
    return AclFileServerControl::pathOwnerAndGroup();
  }
  std::optional<std::string> pathOwner() override {
    ++looks;
    return AclFileServerControl::pathOwner();
  }
  std::vector<std::pair<std::string, std::string>> ownersOfEntries(const std::string& folder,
                                                                   const std::vector<std::string>& names) override {
    ++looks;
    return AclFileServerControl::ownersOfEntries(folder, names);
  }
  int looks = 0;
};

TEST(Nuke, EachFoldersRecordIsReadOncePerNuke) {
  // Thousands of files, one owner each: the record of their folder is read once, not once per file.
  testsite::TemporaryFolder site("nuke-many");
  constexpr int kFiles = 3000;
  std::string record;
  for (int file = 0; file < kFiles; ++file) {
    std::string name = "f" + std::to_string(file) + ".rar";
    site.write("ftp/mp3/Rel/" + name, "x");
    record += name + "\tuser" + std::to_string(file) + "\tg\t766\t0\r\n";
  }
  site.write("ftp/mp3/Rel/.raidenftpd.acl", record);
  site.write("ftp/mp3/Rel/Sample/s.rar", "s");
  site.write("ftp/mp3/Rel/Sample/.raidenftpd.acl", "s.rar\tbob\tg\t766\t0\r\n");
  CountingServerControl server;
  EXPECT_NE(runNuke(site, server, {"NUKE", "Rel", "1", "x"})
                .find(" Nukee(s): " + std::to_string(kFiles + 1) + " Files: " + std::to_string(kFiles + 1) + " "),
            std::string::npos);
  // The release's folder, its subfolder and the release itself in its parent's record.
  EXPECT_LE(server.looks, 3);
}

// The server record as the program has it, counting every read of a record for the modes in it.
class ModeCountingServerControl : public records::AclFileServerControl {
 public:
  std::optional<std::string> pathMode() override {
    ++looks;
    return AclFileServerControl::pathMode();
  }
  std::optional<std::unordered_map<std::string, std::string>> recordedModes(const std::string& folder) override {
    ++looks;
    return AclFileServerControl::recordedModes(folder);
  }
  int looks = 0;
};

TEST(Nuke, FoldersNamedLikeMarkersCostOneReadOfTheRecord) {
  // Hundreds of folders an uploader named like markers, beside hundreds of uploads: the release's
  // record is read once for all of them, not once per folder.
  testsite::TemporaryFolder site("nuke-many-markers");
  constexpr int kFolders = 300;
  std::string record;
  for (int file = 0; file < kFolders; ++file) {
    const std::string folder = "NUKED " + std::to_string(file) + "x by bob - fake";
    const std::string name = "f" + std::to_string(file) + ".rar";
    site.makeFolder("ftp/mp3/Rel/" + folder);
    site.write("ftp/mp3/Rel/" + name, "x");
    record += folder + "\tbob\tg\t777\t0\r\n" + name + "\tbob\tg\t766\t0\r\n";
  }
  site.write("ftp/mp3/Rel/.raidenftpd.acl", record);
  ModeCountingServerControl server;
  EXPECT_EQ(runNuke(site, server, {"NUKE", "Rel", "1", "x"}).substr(0, 16), " Nuke Completed.");
  EXPECT_LE(server.looks, 1);
}

TEST(Nuke, MarkerNamesAreNamesAnyFolderCanHave) {
  struct Case {
    std::string reason, name;
  };
  const std::string longReason(300, 'r');
  const std::vector<Case> cases{
      {"bad rip", "NUKED 3x by joe - bad rip"},
      {"dupe/old release", "NUKED 3x by joe - dupe-old release"},
      {"back\\slash", "NUKED 3x by joe - back-slash"},
      {"a\ttab\r\nline", "NUKED 3x by joe - a tab  line"},
      {longReason, ("NUKED 3x by joe - " + longReason).substr(0, 255)},
      // The 255th byte is the first of a two-byte character: the name ends before it.
      {std::string(236, 'r') + "\xc3\xa9t\xc3\xa9", "NUKED 3x by joe - " + std::string(236, 'r')},
  };
  for (const Case& c : cases) EXPECT_EQ(tolmar::markerFolderName("3", "joe", c.reason), c.name) << c.reason;
}

TEST(Nuke, DebugRunEndsWithItsTime) {
  testsite::TemporaryFolder site("nuke-debug");
  site.write("ftp/mp3/Rel/a.mp3", std::string(1024 * 1024, 'a'));
  records::AclFileServerControl server;
  ASSERT_TRUE(records::AclFileServerControl::storeEntry(site.path("ftp/mp3/Rel/a.mp3"), {"", "bob", "g", "766", "0"}));
  tolmar::Services services;
  std::int32_t ticks[] = {1000, 1532};
  int next = 0;
  services.tick = [&] { return ticks[std::min(next++, 1)]; };
  const std::string reply = runNuke(site, server, {"NUKE", "Rel", "3", "x"}, services, true);
  const std::string last = " Nuke completed in 0.532s\r\n";
  ASSERT_GE(reply.size(), last.size());
  EXPECT_EQ(reply.substr(reply.size() - last.size()), last);
  EXPECT_TRUE(site.exists("nukes.dat"));
}

// The server's record refusing the nuke's marker its mode (its record's lock held too long, a disk too
// full for the record's copy).
class RefusesTheMarkerMode : public records::AclFileServerControl {
 public:
  bool setPathAccess(const std::string& mode, const std::string& user, const std::string& group,
                     const std::string& path, std::int16_t first, std::int16_t second) override {
    return mode != tolmar::kMarkerMode && AclFileServerControl::setPathAccess(mode, user, group, path, first, second);
  }
};

// A marker the server could not record as the nuke's own would pass for one a killed run left, and go
// with the credits it records: the nuke is undone and charges nobody.
TEST(Nuke, AMarkerTheServerCannotRecordUndoesTheNuke) {
  testsite::TemporaryFolder site("nuke-marker-mode");
  site.write("ftp/mp3/Rel-GRP/a.mp3", "data");
  RefusesTheMarkerMode server;
  EXPECT_EQ(runNuke(site, server, {"NUKE", "Rel-GRP", "2", "x"}),
            " Nuke incomplete.\r\n The credits file could not be written: nothing was charged.");
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/a.mp3"));
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_FALSE(site.exists("ftp/mp3/Rel-GRP/NUKED 2x by nuker - x"));
}

}  // namespace

namespace {

// A disk too full for the nuke's credits file: the nuke is undone and says so, and the upload
// checker's files of the release, which went ahead of the rename, are back under the release's name.
TEST(Nuke, ANukeTheFullDiskUndoesLeavesTheCheckersFilesWhereTheyWere) {
  testsite::TemporaryFolder site("nuke-full-disk");
  site.write("bin/Brenvik.ini", "[SCRIPT]\r\ntempCheck=" + site.path("check/") + "\r\n[MP3]\r\nnbmp3Path=1\r\nmp3Path1=" +
                                    site.path("ftp/mp3") + "|/mp3|1\r\n");
  site.write("ftp/mp3/Rel-GRP/a.mp3", "data");
  const std::vector<std::pair<std::string, std::string>> files{
      {"check/Rel-GRP.crc", "alice|a.mp3|4|Racers\r\n"}, {"check/Rel-GRP.nfo", "excerpt"}, {"check/Rel-GRP.announced", "UPDATE\r\n"}};
  for (const auto& [file, text] : files) site.write(file, text);
  records::AclFileServerControl server;
  tolmar::Services services;
  services.programFolder = site.path("bin/");
  std::string reply;
  {
    testsite::FullDiskStandIn full(0, site.path("ftp/"));
    reply = runNuke(site, server, {"NUKE", "Rel-GRP", "2", "full"}, services);
  }
  EXPECT_EQ(reply, " Nuke incomplete.\r\n The credits file could not be written: nothing was charged.");
  EXPECT_TRUE(site.exists("ftp/mp3/Rel-GRP/a.mp3"));
  EXPECT_FALSE(site.exists("ftp/mp3/[NUKED]-Rel-GRP-[NUKED]"));
  for (const auto& [file, text] : files) EXPECT_EQ(site.read(file), text) << file;
  for (const char* file : {".crc", ".nfo", ".announced"}) EXPECT_FALSE(site.exists("check/[NUKED]-Rel-GRP-[NUKED]" + std::string(file)));
}

}  // namespace
