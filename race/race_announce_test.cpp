/*
 * Drives race::writeNewRacerLine and race::writeRaceEndLines against a temporary announce file and
 * check folder, then compares the bytes written with expected lines. The fixture builds one site
 * configuration and run context. Each case changes them or a copy of them, fills a RaceState,
 * empties the announce file, and for end lines also clears the per-release list of lines already
 * said. It then calls a writer. The tests pin the wording, the size and speed forms, the switches,
 * halfway rounding, the once-per-race rule, and what happens when the announce or check folder
 * cannot be written.
 */
#include "race/race_announce.h"

#include "tests/support/temporary_folder.h"
#include "upload_check/text_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Expected lines are written with ^B for bold and ^C for colour, as the bot's users read them.
std::string irc(const std::string& text) {
  // The inner call turns ^B into byte 0x02 and the outer call turns ^C into 0x03, the IRC bold and
  // colour codes; "^Bx^B" becomes "\x02x\x02".
  return brenvik::replaceAll(brenvik::replaceAll(text, "^B", "\x02"), "^C", "\x03");
}

// Each TEST_F gets a fresh fixture, so SetUp's folder and configuration are rebuilt per test.
// Cases inside one test share them and must set or copy what they change.
class RaceAnnounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& config = context.config;
    config.FullName = "DemoSite";
    config.allowSiteBot = true;
    // The writers append to this file, as the doubled lines of a second release in
    // UpdateAndHalfwayAreSaidOncePerRace show. announced() reads it back.
    config.announceFile = folder.path("sitebot/announce.txt");
    config.announceNewRacer = true;
    config.announceFullRace = true;
    config.announceHalfway = true;
    // A limit of 0 lets every expected total have a halfway point; the halfway test raises it to
    // 6.
    config.halfwayLimit = 0;
    // RaidenFTPD mode adds the speed fields; cases that clear it expect the G6 forms without them.
    config.raidenFTPd = true;
    config.ripPaths = {{"/site/apps/", "APPS", false}};
    config.isoPaths = {{"/site/iso/", "ISO", false}};
    config.mp3Paths = {{"/site/mp3/", "MP3", false}};
    // "iSO" prints as ISO in the expected lines, an empty kind as APPS, and "MP3" as MP3.
    context.sectionKind = "iSO";
    context.announcePath = irc("^BSome.Release-GRP^B");
    context.userName = "Bob";
    context.groupName = "Grp";
    context.uploadSpeed = "850";
    context.fileExt = ".RAR";
    // The list of lines already said lives here, one file per release: flatReleaseName plus
    // ".announced".
    config.tempCheck = folder.path("check/");
    context.flatReleaseName = "Some.Release-GRP";
    folder.makeFolder("sitebot");
    folder.makeFolder("check");
  }

  std::string announced() const { return folder.read("sitebot/announce.txt"); }
  // An empty announce file, and a race that has said nothing yet.
  void newRace() const {
    // Both resets come before each end-lines run: a list left from an earlier run would mark
    // UPDATE or HALFWAY as said and silence them.
    folder.write("sitebot/announce.txt", "");
    std::filesystem::remove(folder.path("check/Some.Release-GRP.announced"));
  }

  // A race of three expected files, all in: alice two files, bob one; a nameless users row between them.
  static race::RaceState completeRace() {
    race::RaceState state;
    state.expectedTotalText = "3";
    state.expectedTotal = 3;
    state.filesTotal = 3;
    // 2999999 bytes is expected as 2.86 MB (2999999 / 1048576 ≈ 2.861).
    state.bytesTotal = 2999999;
    state.percentText = "100.0";
    // UserTop numbers follow the row, so the nameless middle row is left out but bob prints as 3.
    // The expected 150.0 KB/s equals alice's 300.0 over her 2 files, and 2 of 3 files gives 66.7
    // %.
    state.users = {{"alice", 2, 2000000, 300.0, "Racers"}, {"", 0, 0, 0, ""}, {"bob", 1, 999999, 50.5, "Grp"}};
    state.groups = {{"Racers", 2, 2000000, 300.0, ""}, {"Grp", 1, 999999, 50.5, ""}};
    state.leaderText = irc("^Balice^B/Racers");
    state.runnerUpText = irc("^Bbob^B/Grp");
    state.leaderFiles = 2;
    // The padded speed text is expected trimmed, as "175.3" in the COMPLETE line.
    state.speedText = "       175.3";
    return state;
  }

  // The first file of a race of `expected` files, 999999 bytes in.
  static race::RaceState firstFile(int expected) {
    race::RaceState state;
    state.expectedTotalText = std::to_string(expected);
    state.expectedTotal = expected;
    state.filesTotal = 1;
    state.bytesTotal = 999999;
    // 999999 bytes is expected as 976.6 KB (999999 / 1024 ≈ 976.56).
    state.users = {{"Bob", 1, 999999, 850.0, "Grp"}};
    state.groups = {{"Grp", 1, 999999, 850.0, ""}};
    state.leaderText = irc("^BBob^B/Grp");
    state.leaderFiles = 1;
    return state;
  }

  testsite::TemporaryFolder folder{"announce"};
  brenvik::RunContext context;
};

// Record lines read user|file|bytes|group and, for RaidenFTPD, a speed. The speed printed is
// context.uploadSpeed (850), not the record's. A record holding "bob|" anywhere, even inside
// "xbob|", gives no line.
TEST_F(RaceAnnounceTest, NewRacerComesForAnotherRacersFirstFileOnly) {
  const std::string line =
      "DemoSite .:NEW RACER:. -^BISO^B- ^BSome.Release-GRP^B New challenger ^BBob^B/Grp is racing [";
  struct Case {
    const char* name;
    std::string record;  // lower-cased, as the engine hands it over
    bool raidenFTPd, newRacerSwitch, siteBot;
    std::string expected;
  };
  // In the third case, carla and alice print once each in first-seen order and ali is dropped as
  // part of alice. The blank and LF-ended lines are skipped, and dave's two-field line prints with
  // an empty group.
  const std::vector<Case> cases = {
      {"second racer's first file", "alice|a.rar|100|racers|90\r\n", true, true, true,
       line + "^Balice^B/racers] at ^B850^BKB/s\r\n"},
      {"G6 form has no speed", "alice|a.rar|100|racers\r\n", false, true, true, line + "^Balice^B/racers]\r\n"},
      {"listed in order of first appearance; a name inside an earlier one is left out; blank lines, LF ends and "
       "short lines",
       "carla|a.rar|1|g1|5\r\n  \r\nalice|b.rar|1|g2|5\n\r\nali|c.rar|1|g3|5\r\ncarla|d.rar|1|g1|5\r\ndave|e.rar\r\n",
       true, true, true, line + "^Bcarla^B/g1 ^Balice^B/g2 ^Bdave^B/] at ^B850^BKB/s\r\n"},
      {"his second file: the record holds his name and a bar", "alice|a.rar|1|g|5\r\nbob|b.rar|1|grp|5\r\n", true, true,
       true, ""},
      {"a user named like the tail of an earlier racer's name", "xbob|a.rar|1|g|5\r\n", true, true, true, ""},
      {"only his own lines", "bob|a.rar|1|grp|5\r\n", true, true, true, ""},
      {"empty record", "", true, true, true, ""},
      {"announceNewRacer off", "alice|a.rar|1|g|5\r\n", true, false, true, ""},
      {"allowSiteBot off", "alice|a.rar|1|g|5\r\n", true, true, false, ""},
  };
  // Every case sets all three switches, so no setting carries into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied per case so the comparison sees only this case's output.
    folder.write("sitebot/announce.txt", "");
    context.config.raidenFTPd = c.raidenFTPd;
    context.config.announceNewRacer = c.newRacerSwitch;
    context.config.allowSiteBot = c.siteBot;
    race::RaceState state;
    state.recordText = c.record;
    race::writeNewRacerLine(context, state);
    EXPECT_EQ(announced(), irc(c.expected));
  }
}

// Each case starts from completeRace() or firstFile(n), applies its change to copies and expects
// the exact announce text. An empty expected string means nothing is written.
TEST_F(RaceAnnounceTest, RaceEndLinesForEachStandingAndMode) {
  // The COMPLETE head ends at the file count; RaidenFTPD adds "/175.3KB/s" before wonBy, and G6
  // does not.
  const std::string complete = "DemoSite .:COMPLETE:. -^BISO^B-  ^BSome.Release-GRP^B  [^B2.86^BMB/^B3^BF";
  const std::string wonBy = "]  Race won by ^Balice^B/Racers against ^Bbob^B/Grp with ^B2^BF/^B3^BF uploaded\r\n";
  // The list headers and rows are wrapped in colour 14 and closed with colour 1. They follow
  // COMPLETE only while announceFullRace is on.
  const std::string userTop = "^C14 -^BISO^B-  .:UserTop:.^C1\r\n";
  const std::string groupTop = "^C14 -^BISO^B-  .:GroupTop:.^C1\r\n";
  const std::string update = "DemoSite .:UPDATE:. -^BISO^B-  ^BSome.Release-GRP^B [Expecting ^B";
  const std::string updatedBy = "  Updated by ^BBob^B/Grp";
  // firstFile leaves runnerUpText empty, so HALFWAY names No One; 1 file of 2 is the halfway point
  // of 2.
  const std::string halfway =
      "DemoSite .:HALFWAY:. -^BISO^B-  ^BSome.Release-GRP^B Race leader is ^BBob^B/Grp "
      "against ^BNo One^B with ^B1^BF/^B2^BF uploaded\r\n";
  struct Case {
    const char* name;
    race::RaceState state;
    std::function<void(brenvik::RunContext&, race::RaceState&)> change;
    std::string expected;
  };
  const auto same = [](brenvik::RunContext&, race::RaceState&) {};
  // UPDATE is expected only at filesTotal 1 and HALFWAY only at the halfway point. In RaidenFTPD,
  // a speed that does not parse, including 1e5000 which overflows a double, drops UPDATE alone.
  const std::vector<Case> cases = {
      {"COMPLETE with both lists, RaidenFTPD; the nameless row is skipped, bob keeps number 3", completeRace(), same,
       complete + "/^B175.3^BKB/s" + wonBy + userTop +
           "^C14 -^BISO^B-  1. ^Balice^B/Racers [^B1.91^BMB/^B2^BF/^B66.7^B%/^B150.0^BKB/s]^C1\r\n"
           "^C14 -^BISO^B-  3. ^Bbob^B/Grp [^B976.6^BKB/^B1^BF/^B33.3^B%/^B50.5^BKB/s]^C1\r\n" +
           groupTop +
           "^C14 -^BISO^B-  1. ^BRacers^B [^B1.91^BMB/^B2^BF/^B66.7^B%/^B150.0^BKB/s]^C1\r\n"
           "^C14 -^BISO^B-  2. ^BGrp^B [^B976.6^BKB/^B1^BF/^B33.3^B%/^B50.5^BKB/s]^C1\r\n"},
      {"COMPLETE with both lists, G6", completeRace(),
       [](brenvik::RunContext& context, race::RaceState&) { context.config.raidenFTPd = false; },
       complete + wonBy + userTop + "^C14 -^BISO^B-  1. ^Balice^B/Racers [^B1.91^BMB/^B2^BF/^B66.7^B%]^C1\r\n" +
           "^C14 -^BISO^B-  3. ^Bbob^B/Grp [^B976.6^BKB/^B1^BF/^B33.3^B%]^C1\r\n" + groupTop +
           "^C14 -^BISO^B-  1. ^BRacers^B [^B1.91^BMB/^B2^BF/^B66.7^B%]^C1\r\n" +
           "^C14 -^BISO^B-  2. ^BGrp^B [^B976.6^BKB/^B1^BF/^B33.3^B%]^C1\r\n"},
      {"announceFullRace off: COMPLETE alone", completeRace(),
       [](brenvik::RunContext& context, race::RaceState&) { context.config.announceFullRace = false; },
       complete + "/^B175.3^BKB/s" + wonBy},
      {"one racer, zip engine, disk total 05 as found, MP3 extension changes nothing", completeRace(),
       [](brenvik::RunContext& context, race::RaceState& state) {
         // A blank runner-up prints as No One. The total text " 05 " prints trimmed as 05 beside
         // the leader's 5, and the empty section kind prints APPS.
         context.config.announceFullRace = false;
         context.sectionKind = "";
         context.fileExt = ".MP3";
         state.zipEngine = true;
         state.expectedTotalText = " 05 ";
         state.expectedTotal = 5;
         state.filesTotal = 5;
         state.leaderFiles = 5;
         state.runnerUpText = "  ";
       },
       "DemoSite .:COMPLETE:. -^BAPPS^B-  ^BSome.Release-GRP^B  [^B2.86^BMB/^B5^BF/^B175.3^BKB/s]  Race won by "
       "^Balice^B/Racers against ^BNo One^B with ^B5^BF/^B05^BF uploaded\r\n"},
      {"the SFV that completes an MP3 release names the MP3 section", completeRace(),
       [](brenvik::RunContext& context, race::RaceState&) {
         context.config.announceFullRace = false;
         context.sectionKind = "MP3";
         context.fileExt = ".SFV";
       },
       brenvik::replaceAll(complete, "ISO", "MP3") + "/^B175.3^BKB/s" + wonBy},
      {"counted, not rounded: 2000 of 2001 files read 100.0 but the race goes on", completeRace(),
       [](brenvik::RunContext&, race::RaceState& state) {
         // Completion is judged by filesTotal against expectedTotal, not by percentText, so 2000 <
         // 2001 writes nothing.
         state.expectedTotalText = "2001";
         state.expectedTotal = 2001;
         state.filesTotal = 2000;
       },
       ""},
      {"allowSiteBot off at 100 %", completeRace(),
       [](brenvik::RunContext& context, race::RaceState&) { context.config.allowSiteBot = false; }, ""},
      {"UPDATE, RaidenFTPD, 999999 bytes in KB, the speed with one decimal", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState&) { context.uploadSpeed = "1234.56"; },
       update + "3^BFx^B976.6^BKB]" + updatedBy + " at ^B1234.6^BKB/s\r\n"},
      {"UPDATE, G6, 1000000 bytes in MB", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState& state) {
         // 1000000 bytes switches to MB: 1000000 / 1048576 ≈ 0.95, while 999999 stays in KB.
         context.config.raidenFTPd = false;
         state.bytesTotal = 1000000;
       },
       update + "3^BFx^B0.95^BMB]" + updatedBy + "\r\n"},
      {"UPDATE, MP3 form, RaidenFTPD", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState& state) {
         // The MP3 form drops the F after the count and adds year, genre and bitrate; the speed
         // 850 prints as 850.0.
         context.sectionKind = "MP3";
         context.fileExt = ".MP3";
         state.mp3Year = "2003";
         state.mp3Genre = "Rock";
         state.mp3BitRate = "192";
       },
       brenvik::replaceAll(update, "ISO", "MP3") + "3^Bx^B976.6^BKB/^B2003^B/^BRock^B/^B192^Bkbps]" + updatedBy +
           " at ^B850.0^BKB/s\r\n"},
      {"UPDATE, MP3 form for the SFV that shows the release's track", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState& state) {
         context.sectionKind = "MP3";
         context.fileExt = ".SFV";
         state.releaseTrack = "/site/mp3/Artist-Album-GRP/01-track.mp3";
         state.mp3Year = "2003";
         state.mp3Genre = "Rock";
         state.mp3BitRate = "192";
       },
       brenvik::replaceAll(update, "ISO", "MP3") + "3^Bx^B976.6^BKB/^B2003^B/^BRock^B/^B192^Bkbps]" + updatedBy +
           " at ^B850.0^BKB/s\r\n"},
      {"UPDATE, MP3 form, G6, .MPC, details missing", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState&) {
         // With the details left empty, the expected line shows the texts "no year", "no genre"
         // and "unknown ".
         context.config.raidenFTPd = false;
         context.sectionKind = "MP3";
         context.fileExt = ".MPC";
       },
       brenvik::replaceAll(update, "ISO", "MP3") + "3^Bx^B976.6^BKB/^Bno year^B/^Bno genre^B/^Bunknown ^Bkbps]" +
           updatedBy + "\r\n"},
      {"UPDATE, the details' none texts as the engine set them", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState& state) {
         // sectionKind stays iSO here: the upper-case .MP3 extension alone gives the MP3 form,
         // under the ISO label.
         context.config.raidenFTPd = false;
         context.fileExt = ".MP3";
         state.mp3Year = "no year";
         state.mp3Genre = "no genre";
         state.mp3BitRate = "unknown ";
       },
       update + "3^Bx^B976.6^BKB/^Bno year^B/^Bno genre^B/^Bunknown ^Bkbps]" + updatedBy + "\r\n"},
      {"UPDATE, lower-case .mp3 takes the plain form", firstFile(3),
       [](brenvik::RunContext& context, race::RaceState&) { context.fileExt = ".mp3"; },
       update + "3^BFx^B976.6^BKB]" + updatedBy + " at ^B850.0^BKB/s\r\n"},
      {"expected total 2: UPDATE, then HALFWAY", firstFile(2), same,
       update + "2^BFx^B976.6^BKB]" + updatedBy + " at ^B850.0^BKB/s\r\n" + halfway},
      {"a speed that is no number leaves out UPDATE only", firstFile(2),
       [](brenvik::RunContext& context, race::RaceState&) { context.uploadSpeed = "fast"; }, halfway},
      {"a speed beyond any number is no number either", firstFile(2),
       [](brenvik::RunContext& context, race::RaceState&) { context.uploadSpeed = "1e5000"; }, halfway},
      {"HALFWAY is the same in G6", firstFile(2),
       [](brenvik::RunContext& context, race::RaceState&) {
         // G6 prints no speed, so "fast" here still lets UPDATE through.
         context.config.raidenFTPd = false;
         context.uploadSpeed = "fast";
       },
       update + "2^BFx^B976.6^BKB]" + updatedBy + "\r\n" + halfway},
      {"announceHalfway off", firstFile(2),
       [](brenvik::RunContext& context, race::RaceState&) { context.config.announceHalfway = false; },
       update + "2^BFx^B976.6^BKB]" + updatedBy + " at ^B850.0^BKB/s\r\n"},
      {"no UPDATE for a second file", firstFile(5),
       [](brenvik::RunContext&, race::RaceState& state) { state.filesTotal = 3; }, ""},
      {"expected total 1, nothing counted yet: neither UPDATE nor HALFWAY", firstFile(1),
       [](brenvik::RunContext&, race::RaceState& state) { state.filesTotal = 0; }, ""},
      {"allowSiteBot off while racing", firstFile(2),
       [](brenvik::RunContext& context, race::RaceState&) { context.config.allowSiteBot = false; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case works on copies, so its change never reaches the fixture or the next case.
    brenvik::RunContext run = context;
    race::RaceState state = c.state;
    c.change(run, state);
    newRace();
    race::writeRaceEndLines(run, state);
    EXPECT_EQ(announced(), irc(c.expected));
  }
}

TEST_F(RaceAnnounceTest, HalfwayAtTheNearestWholeHalfWithHalvesToEven) {
  // Pairs are (files counted, expected total).
  const std::set<std::pair<int, int>> halfwayPoints = {{1, 2}, {2, 3}, {2, 4},  {2, 5},  {3, 6},  {4, 7},
                                                       {4, 8}, {4, 9}, {5, 10}, {6, 11}, {6, 12}, {6, 13}};
  for (int total = 1; total <= 13; ++total) {
    // The count stays below the total, so no run reaches 100 %.
    for (int files = 0; files < total; ++files) {
      SCOPED_TRACE("file " + std::to_string(files) + " of " + std::to_string(total));
      race::RaceState state = firstFile(total);
      state.filesTotal = files;
      brenvik::RunContext run = context;
      run.config.raidenFTPd = false;
      newRace();
      race::writeRaceEndLines(run, state);
      EXPECT_EQ(announced().find(" .:HALFWAY:. ") != std::string::npos, halfwayPoints.count({files, total}) == 1);
    }
  }
  // Below halfwayLimit no total has a halfway point; at the limit it has.
  for (const auto& [total, expected] : std::vector<std::pair<int, bool>>{{5, false}, {6, true}}) {
    SCOPED_TRACE("total " + std::to_string(total) + " with halfwayLimit 6");
    race::RaceState state = firstFile(total);
    // Gives 2 for total 5 and 3 for total 6, each total's own halfway point, so only halfwayLimit
    // decides.
    state.filesTotal = 3 - (total == 5);
    brenvik::RunContext run = context;
    run.config.halfwayLimit = 6;
    newRace();
    race::writeRaceEndLines(run, state);
    EXPECT_EQ(announced().find(" .:HALFWAY:. ") != std::string::npos, expected);
  }
}

TEST_F(RaceAnnounceTest, UpdateAndHalfwayAreSaidOncePerRace) {
  // Expected total 2: the first file is both the UPDATE and the HALFWAY point.
  race::RaceState state = firstFile(2);
  newRace();
  race::writeRaceEndLines(context, state);
  const std::string once = announced();
  ASSERT_NE(once.find(" .:UPDATE:. "), std::string::npos) << once;
  ASSERT_NE(once.find(" .:HALFWAY:. "), std::string::npos) << once;
  // Runs that meet the count again (a recheck, a repeated upload, a file counted anew) say nothing.
  for (int run = 0; run < 3; ++run) race::writeRaceEndLines(context, state);
  EXPECT_EQ(announced(), once);
  // One CRLF-ended word per line said, in the order said.
  EXPECT_EQ(folder.read("check/Some.Release-GRP.announced"), "UPDATE\r\nHALFWAY\r\n");
  // Another release keeps its own list.
  brenvik::RunContext other = context;
  // Another flat name means another list file, so the same state speaks again and the appended
  // announce file holds both lines twice.
  other.flatReleaseName = "Other.Release-GRP";
  race::writeRaceEndLines(other, state);
  EXPECT_EQ(announced(), once + once);
  // Without a list that can be written (no check folder), the lines are said as they come.
  other.config.tempCheck = folder.path("no/such/folder/");
  folder.write("sitebot/announce.txt", "");
  // With no list to write, each of these two runs says both lines, so the emptied file again ends
  // as once + once.
  race::writeRaceEndLines(other, state);
  race::writeRaceEndLines(other, state);
  EXPECT_EQ(announced(), once + once);
}

// A check killed after its record line and before it listed what its count reached (HALFWAY at 2 of
// 4) leaves the next check at a count past the mark: it says the line the list lacks, once. A list not
// there yet is no such mark, unless the run finished a killed SFV check, whose race it tells.
TEST_F(RaceAnnounceTest, ALineAKilledCheckLeftUnsaidIsSaidByTheNextCheckPastItsMark) {
  // Four files expected: the halfway point is 2, so a count of 3 is past it and past the
  // first-file UPDATE.
  race::RaceState state = firstFile(4);
  state.filesTotal = 3;
  newRace();
  // A list holding only UPDATE stands for a check killed before it listed HALFWAY.
  folder.write("check/Some.Release-GRP.announced", "UPDATE\r\n");
  race::writeRaceEndLines(context, state);
  EXPECT_EQ(announced().find(" .:UPDATE:. "), std::string::npos) << announced();
  EXPECT_NE(announced().find(" .:HALFWAY:. "), std::string::npos) << announced();
  // HALFWAY is now listed, so a repeat run with the same count says nothing.
  EXPECT_EQ(folder.read("check/Some.Release-GRP.announced"), "UPDATE\r\nHALFWAY\r\n");
  const std::string once = announced();
  race::writeRaceEndLines(context, state);
  EXPECT_EQ(announced(), once);

  brenvik::RunContext finishing = context;
  // The list is removed below, so only this flag makes the run say UPDATE and HALFWAY at a count
  // past both.
  finishing.finishesKilledCheck = true;
  newRace();
  folder.write("sitebot/announce.txt", "");
  race::writeRaceEndLines(finishing, state);
  EXPECT_NE(announced().find(" .:UPDATE:. "), std::string::npos) << announced();
  EXPECT_NE(announced().find(" .:HALFWAY:. "), std::string::npos) << announced();
}

TEST_F(RaceAnnounceTest, AnnounceFileThatCannotBeOpenedWritesNothingAndTheRunGoesOn) {
  // The parent folders do not exist, so opening the announce file fails.
  context.config.announceFile = folder.path("no/such/folder/announce.txt");
  race::RaceState state = completeRace();
  EXPECT_NO_THROW(race::writeRaceEndLines(context, state));
  state.recordText = "alice|a.rar|1|g|5\r\n";
  EXPECT_NO_THROW(race::writeNewRacerLine(context, state));
  // Neither writer threw, and neither created the folders or the file.
  EXPECT_FALSE(folder.exists("no/such/folder/announce.txt"));
}

}  // namespace
