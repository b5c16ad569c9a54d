/*
 * Checks the settings table and ScriptSettings through their public calls: that names are unique
 * and defaults valid, the values of a new object, text storage, numeric range checks, the errors
 * for wrong names and kinds, section list order and keys, item splitting, and the reset done by
 * newScriptSettings. Each test builds its own objects, so no test depends on what another one
 * wrote.
 */
#include "wizard/settings_model.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using wizard::ScriptSettings;
using wizard::SectionKind;
using wizard::SectionList;
using wizard::SettingType;

TEST(SettingTable, HoldsEverySettingOnceWithAValidDefault) {
  const auto table = wizard::settingTable();
  // This expected size must change together with the table whenever a row is added or removed.
  EXPECT_EQ(table.size(), 113u);  // 112 settings of the pages and the IMDb host
  std::set<std::string_view> names;
  int switchesOff = 0;
  for (const auto& setting : table) {
    EXPECT_TRUE(names.insert(setting.name).second) << "twice: " << setting.name;
    EXPECT_FALSE(setting.writeParameter.empty()) << setting.name;
    if (setting.type == SettingType::Text) continue;
    // A new object per row, so number() shows the default exactly as the constructor parsed it.
    ScriptSettings settings;
    const auto value = settings.number(setting.name);
    // Comparing the to_string of the parsed value with the default text requires canonical decimal
    // defaults. "05" or "+5" would parse but fail here, and so would an unparsable default, which
    // the constructor turns into 0.
    EXPECT_EQ(std::to_string(value), setting.defaultValue) << setting.name;
    EXPECT_GE(value, wizard::lowestValue(setting.type)) << setting.name;
    EXPECT_LE(value, wizard::highestValue(setting.type)) << setting.name;
    // Counts the switch-width settings whose default is 0; the expectation below pins that count
    // to a single row.
    if (setting.type == SettingType::Unsigned8 && value == 0) ++switchesOff;
  }
  EXPECT_EQ(switchesOff, 1);  // RecheckAfterComplete only
  // findSetting compares exactly, so a name in the wrong letter case finds no row.
  EXPECT_EQ(wizard::findSetting("selectedftpd"), nullptr);  // names are exact
  ASSERT_NE(wizard::findSetting("SelectedFTPD"), nullptr);
  EXPECT_EQ(wizard::findSetting("SelectedFTPD")->writeParameter, "FTPDType");
}

TEST(ScriptSettings, NewObjectHoldsTheDefaults) {
  ScriptSettings settings;
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"SelectedFTPD", "0"},        {"EnableSitebot", "1"},
      {"EggdropPort", "0"},         {"AnnounceHalfwayLimit", "6"},
      {"RecheckAfterComplete", "0"}, {"RequestLogUserLevel", "0"},
      {"TimeUserLevel", "3"},       {"UnDupePublicUserLevel", "3"},
      {"NukeEmptyDirBytes", "25000000"}, {"ListNewRIPs", "20"},
      {"ListNewISOs", "10"},        {"CleanupWipeOldCRCFilesAfter", "60"},
      {"CleanupClearDupesAfter", "90"}, {"DayLength", "5"},
      {"DupeUserLevel", "1"},       {"NukeUserLevel", "1"},
      {"WipeUserLevel", "0"},       {"IncompleteTagType", "1"},
      {"StealthUsers", "admin"},    {"BannedGroups", "none"},
      {"BannedLanguages", "GERMAN,DUTCH,POLISH,SPANISH"},
      {"IncompleteTagPrefix", "_"}, {"IncompleteTagSuffix", "--INCOMPLETE"},
      {"WipeProtectedSubDirs", "Archive"}, {"IMDBHost", "www.imdb.com"},
      {"ScriptPath", ""},           {"EggdropPass", ""},
  };
  // text() is used for numeric settings too, so each numeric case also checks its decimal
  // rendering.
  for (const auto& c : cases) EXPECT_EQ(settings.text(c.name), c.text) << c.name;
  EXPECT_EQ(settings.number("NukeEmptyDirBytes"), 25000000);
  EXPECT_TRUE(settings.isOn("EnableSitebot"));
  EXPECT_FALSE(settings.isOn("RecheckAfterComplete"));
  for (auto kind : {SectionKind::Iso, SectionKind::Mp3, SectionKind::Rip}) {
    EXPECT_FALSE(settings.sectionListExists(kind));
    // std::as_const selects the const overload, which reads the shared empty list without creating
    // one. The non-const overload would create the list and make sectionListExists true.
    EXPECT_EQ(std::as_const(settings).sectionList(kind).count(), 0);
  }
}

TEST(ScriptSettings, StoresTextsUnchangedButTheServerFilePaths) {
  ScriptSettings settings;
  // A path with backslashes shows which settings convert slashes and which keep the text
  // unchanged.
  const std::string path = "C:\\Program Files\\RaidenFTPD\\users.usr";
  for (const char* name : {"PathINI", "PathWScript", "ScriptPath", "SiteNFO"}) {
    ASSERT_TRUE(settings.setText(name, path));
    EXPECT_EQ(settings.text(name), path) << name;
  }
  for (const char* name : {"RaidenUserFilePath", "RaidenFTPDFilePath"}) {
    ASSERT_TRUE(settings.setText(name, path));
    // Only the two server file path settings come back with forward slashes.
    EXPECT_EQ(settings.text(name), "C:/Program Files/RaidenFTPD/users.usr") << name;
  }
  ASSERT_TRUE(settings.setText("SiteName", "  My Site "));
  EXPECT_EQ(settings.text("SiteName"), "  My Site ");  // trimming is the page's
}

TEST(ScriptSettings, NumbersKeepToTheirTypesRange) {
  ScriptSettings settings;
  struct Case {
    const char* name;
    std::int64_t value;
    bool stored;
  };
  // Each pair sits on a type boundary: 255/256 and -1 for Unsigned8, 32767/32768 and -32768 for
  // Signed16, and the int32 maximum and one past it for Signed32.
  const Case cases[] = {
      {"EnableSitebot", 0, true},       {"EnableSitebot", 255, true},
      {"EnableSitebot", 256, false},    {"EnableSitebot", -1, false},
      {"RequestMax", 32767, true},      {"RequestMax", 32768, false},
      {"RequestMax", -32768, true},     {"WipeUserLevel", 7, true},  // the class checks no meaning
      {"EggdropPort", 2147483647, true}, {"EggdropPort", 2147483648LL, false},
  };
  for (const auto& c : cases) {
    // A new object per case, so a value stored by an earlier case cannot be mistaken for the
    // default.
    ScriptSettings fresh;
    const auto before = fresh.number(c.name);
    EXPECT_EQ(fresh.setNumber(c.name, c.value), c.stored) << c.name << " " << c.value;
    // A refused number must leave the previous value, not a clamped one.
    EXPECT_EQ(fresh.number(c.name), c.stored ? c.value : before) << c.name << " " << c.value;
  }
  EXPECT_TRUE(settings.setText("EggdropPort", "3333"));
  EXPECT_EQ(settings.number("EggdropPort"), 3333);
  // Each input is refused on its own path: "" and " 5" fail in from_chars at once, "12a", "5 " and
  // "0x10" leave trailing text, and "99999" parses but exceeds the Signed16 maximum.
  for (const char* bad : {"", "12a", " 5", "5 ", "0x10", "99999"}) {
    EXPECT_FALSE(settings.setText("DayLength", bad)) << bad;
    EXPECT_EQ(settings.number("DayLength"), 5) << bad;
  }
}

TEST(ScriptSettings, WrongNamesAndKindsAreProgrammingErrors) {
  ScriptSettings settings;
  // Misspelt names and calls of the wrong kind throw, while a bad value only makes a setter return
  // false.
  EXPECT_THROW(settings.text("NoSuchSetting"), std::invalid_argument);
  EXPECT_THROW(settings.setText("enablesitebot", "1"), std::invalid_argument);
  EXPECT_THROW(settings.number("SiteName"), std::invalid_argument);
  EXPECT_THROW(settings.setNumber("SiteName", 1), std::invalid_argument);
}

TEST(SectionList, KeepsOrderRefusesDuplicateKeysAndRemovesByPosition) {
  SectionList list;
  EXPECT_EQ(list.count(), 0);
  // sectionItem and sectionKey build the two forms of the same folder and section.
  EXPECT_TRUE(list.add(wizard::sectionItem("D:\\Sites\\Games", "GAMES"), wizard::sectionKey("D:\\Sites\\Games", "GAMES")));
  EXPECT_TRUE(list.add("E:\\Iso;ISO1", "E:\\Iso:ISO1"));
  EXPECT_TRUE(list.add("F:\\Apps;APPS", "F:\\Apps:APPS"));
  // Only the key decides duplicates; a different item text does not get the entry in.
  EXPECT_FALSE(list.add("other;item", "E:\\Iso:ISO1"));      // second item under a key
  EXPECT_TRUE(list.add("e:\\iso;iso1", "e:\\iso:iso1"));      // letter case counts
  ASSERT_EQ(list.count(), 4);
  EXPECT_EQ(list.item(1), "D:\\Sites\\Games;GAMES");
  EXPECT_EQ(list.key(1), "D:\\Sites\\Games:GAMES");
  EXPECT_EQ(list.item(2), "E:\\Iso;ISO1");

  // Removing position 2 moves the later entries up one place.
  list.remove(2);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(2), "F:\\Apps;APPS");
  EXPECT_EQ(list.item(3), "e:\\iso;iso1");
  // Removal frees the key, so the same key can be added again, now at the end.
  EXPECT_TRUE(list.add("E:\\Iso;ISO1", "E:\\Iso:ISO1"));  // its key is free again
  EXPECT_EQ(list.item(4), "E:\\Iso;ISO1");

  // Positions are 1-based, so both 0 and count+1 throw.
  EXPECT_THROW(list.item(0), std::out_of_range);
  EXPECT_THROW(list.item(5), std::out_of_range);
  EXPECT_THROW(list.remove(5), std::out_of_range);
  while (list.count() > 0) list.remove(1);
  EXPECT_EQ(list.count(), 0);
}

TEST(SectionList, ItemsSplitAtTheFirstTwoSemicolons) {
  struct Case {
    const char* item;
    const char* folder;
    const char* section;
  };
  // The cases cover a folder with blanks, text after a second ';', no ';' at all, and an empty
  // folder.
  const Case cases[] = {
      {"D:\\Sites\\ISO Games;ISO", "D:\\Sites\\ISO Games", "ISO"},
      {"/srv/a;B;extra", "/srv/a", "B"},
      {"/srv/a", "/srv/a", ""},
      {";S", "", "S"},
  };
  for (const auto& c : cases) {
    const auto parts = wizard::splitSectionItem(c.item);
    EXPECT_EQ(parts.folder, c.folder) << c.item;
    EXPECT_EQ(parts.section, c.section) << c.item;
  }
}

TEST(ScriptSettings, SectionListsAreTheObjectsOwnAndResetWithNewSettings) {
  std::optional<ScriptSettings> script;
  wizard::newScriptSettings(script);
  ASSERT_TRUE(script);
  auto& first = script->isoPaths();
  EXPECT_TRUE(script->sectionListExists(SectionKind::Iso));
  first.add("D:\\Iso;ISO", "D:\\Iso:ISO");
  EXPECT_EQ(script->isoPaths().count(), 1);  // the same list on every read
  // The same address on every call: isoPaths() returns the stored list, not a copy.
  EXPECT_EQ(&script->isoPaths(), &first);
  EXPECT_EQ(script->mp3Paths().count(), 0);
  EXPECT_EQ(script->ripPaths().count(), 0);
  script->setText("SiteName", "SITE");
  script->setNumber("SelectedFTPD", wizard::kRaidenFtpd);

  // The object is replaced here, so `first` no longer refers to a live list and is not used after
  // this point.
  wizard::newScriptSettings(script);  // choosing a server again
  script->setNumber("SelectedFTPD", wizard::kG6FtpServer);
  EXPECT_EQ(script->text("SiteName"), "");
  EXPECT_EQ(script->number("SelectedFTPD"), 1);
  // The replaced object starts with absent lists again; the isoPaths() call below recreates the
  // Iso list empty.
  EXPECT_FALSE(script->sectionListExists(SectionKind::Iso));
  EXPECT_EQ(script->isoPaths().count(), 0);
}

}  // namespace
