/*
 * Tests the completion actions against a temporary site with a script folder and one section
 * folder per kind. Each test points the context at a release with release(), then checks where the
 * pre info file lies, what RIP, MP3 and ISO completions put into it (appended lines versus a
 * filesize summed under [PRE]), that a full pre info file or a missing pre folder is handled, the
 * RaidenFTPd group access of MP3 folders, the companion switches and argument lines, and that
 * startCompanion really starts a program. State and context are fixture fields, so values set in
 * one step of a test carry into its later steps.
 */
#include "race/completion_actions.h"

#include "platform/file_system.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Release names at the file name limit: one that just leaves room for ".pre", one that does not.
const std::string kAtLimit = std::string(246, 'l') + "-GRP";
// Three characters longer than kAtLimit, so with ".pre" it must be fitted.
const std::string kPastLimit = std::string(249, 'p') + "-GRP";

class CompletionActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& config = context.config;
    config.scriptPath = site.path("script/");
    config.ripPaths = {{site.path("apps/"), "APPS", true}};
    config.isoPaths = {{site.path("iso/"), "ISO", true}};
    config.mp3Paths = {{site.path("mp3/"), "MP3", true}};
    // writePreInfoFile only appends into an existing pre folder; without this every write throws,
    // as MissingPreFolderFails shows.
    site.makeFolder("script/pre");
    context.userName = "alice";
    context.groupName = "Racers";
  }

  // Puts the context on a release below a section (releasePath with "/" inside for CD folders).
  void release(const std::string& kind, const std::string& section, const std::string& releasePath) {
    context.sectionKind = kind;
    context.dirPath = site.path(section + releasePath + "/");
    context.releasePath = releasePath;
    // The flat name is the release path with each "/" as "-": "Game-GRP/CD1" gives "Game-GRP-CD1".
    std::string flat = releasePath;
    for (char& c : flat) c = c == '/' ? '-' : c;
    context.flatReleaseName = flat;
  }

  std::string preText(const std::string& name) const { return site.read("script/pre/" + name); }

  testsite::TemporaryFolder site;
  brenvik::RunContext context;
  race::RaceState state;
};

// RIP rows use the flat name, so "Tool.v1-GRP/Disk1" gives "Tool.v1-GRP-Disk1.pre"; ISO and MP3
// take the path up to its first "/", so "Game-GRP/CD1" gives "Game-GRP.pre". "../../etc" on RIP is
// only the name "..-..-etc.pre", since no "/" survives.
TEST_F(CompletionActionsTest, PreInfoFileNameStaysInsidePre) {
  struct Case {
    const char* name;
    race::ReleaseKind kind;
    std::string flatName, releasePath, fileName;
  };
  const std::vector<Case> cases = {
      {"RIP: the flat release name", race::ReleaseKind::Rip, "Tool.v1-GRP", "Tool.v1-GRP", "Tool.v1-GRP.pre"},
      {"RIP in a subfolder: flat, no subfolder of pre/", race::ReleaseKind::Rip, "Tool.v1-GRP-Disk1", "Tool.v1-GRP/Disk1",
       "Tool.v1-GRP-Disk1.pre"},
      {"ISO CD folder: the release's first folder", race::ReleaseKind::Iso, "Game-GRP-CD1", "Game-GRP/CD1", "Game-GRP.pre"},
      {"MP3 without subfolder", race::ReleaseKind::Mp3, "Artist-Album-2024-GRP", "Artist-Album-2024-GRP",
       "Artist-Album-2024-GRP.pre"},
      {"RIP path climbing out is only a name", race::ReleaseKind::Rip, "..-..-etc", "../../etc", "..-..-etc.pre"},
      {"a name at the limit with \".pre\"", race::ReleaseKind::Rip, kAtLimit, kAtLimit, kAtLimit + ".pre"},
      // Past it, the name the new-directory hook gives the file too.
      {"RIP past the limit", race::ReleaseKind::Rip, kPastLimit + "-CD1", kPastLimit + "/CD1",
       records::checkerFileName(kPastLimit + "-CD1", ".pre")},
      {"ISO past the limit", race::ReleaseKind::Iso, kPastLimit + "-CD1", kPastLimit + "/CD1",
       records::checkerFileName(kPastLimit, ".pre")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.flatReleaseName = c.flatName;
    context.releasePath = c.releasePath;
    EXPECT_EQ(race::preInfoPath(context, c.kind), site.path("script/pre/" + c.fileName));
    // Fitted or not, every expected name stays within the name limit.
    EXPECT_LE(c.fileName.size(), platform::fs::kNameLimit);
  }
  // A first folder that names no release cannot become a file name.
  for (const std::string releasePath : {"../CD1", "./CD1", ""}) {
    context.releasePath = releasePath;
    EXPECT_THROW(race::preInfoPath(context, race::ReleaseKind::Iso), std::exception) << releasePath;
  }
}

TEST_F(CompletionActionsTest, RipAndMp3AppendTheirLines) {
  release("", "apps/", "Tool.v1-GRP");
  state.filesTotal = 15;
  race::writePreInfoFile(context, state, race::ReleaseKind::Rip, "700.00MB");
  // A second write appends the same two lines again: nothing in the file is replaced.
  race::writePreInfoFile(context, state, race::ReleaseKind::Rip, "700.00MB");
  EXPECT_EQ(preText("Tool.v1-GRP.pre"), "filesize=700.00MB\r\nnbfilesup=15\r\nfilesize=700.00MB\r\nnbfilesup=15\r\n");

  release("MP3", "mp3/", "Artist-Album-2024-GRP");
  state.filesTotal = 12;
  state.mp3Genre = "Rock";
  state.mp3Year = "2024";
  state.mp3BitRate = "192";
  race::writePreInfoFile(context, state, race::ReleaseKind::Mp3, "85.31MB");
  EXPECT_EQ(preText("Artist-Album-2024-GRP.pre"),
            "filesize=85.31MB\r\nnbfilesup=12\r\ngenre=Rock\r\nyear=2024\r\nbitrate=192\r\n");

  // Completed by an upload that is no MP3 file: the detail lines stay empty behind "=".
  release("MP3", "mp3/", "Other-Album-GRP");
  state.mp3Genre = state.mp3Year = state.mp3BitRate = "";
  // filesTotal is still 12 from the MP3 step before, since the fixture state is reused.
  race::writePreInfoFile(context, state, race::ReleaseKind::Mp3, "1.00MB");
  EXPECT_EQ(preText("Other-Album-GRP.pre"), "filesize=1.00MB\r\nnbfilesup=12\r\ngenre=\r\nyear=\r\nbitrate=\r\n");

  // A release whose name leaves no room for ".pre" still gets its lines, in the file fitted to the limit.
  release("", "apps/", kPastLimit);
  race::writePreInfoFile(context, state, race::ReleaseKind::Rip, "1.00MB");
  // The lines land in the file checkerFileName fits, the same one preInfoPath names.
  EXPECT_EQ(preText(records::checkerFileName(kPastLimit, ".pre")), "filesize=1.00MB\r\nnbfilesup=12\r\n");
}

// ISO writes ignore the size text and add bytesTotal to filesize under [PRE]; CD1 and CD2 share
// Game-GRP.pre, so 1000000 and 250 give 1000250.
TEST_F(CompletionActionsTest, IsoAddsTheByteTotalOfEachCd) {
  release("iSO", "iso/", "Game-GRP/CD1");
  state.bytesTotal = 1000000;  // "1,000,000" in the race result: stored without grouping
  race::writePreInfoFile(context, state, race::ReleaseKind::Iso, "0.95MB");
  EXPECT_EQ(preText("Game-GRP.pre"), "[PRE]\r\nfilesize=1000000\r\n");

  release("iSO", "iso/", "Game-GRP/CD2");
  state.bytesTotal = 250;
  race::writePreInfoFile(context, state, race::ReleaseKind::Iso, "0.2KB");
  EXPECT_EQ(preText("Game-GRP.pre"), "[PRE]\r\nfilesize=1000250\r\n");

  // A file the new-directory hook began keeps its other keys; 100 stored and 50 more give 150.
  site.write("script/pre/Demo-GRP.pre", "[PRE]\r\nsection=ISO\r\nfilesize=100\r\n");
  release("iSO", "iso/", "Demo-GRP");
  state.bytesTotal = 50;
  race::writePreInfoFile(context, state, race::ReleaseKind::Iso, "0.0KB");
  EXPECT_EQ(preText("Demo-GRP.pre"), "[PRE]\r\nsection=ISO\r\nfilesize=150\r\n");
  // The companion lock file does not outlast the write.
  EXPECT_FALSE(site.exists("script/pre/Demo-GRP.pre.lock"));

  // A stored value that is no number is not overwritten.
  site.write("script/pre/Bad-GRP.pre", "[PRE]\r\nfilesize=lots\r\n");
  release("iSO", "iso/", "Bad-GRP");
  // The parse of "lots" throws before anything is written.
  EXPECT_THROW(race::writePreInfoFile(context, state, race::ReleaseKind::Iso, "0.0KB"), std::exception);
  EXPECT_EQ(preText("Bad-GRP.pre"), "[PRE]\r\nfilesize=lots\r\n");
}

// A pre info file that has reached its bound takes nothing more, and is not read: the completion
// goes on without it.
TEST_F(CompletionActionsTest, AFullPreInfoFileTakesNothingMore) {
  // A file at the bound records::kPreInfoLimit sets; each kind, ISO with its 50 bytes included,
  // must neither throw nor change it.
  const std::string full = "[PRE]\r\nfilesize=1\r\n" + std::string(records::kPreInfoLimit, '\n');
  const struct {
    race::ReleaseKind kind;
    const char* type;
    const char* section;
  } kinds[] = {{race::ReleaseKind::Rip, "", "apps/"}, {race::ReleaseKind::Iso, "iSO", "iso/"}, {race::ReleaseKind::Mp3, "MP3", "mp3/"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.section);
    // Rewritten each round so every kind starts from the same full file.
    site.write("script/pre/Full-GRP.pre", full);
    release(kind.type, kind.section, "Full-GRP");
    state.bytesTotal = 50;
    EXPECT_NO_THROW(race::writePreInfoFile(context, state, kind.kind, "0.0KB"));
    // Compared whole, not line by line: a diff of so many lines would take the test's memory.
    const std::string text = preText("Full-GRP.pre");
    EXPECT_TRUE(text == full) << "the file has " << text.size() << " bytes, not " << full.size();
  }
}

// Eight CD folders of Big-GRP, 1000 bytes each, write at once; because the read and the write of
// filesize are done under one lock, all additions must count, giving 8000.
TEST_F(CompletionActionsTest, IsoSumsOfCdsCompletingAtOnceAllCount) {
  constexpr int kCds = 8;
  std::vector<std::thread> runs;
  for (int cd = 0; cd < kCds; ++cd) {
    runs.emplace_back([this, cd] {
      // Each thread works on its own copy of the context, so its releasePath does not touch the
      // others'.
      brenvik::RunContext own = context;
      own.sectionKind = "iSO";
      own.releasePath = "Big-GRP/CD" + std::to_string(cd);
      race::RaceState cdState;
      cdState.bytesTotal = 1000;
      race::writePreInfoFile(own, cdState, race::ReleaseKind::Iso, "1.0KB");
    });
  }
  for (auto& run : runs) run.join();
  EXPECT_EQ(preText("Big-GRP.pre"), "[PRE]\r\nfilesize=" + std::to_string(kCds * 1000) + "\r\n");
}

// With no pre folder under the script path, both the appending RIP path and the locked ISO path
// throw, and neither creates pre/.
TEST_F(CompletionActionsTest, MissingPreFolderFails) {
  site.makeFolder("elsewhere");
  context.config.scriptPath = site.path("elsewhere/");
  release("", "apps/", "Tool.v1-GRP");
  EXPECT_THROW(race::writePreInfoFile(context, state, race::ReleaseKind::Rip, "1.0KB"), std::exception);
  release("iSO", "iso/", "Game-GRP/CD1");
  EXPECT_THROW(race::writePreInfoFile(context, state, race::ReleaseKind::Iso, "1.0KB"), std::exception);
  EXPECT_FALSE(site.exists("elsewhere/pre"));
}

TEST_F(CompletionActionsTest, Mp3GroupAccessOnlyWithAGenre) {
  // Access calls go to this server control, whose entries entryOf reads back for each folder.
  records::AclFileServerControl server;
  context.services.serverControl = &server;
  struct Case {
    const char* name;
    bool raidenFTPd;
    std::string genre;
    std::string expectedGroup;  // empty: no access call
  };
  // Owner "alice" comes from SetUp's userName; a row with a call must also give mode "766".
  const std::vector<Case> cases = {
      {"genre becomes the group", true, "Rock", "Rock"},
      {"no genre in the tag: that text is the group", true, "no genre", "no genre"},
      {"completed by no MP3 file: group kept", true, "", ""},
      {"G6 mode: no access calls", false, "Rock", ""},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per row, so an entry left by one row cannot satisfy another.
    std::string name = "Album" + std::to_string(index++) + "-GRP";
    release("MP3", "mp3/", name);
    site.makeFolder("mp3/" + name);
    context.config.raidenFTPd = c.raidenFTPd;
    state.mp3Genre = c.genre;
    race::mp3GroupAccess(context, state);
    // No entry gives the default Entry, whose empty group, owner and mode match the rows without a
    // call.
    auto entry = records::AclFileServerControl::entryOf(site.path("mp3/" + name)).value_or(records::AclFileServerControl::Entry{});
    // A folder the server holds no entry for has no mode.
    EXPECT_EQ(entry.group, c.expectedGroup);
    EXPECT_EQ(entry.owner, c.expectedGroup.empty() ? "" : "alice");
    EXPECT_EQ(entry.mode, c.expectedGroup.empty() ? "" : "766");
  }
  // A release folder that is gone gets no call.
  release("MP3", "mp3/", "Gone-GRP");
  context.config.raidenFTPd = true;
  state.mp3Genre = "Rock";
  EXPECT_NO_THROW(race::mp3GroupAccess(context, state));
  EXPECT_EQ(site.read("mp3/.raidenftpd.acl").find("Gone-GRP"), std::string::npos);
}

// Each row is checked for all three kinds, setting only that kind's list switch: Vantrel follows
// the switch or logToDB, Felbrin logToDB alone.
TEST_F(CompletionActionsTest, CompanionSwitches) {
  struct Case {
    bool logToDB, listSwitch, vantrel, felbrin;
  };
  const std::vector<Case> cases = {
      {false, true, true, false},
      {true, false, true, true},
      {false, false, false, false},
      {true, true, true, true},
  };
  for (const auto& c : cases) {
    for (auto kind : {race::ReleaseKind::Rip, race::ReleaseKind::Iso, race::ReleaseKind::Mp3}) {
      brenvik::BrenvikConfig config;
      config.logToDB = c.logToDB;
      (kind == race::ReleaseKind::Rip ? config.AllowRipList : kind == race::ReleaseKind::Iso ? config.AllowiSOList : config.AllowMP3List) =
          c.listSwitch;
      EXPECT_EQ(race::vantrelWanted(config, kind), c.vantrel);
      EXPECT_EQ(race::felbrinWanted(config), c.felbrin);
    }
  }
}

// Vantrel fields: section name, logToDB, list switch, kind digit ("1" only for MP3), release
// total, byte total text, release path, user and group, then genre, year and bit rate for MP3.
// Felbrin fields: section folder, section name, list count and kind digit.
TEST_F(CompletionActionsTest, CompanionCommandLines) {
  auto& config = context.config;
  config.listNewRip = 10;
  config.listNewiSO = 20;
  config.listNewMP3 = 30;
  config.AllowMP3List = true;
  state.bytesTotalText = "1,000,000";
  state.mp3Genre = "Rock";
  state.mp3Year = "2024";
  state.mp3BitRate = "unknown ";

  release("", "apps/", "Tool.v1-GRP");
  EXPECT_EQ(race::vantrelCommand(context, state, race::ReleaseKind::Rip, "15"),
            (std::vector<std::string>{site.path("script/Vantrel"), "APPS|0|0|0|15|1,000,000|Tool.v1-GRP|alice|Racers"}));
  EXPECT_EQ(race::felbrinCommand(context, race::ReleaseKind::Rip),
            (std::vector<std::string>{site.path("script/Felbrin"), site.path("apps/") + "|APPS|10|0"}));

  config.logToDB = true;
  release("iSO", "iso/", "Game-GRP/CD1");
  EXPECT_EQ(race::vantrelCommand(context, state, race::ReleaseKind::Iso, "40")[1],
            "ISO|1|0|0|40|1,000,000|Game-GRP/CD1|alice|Racers");
  EXPECT_EQ(race::felbrinCommand(context, race::ReleaseKind::Iso)[1], site.path("iso/") + "|ISO|20|0");

  // The "|" inside the release path are dropped, not escaped, so "Artist-Album|2024|x-GRP" becomes
  // one field "Artist-Album2024x-GRP" and the genre still lands in its place.
  release("MP3", "mp3/", "Artist-Album|2024|x-GRP");
  EXPECT_EQ(race::vantrelCommand(context, state, race::ReleaseKind::Mp3, "12")[1],
            "MP3|1|1|1|12|1,000,000|Artist-Album2024x-GRP|alice|Racers|Rock|2024|unknown ");
  EXPECT_EQ(race::felbrinCommand(context, race::ReleaseKind::Mp3)[1], site.path("mp3/") + "|MP3|30|1");

  // A script folder given without any "/" still never sends the name through PATH.
  config.scriptPath = "";
  // The empty script path leaves a name with no "/", so "./" is put in front.
  EXPECT_EQ(race::felbrinCommand(context, race::ReleaseKind::Mp3)[0], "./Felbrin");
}

TEST_F(CompletionActionsTest, StartsAnExistingProgramWithOneArgument) {
  // The program file does not exist yet, so the start fails before anything runs.
  EXPECT_THROW(race::startCompanion({site.path("script/Vantrel"), "APPS|0"}), std::exception);

  // A stand-in program that writes how many arguments it got and the first one.
  std::string program = site.path("script/Vantrel");
  // The script writes to a .tmp name and renames it, so the wait below never reads a half-written
  // file.
  site.write("script/Vantrel", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  race::startCompanion({program, "APPS|1|0|0|15|2,500|Some Release|alice|Racers"});
  // startCompanion does not wait, so the test polls for the output for up to ten seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!site.exists("script/Vantrel.args") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // "1" shows the whole field line, blanks included, arrived as one argument.
  EXPECT_EQ(site.read("script/Vantrel.args"), "1\nAPPS|1|0|0|15|2,500|Some Release|alice|Racers\n");
}

}  // namespace
