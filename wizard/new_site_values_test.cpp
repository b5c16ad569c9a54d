/*
 * Tests the new-site INI values. The checks cover which keys each file's list holds, that the list
 * never overlaps a writer default, which keys stay empty in the delivered files, and that filling
 * a file on disk adds what it lacks and keeps what it holds. keyOf joins section and key with a
 * slash in lower case, so the checks ignore case as the code under test does.
 */
#include "wizard/new_site_values.h"

#include "platform/ini_store.h"
#include "platform/text_helpers.h"
#include "tests/support/temporary_folder.h"
#include "wizard/brenvik_ini.h"
#include "wizard/tolmar_ini.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

std::string keyOf(const platform::IniStore::Entry& entry) {
  return platform::lowerCase(entry.section + "/" + entry.key);
}

// Keeps only the entries with an empty value, as lower-case section/key, so they can be compared
// with an expected set.
std::set<std::string> emptyKeys(const wizard::IniEntries& entries) {
  std::set<std::string> keys;
  for (const auto& entry : entries)
    if (entry.value.empty()) keys.insert(keyOf(entry));
  return keys;
}

TEST(NewSiteValues, HoldTheKeysNoPageWritesWithTheScriptFolderInPlace) {
  std::set<std::string> brenvik, tolmar;
  // The file name is given in mixed case, which shows that newSiteEntries matches it without
  // regard to case.
  for (const auto& entry : wizard::newSiteEntries("brenvik.INI", "/srv/site")) brenvik.insert(keyOf(entry));
  for (const auto& entry : wizard::newSiteEntries("Tolmar.ini", "/srv/site")) {
    tolmar.insert(keyOf(entry));
    if (entry.key == "requestPath") {
      EXPECT_EQ(entry.value, "/srv/site/requests/");
    }
  }
  // Each of these keys must come from the Brenvik.ini sections alone and never leak into Tolmar's
  // list.
  for (const char* key : {"bpftpd/msgfooter", "nfo/allowsitecomment", "nfo/sitecomment", "nfo/nfolist", "iso/nocrc",
                          "multidir/multidir", "nfoparser/thepattern", "nfo/sitenfo"}) {
    EXPECT_EQ(brenvik.count(key), 1u) << key;
    EXPECT_EQ(tolmar.count(key), 0u) << key;  // Tolmar.ini has an [NFO] section of its own
  }
  for (const char* key : {"tolmar/debug", "eggdrop/sitename", "eggdrop/eggdrophost", "eggdrop/eggdroplogin",
                          "eggdrop/eggdroppasswd", "eggdrop/invitechannel", "request/requestpath"}) {
    EXPECT_EQ(tolmar.count(key), 1u) << key;
  }
  // A name that matches neither file gives no entries at all.
  EXPECT_TRUE(wizard::newSiteEntries("ftpsrv.ini", "/srv/site").empty());
}

// A new-site value for a key the writer fills from a default would never reach a file: the two
// sources must not overlap, or one of them is dead.
TEST(NewSiteValues, NeverStandForAKeyTheWriterFillsFromADefault) {
  wizard::ScriptSettings defaults;
  defaults.setText("ScriptPath", "/srv/site");
  const struct {
    const char* file;
    wizard::IniEntries written;
  } files[] = {{"Brenvik.ini", wizard::brenvikIniEntries(defaults)}, {"Tolmar.ini", wizard::tolmarIniEntries(defaults)}};
  for (const auto& file : files) {
    for (const auto& extra : wizard::newSiteEntries(file.file, "/srv/site")) {
      for (const auto& entry : file.written) {
        if (keyOf(entry) == keyOf(extra)) {
          // An overlap is allowed only where the writer leaves the value empty, because
          // withValuesFor fills only such gaps.
          EXPECT_EQ(entry.value, "") << file.file << " " << keyOf(extra);
        }
      }
    }
  }
}

// The delivered files hold every key with a value, but those only the administrator can give (the
// site's names and the server's files, which the wizard always writes) and the extend lists, which a
// new site leaves empty and Tolmar reads without a message.
TEST(NewSiteValues, DeliveredFilesLeaveEmptyOnlyWhatTheWizardAlwaysWrites) {
  EXPECT_EQ(emptyKeys(wizard::deliveredBrenvikIni("/srv/site")),
            (std::set<std::string>{"site/sitename", "site/fullname", "raidenftpd/raidenpath", "raidenftpd/userfile"}));
  EXPECT_EQ(emptyKeys(wizard::deliveredTolmarIni("/srv/site")),
            (std::set<std::string>{"tolmar/raidenpath", "tolmar/userfilename", "tolmarnewdir/fullname",
                                   "nuke/nukeextendgrouplist", "nuke/nukeextenduserlist", "undupe/undupeextendgrouplist",
                                   "undupe/undupeextenduserlist"}));
  // The map is keyed by key name alone, so a later entry with the same key in another section
  // would overwrite an earlier one.
  std::map<std::string, std::string> delivered;
  for (const auto& entry : wizard::deliveredBrenvikIni("/srv/site")) delivered[entry.key] = entry.value;
  // Both values show "@SCRIPT@" replaced by /srv/site, the folder passed in.
  EXPECT_EQ(delivered["tempCheck"], "/srv/site/check/");
  EXPECT_EQ(delivered["tolmarPath"], "/srv/site/");
  EXPECT_EQ(delivered["noCRC"], ".nfo,.sfv,.jpg,.m3u,.diz");
}

TEST(NewSiteValues, FillAddsWhatAFileLacksAndKeepsWhatItHolds) {
  testsite::TemporaryFolder folder("new-site");
  // noCRC holds a value and NFOList is empty: the first must survive, the second must be filled.
  folder.write("Brenvik.ini", "[ISO]\r\nnoCRC=.sfv\r\n[NFO]\r\nNFOList=\r\n");
  ASSERT_TRUE(wizard::fillNewSiteValues(folder.path("Brenvik.ini"), "/srv/site"));
  platform::IniStore ini;
  ASSERT_TRUE(ini.load(folder.path("Brenvik.ini")));
  EXPECT_EQ(ini.read("ISO", "noCRC"), ".sfv");
  EXPECT_EQ(ini.read("NFO", "NFOList"), "imdb,trash");
  // A whole section that the file lacks is added as well.
  EXPECT_EQ(ini.read("NFOPARSER", "thePattern"), "(genre|imdb|url)");

  folder.write("Tolmar.ini", "[TOLMAR]\r\ndebug=1\r\n");
  ASSERT_TRUE(wizard::fillNewSiteValues(folder.path("Tolmar.ini"), "/srv/site"));
  ASSERT_TRUE(ini.load(folder.path("Tolmar.ini")));
  EXPECT_EQ(ini.read("TOLMAR", "debug"), "1");
  EXPECT_EQ(ini.read("REQUEST", "requestPath"), "/srv/site/requests/");

  folder.write("other.ini", "");
  // A name other than the two files returns false before the file is loaded, so it stays empty.
  EXPECT_FALSE(wizard::fillNewSiteValues(folder.path("other.ini"), "/srv/site"));
  EXPECT_EQ(folder.read("other.ini"), "");
}

}  // namespace
