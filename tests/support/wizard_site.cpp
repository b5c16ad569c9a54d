/*
 * Helpers for the wizard tests: a ScriptSettings filled in as an administrator would fill it, the
 * text of a golden file, and the text an IniStore writes for given entries into a fresh file.
 */
#include "tests/support/wizard_site.h"

#include "platform/ini_store.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <stdexcept>

namespace testsite {

// Paths are joined with "/", so `root` must not end in one. Any text the model rejects throws,
// naming the key.
wizard::ScriptSettings filledSettings(const std::string& root, const FilledNames& names) {
  wizard::ScriptSettings settings;
  const std::pair<const char*, std::string> texts[] = {
      {"ScriptPath", root + "/bin"},
      {"PathINI", root + "/raiden/RaidenFTPD.ini"},
      {"RaidenFTPDFilePath", root + "/raiden/Site.ftpd"},
      {"RaidenUserFilePath", root + "/raiden/" + names.userFile},
      {"SiteName", "SITE"},
      {"SiteFullName", "TheSite"},
      {"SiteNFO", "site.nfo"},
      {"EggdropHost", "127.0.0.1"},
      {"EggdropPort", "3333"},
      {"EggdropLogin", "sitebot"},
      {"EggdropPass", "s3cret pass"},
      {"AnnounceChannel", "site,site-staff"},
      {"AnnounceHalfway", "0"},
      {"RequestEnabled", "0"},
      {"NukeEnabled", "0"},
      {"RecheckAfterComplete", "1"},
      {"IncompleteTagType", "0"},
      {"DayLength", "4"},
      {"StealthUsers", "admin,root"},
      {"WipeProtectedSubDirs", "Archive,Keep"},
      {"UnDupeExtendUserList", "alice,bob"},
  };
  for (const auto& [name, value] : texts) {
    if (!settings.setText(name, value)) throw std::runtime_error(std::string("cannot set ") + name);
  }
  // The wizard's own helpers make the list item and its key from the folder and section.
  auto add = [&](wizard::SectionList& list, const std::string& folder, const std::string& section) {
    list.add(wizard::sectionItem(folder, section), wizard::sectionKey(folder, section));
  };
  add(settings.ripPaths(), root + "/ftp/apps", names.rip);
  add(settings.isoPaths(), root + "/ftp/iso", names.iso);
  // A second section goes into the same ISO list, so that list holds two entries.
  add(settings.isoPaths(), root + "/ftp/games", names.games);
  add(settings.mp3Paths(), root + "/ftp/mp3", names.mp3);
  return settings;
}

std::string wizardGolden(const std::string& name) { return sourceFile("wizard/testdata/" + name); }

std::string newIniText(const wizard::IniEntries& entries) {
  // A fresh temporary folder means the text read back holds only these entries, with nothing kept
  // from an earlier file.
  TemporaryFolder folder("ini");
  platform::IniStore store;
  store.load(folder.path("new.ini"));
  if (!store.write(entries)) throw std::runtime_error("cannot write an INI file");
  return folder.read("new.ini");
}

}  // namespace testsite
