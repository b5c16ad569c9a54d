/*
 * Builds, in write order, the list of Tolmar.ini keys and values from the wizard's settings.
 * tolmarIniEntries puts fixed keys and copies of settings into one IniEntryList, section by
 * section. A static table drives the command sections: each switch key is written, but the other
 * keys only while the command is on. pathTableEntry formats one line of the PATHS table, numbered
 * across the RIP, ISO and MP3 lists.
 */
#include "wizard/tolmar_ini.h"

#include <vector>

namespace wizard {
namespace {

struct CommandKey {
  const char* key;
  const char* setting;  // nullptr: the folder form of the script folder
};

// One command section: its switch key always, the other keys only while the command is on.
struct CommandSection {
  // Section name in the file; switchKey is written from switchSetting's stored text.
  const char* section;
  const char* switchKey;
  const char* switchSetting;
  // Written in table order, each from its setting's text.
  std::vector<CommandKey> keys;
};

// Built once on first call and returned by reference; its order is the order the keys are written
// in.
const std::vector<CommandSection>& commandSections() {
  static const std::vector<CommandSection> sections = {
      {"REQUEST", "requestAllowed", "RequestEnabled",
       {{"requestMax", "RequestMax"},
        {"requestUserLevel", "RequestUserLevel"},
        {"requestMakeDir", "RequestMakeDir"},
        {"requestAnnounce", "RequestAnnounce"},
        {"requestPath", "RequestPath"}}},
      {"REQFILLED", "reqfilledAllowed", "RequestFilledEnabled", {{"reqfilledUserLevel", "RequestFilledUserLevel"}}},
      {"REQLOG", "reqlogAllowed", "RequestLogEnabled", {{"reqlogUserLevel", "RequestLogUserLevel"}}},
      {"MSG", "msgAllowed", "MessageEnabled", {{"msgUserLevel", "MessageUserLevel"}}},
      {"ALERT", "alertAllowed", "AlertEnabled", {{"alertUserLevel", "AlertUserLevel"}}},
      {"NFO", "nfoAllowed", "NFOEnabled", {{"nfoUserLevel", "NFOUserLevel"}}},
      {"LASTON", "lastonAllowed", "LastOnEnabled", {{"lastonUserLevel", "LastOnUserLevel"}}},
      {"ZIPCHK", "zipchkAllowed", "ZIPCheckEnabled", {{"zipchkUserLevel", "ZIPCheckUserLevel"}}},
      {"ZIPLIST", "ziplistAllowed", "ZIPListEnabled", {{"ziplistUserLevel", "ZIPListUserLevel"}}},
      {"SEEN", "seenAllowed", "SeenEnabled", {{"seenUserLevel", "SeenUserLevel"}}},
      {"TIME", "timeAllowed", "TimeEnabled", {{"timeUserLevel", "TimeUserLevel"}}},
      {"SEARCH", "searchAllowed", "SearchEnabled", {{"searchUserLevel", "SearchUserLevel"}}},
      {"INVITE", "inviteAllowed", "InviteEnabled",
       {{"inviteUserLevel", "InviteUserLevel"}, {"inviteAnnounce", "InviteAnnounce"}}},
      {"NUKE", "nukeAllowed", "NukeEnabled",
       {{"maxNukeFactor", "NukeMaxFactor"},
        {"emptyDirNukeBytes", "NukeEmptyDirBytes"},
        {"nukeUserLevel", "NukeUserLevel"},
        {"nukeAnnounce", "NukeAnnounce"},
        {"nukeExtendGroupList", "NukeExtendGroupList"},
        {"nukeExtendUserList", "NukeExtendUserList"}}},
      {"UNNUKE", "unnukeAllowed", "UnNukeEnabled",
       {{"unnukeUserLevel", "UnNukeUserLevel"}, {"unnukeAnnounce", "UnNukeAnnounce"}}},
      {"NUKES", "nukesAllowed", "NukesEnabled",
       {{"nukesUserLevel", "NukesUserLevel"}, {"nukesClearUserLevel", "NukesClearUserLevel"}}},
      {"UNNUKES", "unnukesAllowed", "UnNukesEnabled",
       {{"unnukesUserLevel", "UnNukesUserLevel"}, {"unnukesClearUserLevel", "UnNukesClearUserLevel"}}},
      {"WIPE", "wipeAllowed", "WipeEnabled",
       {{"wipeUserLevel", "WipeUserLevel"},
        {"wipeCRCFiles", "WipeCRCFiles"},
        {"protectedSubDirs", "WipeProtectedSubDirs"}}},
      {"WIPENUKES", "wipenukesAllowed", "WipeNukesEnabled",
       {{"wipenukesUserLevel", "WipeNukesUserLevel"}, {"wipenukesCRCFiles", "WipeNukesCRCFiles"}}},
      // Tolmar looks the IMDb host up here; it is a setting rather than a name built into the program.
      {"IMDB", "imdbAllowed", "IMDBEnabled", {{"imdbUserLevel", "IMDBUserLevel"}, {"imdbHost", "IMDBHost"}}},
      {"UNDUPE", "undupeAllowed", "UnDupeEnabled",
       {{"undupeUserLevel", "UnDupeUserLevel"},
        {"undupeExtendGroupList", "UnDupeExtendGroupList"},
        {"undupeExtendUserList", "UnDupeExtendUserList"},
        {"publicUndupeUserLevel", "UnDupePublicUserLevel"}}},
      {"DUPE", "dupeAllowed", "DupeEnabled",
       {{"dupeUserLevel", "DupeUserLevel"}, {"dupeMax", "DupeMax"}, {"dupeDefault", "DupeDefault"}}},
      {"RECHECK", "recheckAllowed", "RecheckEnabled",
       {{"recheckUserLevel", "RecheckUserLevel"},
        {"recheckAfterComplete", "RecheckAfterComplete"},
        {"BrenvikPath", nullptr}}},
  };
  return sections;
}

// The last part of a folder path ("/" or "\" separated), empty for a path ending in a separator.
std::string lastPart(std::string_view folder) {
  // Either separator counts. No separator gives the whole path, and a trailing one gives "":
  // "/srv/ftp/" yields "", so the entry's virtual name is "/".
  const auto at = folder.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? folder : folder.substr(at + 1));
}

}  // namespace

std::string pathTableEntry(std::string_view item) {
  const auto parts = splitSectionItem(item);
  // The folder keeps its stored slashes; only the virtual name is "/" plus the last part.
  // "/srv/ftp/iso;ISO;x" gives "/srv/ftp/iso|/iso|ISO|2|1|0|", with the third item part dropped.
  return parts.folder + "|/" + lastPart(parts.folder) + "|" + parts.section + "|2|1|0|";
}

IniEntries tolmarIniEntries(const ScriptSettings& settings) {
  IniEntryList entries(settings);
  // Shorthands: put writes a given value, and from copies a setting's stored text.
  auto put = [&](const char* section, std::string key, std::string value) { entries.put(section, std::move(key), std::move(value)); };
  auto from = [&](const char* section, const char* key, const char* setting) { entries.from(section, key, setting); };

  // raidenPath is the folder part of PathINI, and externalExePath is the script folder in folder
  // form.
  put("TOLMAR", "raidenPath", raidenFolder(settings.text("PathINI")));
  from("TOLMAR", "userFileName", "RaidenUserFilePath");
  put("TOLMAR", "externalExePath", folderForm(settings.text("ScriptPath")));
  from("TOLMAR", "stealthUsers", "StealthUsers");

  // One table over the three kinds, RIP first; the readers ask for "Path" and the number.
  const SectionKind order[] = {SectionKind::Rip, SectionKind::Iso, SectionKind::Mp3};
  // The total is counted first so that nbPaths is written before the entries it counts.
  int total = 0;
  for (auto kind : order) total += settings.sectionList(kind).count();
  put("PATHS", "nbPaths", std::to_string(total));
  int number = 0;
  for (auto kind : order) {
    const auto& list = settings.sectionList(kind);
    // The number runs on across the three lists and is raised before use. One RIP and two ISO
    // items give Path1 for the RIP item and Path2 and Path3 for the ISO items; each list is read
    // from item 1.
    for (int i = 1; i <= list.count(); ++i) put("PATHS", "Path" + std::to_string(++number), pathTableEntry(list.item(i)));
  }

  // With the bot off nothing of EGGDROP is written, so the values a file already holds stay.
  if (settings.isOn("EnableSitebot")) {
    from("EGGDROP", "siteName", "SiteName");
    from("EGGDROP", "eggdropHost", "EggdropHost");
    from("EGGDROP", "eggdropPort", "EggdropPort");
    from("EGGDROP", "eggdropLogin", "EggdropLogin");
    from("EGGDROP", "eggdropPasswd", "EggdropPass");
    from("EGGDROP", "inviteChannel", "AnnounceChannel");
  }

  for (const auto& command : commandSections()) {
    // The switch key is written whether the command is on or off.
    from(command.section, command.switchKey, command.switchSetting);
    if (!settings.isOn(command.switchSetting)) continue;
    for (const auto& key : command.keys) {
      // A key without a setting, here BrenvikPath, gets the script folder in folder form, e.g.
      // "/srv/site/bin" as "/srv/site/bin/".
      put(command.section, key.key, key.setting ? settings.text(key.setting) : folderForm(settings.text("ScriptPath")));
    }
  }

  from("TOLMARNEWDIR", "bannedGroups", "BannedGroups");
  from("TOLMARNEWDIR", "bannedLanguages", "BannedLanguages");
  from("TOLMARNEWDIR", "FullName", "SiteFullName");
  from("TOLMARNEWDIR", "dupecheckDir", "DupecheckDirEnabled");
  // allowSiteBot is written from the sitebot switch in every case, unlike the EGGDROP keys.
  from("TOLMARNEWDIR", "allowSiteBot", "EnableSitebot");
  // The announce file is ScriptPath with forward slashes plus "/announce.txt", e.g.
  // "/srv/site/bin/announce.txt".
  put("TOLMARNEWDIR", "announceFile", scriptFile(settings, "/announce.txt"));

  from("TOLMARTOOL", "compactDB", "CleanupCompactDB");
  from("TOLMARTOOL", "wipeOldCRCFilesAfter", "CleanupWipeOldCRCFilesAfter");
  from("TOLMARTOOL", "clearDupesAfter", "CleanupClearDupesAfter");
  return entries.take();
}

}  // namespace wizard
