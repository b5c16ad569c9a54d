/*
 * Tests tolmarIniEntries by turning its entries into file text and reading the text back through
 * IniStore. The tests cover the golden files, the PATHS numbering, a second write over an existing
 * file, and the form of each key the readers convert. TemporarySite holds the written file, and
 * filledSettings gives a site rooted at the given path.
 */
#include "wizard/tolmar_ini.h"

#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using wizard::ScriptSettings;

// Only ScriptPath is set, so the other settings keep their defaults and the folder-derived keys
// have a value.
ScriptSettings defaultsWithScriptFolder() {
  ScriptSettings settings;
  settings.setText("ScriptPath", "/srv/site/bin");
  return settings;
}

// The whole file text must match, key order included.
TEST(TolmarIni, GoldenFiles) {
  EXPECT_EQ(testsite::newIniText(wizard::tolmarIniEntries(defaultsWithScriptFolder())),
            testsite::wizardGolden("Tolmar.defaults.ini"));
  EXPECT_EQ(testsite::newIniText(wizard::tolmarIniEntries(testsite::filledSettings("/srv/site"))),
            testsite::wizardGolden("Tolmar.site.ini"));
}

TEST(TolmarIni, PathTableNumbersRipThenIsoThenMp3) {
  // A backslash path takes its last part after the final backslash, spaces kept.
  EXPECT_EQ(wizard::pathTableEntry("D:\\Sites\\ISO Games;ISO"), "D:\\Sites\\ISO Games|/ISO Games|ISO|2|1|0|");
  EXPECT_EQ(wizard::pathTableEntry("/srv/ftp/iso;ISO;x"), "/srv/ftp/iso|/iso|ISO|2|1|0|");
  // A folder ending in "/" has an empty last part, so its virtual name is "/".
  EXPECT_EQ(wizard::pathTableEntry("/srv/ftp/;ROOT"), "/srv/ftp/|/|ROOT|2|1|0|");

  ScriptSettings settings = defaultsWithScriptFolder();
  settings.mp3Paths().add("E:\\Mp3;MP3", "E:\\Mp3:MP3");
  // RIP is added after MP3 yet numbered first, since the table's order is fixed by kind.
  settings.ripPaths().add("E:\\Rips;RIP", "E:\\Rips:RIP");
  platform::IniStore read;
  testsite::TemporarySite site;
  site.write("Tolmar.ini", testsite::newIniText(wizard::tolmarIniEntries(settings)));
  read.load(site.path("Tolmar.ini"));
  EXPECT_EQ(read.read("PATHS", "nbPaths"), "2");
  EXPECT_EQ(read.read("PATHS", "Path1"), "E:\\Rips|/Rips|RIP|2|1|0|");
  EXPECT_EQ(read.read("PATHS", "Path2"), "E:\\Mp3|/Mp3|MP3|2|1|0|");

  // An ISO item slots between the two and moves MP3 to Path3.
  settings.isoPaths().add("E:\\Iso;ISO", "E:\\Iso:ISO");
  site.write("Tolmar.ini", testsite::newIniText(wizard::tolmarIniEntries(settings)));
  read.load(site.path("Tolmar.ini"));
  EXPECT_EQ(read.read("PATHS", "nbPaths"), "3");
  EXPECT_EQ(read.read("PATHS", "Path2"), "E:\\Iso|/Iso|ISO|2|1|0|");
  EXPECT_EQ(read.read("PATHS", "Path3"), "E:\\Mp3|/Mp3|MP3|2|1|0|");
}

// A second run over an existing file: a disabled command keeps its other keys, the bot off keeps
// EGGDROP, fewer sections keep the higher entries, and the count says how many to read.
TEST(TolmarIni, SecondRunOnlySetsItsKeys) {
  testsite::TemporarySite site;
  platform::IniStore store;
  // The first write goes through IniStore onto the site's Tolmar.ini, and the second goes through
  // the same store, so the second changes only the keys it writes.
  store.load(site.path("Tolmar.ini"));
  ASSERT_TRUE(store.write(wizard::tolmarIniEntries(testsite::filledSettings("/srv/site"))));

  ScriptSettings second = testsite::filledSettings("/srv/site");
  // Changes the second run must not write: bot off, wipe off, one ISO item fewer, and two changed
  // settings under switched-off parts.
  second.setNumber("EnableSitebot", 0);
  second.setNumber("WipeEnabled", 0);
  second.isoPaths().remove(2);
  second.setText("EggdropHost", "changed");
  second.setText("WipeProtectedSubDirs", "changed");
  ASSERT_TRUE(store.write(wizard::tolmarIniEntries(second)));

  platform::IniStore read;
  read.load(site.path("Tolmar.ini"));
  // The first run's host stays, as EGGDROP is not written with the bot off.
  EXPECT_EQ(read.read("EGGDROP", "eggdropHost"), "127.0.0.1");
  // allowSiteBot follows the switch though EGGDROP is kept.
  EXPECT_EQ(read.read("TOLMARNEWDIR", "allowSiteBot"), "0");
  EXPECT_EQ(read.read("TOLMARNEWDIR", "announceFile"), "/srv/site/bin/announce.txt");
  EXPECT_EQ(read.read("WIPE", "wipeAllowed"), "0");
  // Only wipeAllowed is written for the disabled WIPE, so the first run's list stays.
  EXPECT_EQ(read.read("WIPE", "protectedSubDirs"), "Archive,Keep");
  // Three paths after removing one ISO item: MP3 moves from Path4 to Path3.
  EXPECT_EQ(read.read("PATHS", "nbPaths"), "3");
  EXPECT_EQ(read.read("PATHS", "Path3"), "/srv/site/ftp/mp3|/mp3|MP3|2|1|0|");
  EXPECT_EQ(read.read("PATHS", "Path4"), "/srv/site/ftp/mp3|/mp3|MP3|2|1|0|");  // left from the first run
  const std::string text = site.read("Tolmar.ini");
  // find and rfind meet only if the key occurs at most once, so the rewrite replaced the key
  // rather than adding a second line.
  EXPECT_EQ(text.find("Path1="), text.rfind("Path1="));  // no key twice
}

// Tolmar's start-up reads these keys (its own spelling), the hooks a few more; a file written for a
// site with sections, every command on and the bot on, must hold each one in the form its reader
// converts.
TEST(TolmarIni, ReadsBackEveryKeyTolmarAsksFor) {
  // Request and Nuke are switched on with values, so their keys, which are written only while on,
  // are there to check.
  ScriptSettings settings = testsite::filledSettings("/srv/site");
  settings.setNumber("RequestEnabled", 1);
  settings.setNumber("NukeEnabled", 1);
  settings.setText("RequestPath", "/srv/site/ftp/requests");
  settings.setText("NukeExtendGroupList", "Racers");
  testsite::TemporarySite site;
  site.write("Tolmar.ini", testsite::newIniText(wizard::tolmarIniEntries(settings)));
  platform::IniStore ini;
  ASSERT_TRUE(ini.load(site.path("Tolmar.ini")));

  // How each key's reader converts it: 0 or 1, a level digit, an integer, a non-empty text, a
  // folder ending in "/", or an empty value.
  enum Form { Switch, Level, Number, Text, Folder, Empty };
  const std::regex number("-?[0-9]+");
  struct Key {
    std::string section;
    std::string key;
    Form form;
  };
  std::vector<Key> keys = {
      {"TOLMAR", "raidenPath", Folder},      {"TOLMAR", "userFileName", Text},
      {"TOLMAR", "externalExePath", Folder}, {"TOLMAR", "stealthUsers", Text},
      {"REQUEST", "requestAllowed", Switch}, {"REQUEST", "requestMakeDir", Switch},
      {"REQUEST", "requestAnnounce", Switch}, {"REQUEST", "requestPath", Text},
      {"EGGDROP", "siteName", Text},         {"EGGDROP", "eggdropHost", Text},
      {"EGGDROP", "eggdropPort", Number},    {"EGGDROP", "eggdropLogin", Text},
      {"EGGDROP", "eggdropPasswd", Text},    {"EGGDROP", "inviteChannel", Text},
      {"REQUEST", "requestMax", Number},     {"REQUEST", "requestUserLevel", Level},
      {"INVITE", "inviteAllowed", Switch},   {"INVITE", "inviteAnnounce", Switch},
      {"INVITE", "inviteUserLevel", Level},  {"NUKE", "maxNukeFactor", Number},
      {"NUKE", "emptyDirNukeBytes", Number}, {"NUKE", "nukeAnnounce", Switch},
      {"NUKE", "nukeExtendGroupList", Text}, {"NUKE", "nukeExtendUserList", Empty},
      {"UNNUKE", "unnukeAnnounce", Switch},  {"NUKES", "nukesClearUserLevel", Level},
      {"UNNUKES", "unnukesClearUserLevel", Level}, {"WIPENUKES", "wipenukesCRCFiles", Switch},
      {"WIPE", "wipeCRCFiles", Switch},      {"WIPE", "protectedSubDirs", Text},
      {"PATHS", "nbPaths", Number},          {"UNDUPE", "undupeExtendGroupList", Empty},
      {"UNDUPE", "undupeExtendUserList", Text}, {"UNDUPE", "publicUndupeUserLevel", Level},
      {"DUPE", "dupeMax", Number},           {"DUPE", "dupeDefault", Number},
      {"RECHECK", "recheckAfterComplete", Switch}, {"RECHECK", "BrenvikPath", Folder},
      {"TOLMARNEWDIR", "allowSiteBot", Switch}, {"TOLMARNEWDIR", "FullName", Text},
      {"TOLMARNEWDIR", "announceFile", Text}, {"IMDB", "imdbHost", Text},
      // read by the hooks besides Tolmar's keys
      {"TOLMARNEWDIR", "bannedGroups", Text}, {"TOLMARNEWDIR", "bannedLanguages", Text},
      {"TOLMARNEWDIR", "dupecheckDir", Switch},
  };
  // The standard pairs: name in lower case with "Allowed" and "UserLevel".
  for (const char* section : {"REQFILLED", "REQLOG", "MSG", "ALERT", "NFO", "LASTON", "ZIPCHK", "ZIPLIST", "SEEN", "TIME",
                              "SEARCH", "NUKE", "UNNUKE", "NUKES", "UNNUKES", "WIPENUKES", "WIPE", "IMDB", "UNDUPE", "DUPE",
                              "RECHECK"}) {
    std::string lower = section;
    // Through unsigned char, since std::tolower is undefined for negative char values other than
    // EOF.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.push_back({section, lower + "Allowed", Switch});
    keys.push_back({section, lower + "UserLevel", Level});
  }
  for (const auto& key : keys) {
    const std::string value = ini.read(key.section, key.key);
    // Names the key and its value in a failure message.
    const std::string where = key.section + "/" + key.key + "=" + value;
    switch (key.form) {
      case Switch: EXPECT_TRUE(value == "0" || value == "1") << where; break;
      case Level: EXPECT_TRUE(value.size() == 1 && value[0] >= '0' && value[0] <= '3') << where; break;
      case Number: EXPECT_TRUE(std::regex_match(value, number)) << where; break;
      case Text: EXPECT_FALSE(value.empty()) << where; break;
      case Folder: EXPECT_TRUE(!value.empty() && value.back() == '/') << where; break;
      case Empty: EXPECT_EQ(value, "") << where; break;  // read by Tolmar without a missing-key message
    }
  }
  // The path table: at least four fields (Tolmar), six for the hooks; a folder, its virtual name, a
  // section name and a search level.
  const int count = std::stoi(ini.read("PATHS", "nbPaths"));
  // filledSettings gives four section items, which fixes the loop's bound.
  ASSERT_EQ(count, 4);
  for (int n = 1; n <= count; ++n) {
    const std::string entry = ini.read("PATHS", "Path" + std::to_string(n));
    // Each entry lies under /srv/site/ftp, with a lower-case folder name and an upper-case
    // section, then 2, 1, 0 and an empty last field.
    EXPECT_TRUE(std::regex_match(entry, std::regex("/srv/site/ftp/[a-z0-9]+\\|/[a-z0-9]+\\|[A-Z0-9]+\\|2\\|1\\|0\\|")))
        << "Path" << n << "=" << entry;
  }
  // The third argument is what read returns for a missing key.
  EXPECT_EQ(ini.read("TOLMAR", "debug", "absent"), "absent");  // never written
}

}  // namespace
