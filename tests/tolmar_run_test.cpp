/*
 * Exercises the Tolmar program end to end through the TolmarSite harness. Each test builds a fresh
 * site, adjusts Tolmar.ini or files, runs a SITE command as a SiteCaller, and compares the reply
 * text with the stderr text and exit code from lastRun. runTolmar feeds raw input lines directly,
 * so malformed lines can be checked for exit code 2 and an empty reply folder. Configuration
 * problems, by contrast, are reported on stderr while the run still exits 0.
 */
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

// Builds a default caller that differs only in its level, given as text just as the level field
// appears in an input line.
SiteCaller withLevel(const std::string& level) {
  SiteCaller caller;
  caller.level = level;
  return caller;
}

TEST(TolmarRun, VersionAndPlaceholderAnswerEveryUser) {
  TolmarSite site;
  // Level 3 is refused as a guest in the gate cases below, so the same answer at 0 and 3 shows
  // that neither command is gated by level.
  for (const char* level : {"0", "3"}) {
    EXPECT_EQ(site.siteCommand("SCVER", withLevel(level)), " Quarnel's Tolmar v1.0.315\r\n") << level;
    // The command word matches in any case, and words after SCVER are ignored.
    EXPECT_EQ(site.siteCommand("scver extra words", withLevel(level)), " Quarnel's Tolmar v1.0.315\r\n") << level;
    EXPECT_EQ(site.siteCommand("PRE some.release", withLevel(level)), " Under construction.") << level;
  }
  // lastRun reflects only the final run of the loop; the earlier exit codes go unchecked.
  EXPECT_EQ(site.lastRun().exitCode, 0);
  EXPECT_EQ(site.lastRun().err, "");
}

TEST(TolmarRun, GatesOfTheCommandWords) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    const char* level;
    const char* command;
    const char* reply;
  };
  const std::string noAccess = " You do not have access to this command.";
  const std::string disabled = " This command has been disable.";
  // The cases pin the gate order. The level is tested before the Allowed switch, except for
  // LASTON. Levels compare as numbers, since as text "10" sorts below "9". The NUKE lists admit
  // UNNUKE too. An entry with a leading blank, like " alice", matches nobody.
  const std::vector<Case> cases = {
      {"a guest above the level", "SEEN", "seenUserLevel", "2", "3", "SEEN bob", noAccess.c_str()},
      {"a disabled command", "SEEN", "seenAllowed", "0", "0", "SEEN bob", disabled.c_str()},
      {"both refusals: only the level one", "TIME", "timeAllowed", "0", "3", "TIME", noAccess.c_str()},
      {"level 10 is above level 9", "NUKES", "nukesUserLevel", "9", "10", "NUKES", noAccess.c_str()},
      {"ALERT's own disabled text", "ALERT", "alertAllowed", "0", "0", "ALERT *foo*",
       " This command has been disable. (not yet implemented)"},
      {"SCCONF for root only", "NUKE", "nukeAllowed", "1", "1", "SCCONF", noAccess.c_str()},
      {"LASTON tests its switch first", "LASTON", "lastonAllowed", "0", "3", "LASTON", disabled.c_str()},
      {"a word in any case", "WIPE", "wipeAllowed", "0", "0", "wIpE dir", disabled.c_str()},
      // Passing the gate, the command's own answer follows (there is no folder dir).
      {"NUKE's user list admits a guest", "NUKE", "nukeExtendUserList", "bob,ALICE", "3", "NUKE dir 3 bad",
       " dir: Invalid directory."},
      {"NUKE's group list admits UNNUKE too", "NUKE", "nukeExtendGroupList", "racers", "3", "UNNUKE dir ok",
       " Syntax:  SITE UNNUKE <directory> <comment>"},
      {"a list entry with a blank names nobody", "NUKE", "nukeExtendUserList", "bob, alice", "3", "NUKE dir 3 bad",
       noAccess.c_str()},
  };
  for (const auto& c : cases) {
    // A fresh site per case keeps one case's setting from leaking into the next.
    TolmarSite site;
    site.setting(c.section, c.key, c.value);
    EXPECT_EQ(site.siteCommand(c.command, withLevel(c.level)), c.reply) << c.name;
    EXPECT_EQ(site.lastRun().exitCode, 0) << c.name;
  }
}

TEST(TolmarRun, AnUnknownWordLeavesNoReply) {
  TolmarSite site;
  EXPECT_EQ(site.siteCommand("NUKEZ dir 3 bad"), "");
  // An unknown word produces neither a reply text nor a reply file.
  EXPECT_FALSE(site.hasReply("site-NUKEZ"));
  EXPECT_EQ(site.lastRun().exitCode, 0);
}

// The event id names the reply file: a line without one is refused, and no "site-NUKE." appears.
TEST(TolmarRun, ALineWithoutAnEventIdIsRefused) {
  TolmarSite site;
  // The three lines are a bare word, an empty event id, and "+" as the event id.
  for (const std::string line : {"NUKE", R"("alice"|"Racers"|"0"|"tag"|""|"/ftp"|"NUKE dir 3 bad")",
                                 R"("alice"|"Racers"|"0"|"tag"|"+"|"/ftp"|"SCVER")"}) {
    testsite::ProgramRun run = site.runTolmar({line});
    EXPECT_EQ(run.exitCode, 2) << line;
    EXPECT_EQ(run.err, "Tolmar: the event id is not a plain token; nothing was done\n") << line;
  }
  // The shared reply folder must stay empty after all three refusals.
  EXPECT_TRUE(std::filesystem::is_empty(site.path("raiden/Output")));
}

TEST(TolmarRun, WithoutArgumentsTheUsageText) {
  TolmarSite site;
  testsite::ProgramRun run = site.runTolmar({});
  EXPECT_EQ(run.exitCode, 0);
  // The lines the wizard registers (tolmarMsg is Tolmar under a second name; the pre-cwd event asks).
  const std::string tolmarMsg = site.path("bin/tolmarMsg") + " ";
  // These are the six quoted placeholder fields, joined by "|", that each registered line passes
  // ahead of its command field.
  const std::string fields = "\"%S\"|\"%g\"|\"%$\"|\"%Y\"|\"%@\"|\"%^\"|";
  EXPECT_EQ(run.out, "Tolmar v1.0.315\n"
                     "Tolmar extension for RaidenFTPD 2.2.686+\n"
                     "\n"
                     "- RaidenFTPD:\n"
                     "   onUserLogin=exec://" + tolmarMsg + fields + "\"LASTON LOGIN\"\n"
                     "   onUserLogout=exec://" + tolmarMsg + fields + "\"LASTON LOGOUT\"\n"
                     "   onTolmar=exec://" + site.path("bin/Tolmar") + " " + fields + "\"%!\"\n"
                     "   onPreCwd=ask://" + tolmarMsg + fields + "\"MSG INCOMING\"\n"
                     "\n"
                     "Thanks to all the friends who help me out with this proggy :)\n"
                     "\n"
                     "             [ Quarnel ]\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(site.path("raiden/Output")));
}

// Without Tolmar.ini, the command switches read as off, so level 0 gets the disabled text. Level 2
// is refused, and SCVER still answers.
TEST(TolmarRun, WithoutTolmarIniTheRunGoesOnUnconfigured) {
  TolmarSite site;
  std::filesystem::remove(site.path("bin/Tolmar.ini"));
  site.makeFolder("tolmar/Output");  // the reply folder is then Output/ below the current folder
  // The reply lands below tolmar rather than in the harness's reply folder, so it is read from the
  // file directly.
  EXPECT_EQ(site.siteCommand("SEEN bob"), "");
  EXPECT_EQ(site.read("tolmar/Output/site-SEEN.4711"), " This command has been disable.");
  EXPECT_EQ(site.lastRun().err, "Configuration file Tolmar.ini is missing\n");
  SiteCaller normal = withLevel("2");
  // A new event id per run gives each reply its own file, site-WORD.ID.
  normal.eventId = "4712";
  site.siteCommand("SEEN bob", normal);
  EXPECT_EQ(site.read("tolmar/Output/site-SEEN.4712"), " You do not have access to this command.");
  normal.eventId = "4713";
  site.siteCommand("SCVER", normal);
  EXPECT_EQ(site.read("tolmar/Output/site-SCVER.4713"), " Quarnel's Tolmar v1.0.315\r\n");
}

TEST(TolmarRun, ConfigurationProblemsAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<testsite::IniChange> changes;
    std::string command, reply, messages;
  };
  // An empty value counts as missing. Path1 with three fields instead of six is misconfigured.
  // nbPaths of 3 with only two paths defined makes Path3 missing.
  const std::vector<Case> cases = {
      {"a missing key", {{"SEEN", "seenAllowed", std::nullopt}}, "SEEN bob", " This command has been disable.",
       "the parameter seenAllowed is missing in config file\n"},
      {"an empty level", {{"TIME", "timeUserLevel", ""}}, "SCVER", " Quarnel's Tolmar v1.0.315\r\n",
       "the parameter timeUserLevel is missing in config file\n"},
      {"a malformed path entry", {{"PATHS", "Path1", "/ftp/apps|/apps|APPS"}}, "PRE", " Under construction.",
       "the parameter Path1 is misconfigured\n"},
      {"a missing path entry", {{"PATHS", "nbPaths", "3"}}, "PRE", " Under construction.",
       "the parameter Path3 is missing in config file\n"},
  };
  for (const auto& c : cases) {
    TolmarSite site;
    // changedIni applies the changes to the default settings, where nullopt removes the key
    // entirely.
    site.write("bin/Tolmar.ini", testsite::iniText(testsite::changedIni(site.defaultSettings(), c.changes)));
    EXPECT_EQ(site.siteCommand(c.command), c.reply) << c.name;
    EXPECT_EQ(site.lastRun().err, c.messages) << c.name;
    EXPECT_EQ(site.lastRun().exitCode, 0) << c.name;
  }
}

TEST(TolmarRun, FieldsNeverShiftIntoTheEventId) {
  TolmarSite site;
  // A "|" and quotes typed into the tagline and the folder stay in their fields.
  SiteCaller caller;
  // A "|" and quotes inside the quoted fields must not split them, so the event id 900 still names
  // the reply.
  caller.tagline = "rock | \"roll\"";
  caller.currentDir = site.path("ftp/a|b");
  caller.eventId = "900";
  EXPECT_EQ(site.siteCommand("SCVER", caller), " Quarnel's Tolmar v1.0.315\r\n");
  EXPECT_EQ(site.lastRun().err, "");

  // Lines whose fields cannot be told apart, or whose event id is no plain token, are refused with
  // one line on stderr and leave no file behind.
  const std::vector<std::string> refused = {
      R"("alice"|"Racers"|"0"|"a"|"b"|"901"|"/ftp"|"SCVER")",
      R"("alice"|"Racers"|"0"|"tag"|"../../x"|"/ftp"|"SCVER")",
      R"("alice"|"Racers"|"0"|"tag"|"9 1"|"/ftp"|"SCVER")",
      "alice|Racers|0|a|b|901|/ftp|SCVER",
  };
  // Each line is refused for one reason: an eighth field, an event id that climbs folders, an
  // event id with a blank, or unquoted fields.
  for (const auto& line : refused) {
    // Recreating the folder each time ties the emptiness check to this line alone.
    std::filesystem::remove_all(site.path("raiden/Output"));
    site.makeFolder("raiden/Output");
    testsite::ProgramRun run = site.runTolmar({line});
    EXPECT_EQ(run.exitCode, 2) << line;
    // The refusal is exactly one stderr line, and it starts with "Tolmar: ".
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("Tolmar: ", 0), 0u) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(site.path("raiden/Output"))) << line;
  }
}

}  // namespace
