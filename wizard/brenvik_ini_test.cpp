/*
 * Tests the Brenvik.ini entries three ways: whole-text comparison against golden files, lookups of
 * single keys, and a write on top of an existing file. The last test writes a filled site's
 * entries through IniStore, then writes a G6 setup with the sitebot off over them, and reads back
 * to show that keys held back by a switch keep their earlier values while the written ones change.
 */
#include "wizard/brenvik_ini.h"

#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/wizard_site.h"

#include <gtest/gtest.h>

namespace {

using wizard::ScriptSettings;

TEST(BrenvikIni, GoldenFiles) {
  ScriptSettings defaults;
  defaults.setText("ScriptPath", "/srv/site/bin");
  // The defaults case sets only ScriptPath, which every path-valued key needs.
  EXPECT_EQ(testsite::newIniText(wizard::brenvikIniEntries(defaults)), testsite::wizardGolden("Brenvik.defaults.ini"));
  EXPECT_EQ(testsite::newIniText(wizard::brenvikIniEntries(testsite::filledSettings("/srv/site"))),
            testsite::wizardGolden("Brenvik.site.ini"));
}

TEST(BrenvikIni, SectionEntriesAndListFiles) {
  EXPECT_EQ(wizard::sectionTableEntry("E:\\Rips;RIP"), "E:/Rips/|RIP|0");
  EXPECT_EQ(wizard::sectionTableEntry("/srv/ftp/mp3;MP3;more"), "/srv/ftp/mp3/|MP3|0");

  ScriptSettings settings;
  settings.setText("ScriptPath", "C:\\Site");
  settings.ripPaths().add("E:\\Rips;RIP", "E:\\Rips:RIP");
  const auto entries = wizard::brenvikIniEntries(settings);
  // Returns the first entry with that key. The "(not written)" marker tells a missing key apart
  // from one written empty.
  auto value = [&](const std::string& key) {
    for (const auto& entry : entries)
      if (entry.key == key) return entry.value;
    return std::string("(not written)");
  };
  EXPECT_EQ(value("ripPath1"), "E:/Rips/|RIP|0");
  EXPECT_EQ(value("RipList1"), "C:/Site/dupelist/RIP.txt");
  // With no ISO sections the count is still written, as 0, but no numbered entry is.
  EXPECT_EQ(value("nbisoPath"), "0");
  EXPECT_EQ(value("isoPath1"), "(not written)");
}

// G6 and the switches that hold keys back: what is not written keeps the file's value.
TEST(BrenvikIni, G6AndTheSwitchesLeaveTheirKeysAlone) {
  testsite::TemporarySite site;
  platform::IniStore store;
  store.load(site.path("Brenvik.ini"));
  // The first write fills the file with every key of a full site, so any key the G6 write holds
  // back shows up as the earlier value.
  ASSERT_TRUE(store.write(wizard::brenvikIniEntries(testsite::filledSettings("/srv/site"))));

  ScriptSettings g6;
  g6.setText("ScriptPath", "/srv/other");
  g6.setNumber("SelectedFTPD", wizard::kG6FtpServer);
  g6.setNumber("EnableSitebot", 0);
  ASSERT_TRUE(store.write(wizard::brenvikIniEntries(g6)));

  platform::IniStore read;
  read.load(site.path("Brenvik.ini"));
  EXPECT_EQ(read.read("RAIDENFTPD", "raidenFTPd"), "0");
  EXPECT_EQ(read.read("RAIDENFTPD", "tolmarPath"), "/srv/site/bin/");  // not written for G6
  EXPECT_EQ(read.read("NFO", "AllowSiteNFO"), "0");
  EXPECT_EQ(read.read("NFO", "SiteNFO"), "site.nfo");
  EXPECT_EQ(read.read("SITEBOT", "allowSiteBot"), "0");
  EXPECT_EQ(read.read("SITEBOT", "announceFile"), "/srv/site/bin/announce.txt");
  EXPECT_EQ(read.read("SITEBOT", "announceHalfway"), "0");
  EXPECT_EQ(read.read("ISO", "nbisoPath"), "0");
  // The count fell to 0, yet the second numbered entry from the first write survives.
  EXPECT_EQ(read.read("ISO", "isoPath2"), "/srv/site/ftp/games/|GAMES|0");  // left, beyond the count
  // The entry is written as "daylength" and read back as "Daylength", so the store matches keys
  // regardless of letter case.
  EXPECT_EQ(read.read("NEWDAY", "Daylength"), "5");                        // one key, any letter case

  ScriptSettings halfwayOff = testsite::filledSettings("/srv/site");
  bool limitWritten = false;
  // The filled settings are used as they are; the test expects no halfwayLimit entry among them.
  for (const auto& entry : wizard::brenvikIniEntries(halfwayOff)) limitWritten |= entry.key == "halfwayLimit";
  EXPECT_FALSE(limitWritten);
}

}  // namespace
