/*
 * Builds, from the wizard's ScriptSettings, the ordered key/value entries for Brenvik.ini. `put`
 * sets a computed value and `from` copies a named setting through IniEntryList, and the order of
 * the calls is the order written. Branches hold keys back: the RaidenFTPD paths, SiteNFO, the
 * sitebot extras and halfwayLimit appear only when their switch is on, so a key left out keeps
 * whatever the existing file held. Each section kind writes a count, its switches, then numbered
 * entry and list-file pairs.
 */
#include "wizard/brenvik_ini.h"

namespace wizard {

std::string sectionTableEntry(std::string_view item) {
  const auto parts = splitSectionItem(item);
  // Any field after the section name is dropped; "/srv/ftp/mp3;MP3;more" gives
  // "/srv/ftp/mp3/|MP3|0".
  return folderForm(parts.folder) + "|" + parts.section + "|0";
}

IniEntries brenvikIniEntries(const ScriptSettings& settings) {
  IniEntryList entries(settings);
  auto put = [&](const char* section, std::string key, std::string value) { entries.put(section, std::move(key), std::move(value)); };
  auto from = [&](const char* section, const char* key, const char* setting) { entries.from(section, key, setting); };
  // Any other server number, such as G6, gets raidenFTPd=0 and none of the RaidenFTPD path keys.
  const bool raiden = settings.number("SelectedFTPD") == kRaidenFtpd;

  from("SITE", "SiteName", "SiteName");
  from("SITE", "FullName", "SiteFullName");

  put("RAIDENFTPD", "raidenFTPd", raiden ? "1" : "0");
  if (raiden) {
    put("RAIDENFTPD", "raidenPath", raidenFolder(settings.text("PathINI")));
    from("RAIDENFTPD", "userFile", "RaidenUserFilePath");
    put("RAIDENFTPD", "tolmarPath", folderForm(settings.text("ScriptPath")));
  }

  put("SCRIPT", "scriptPath", folderForm(settings.text("ScriptPath")));
  // A folder with a trailing slash, beneath the script path.
  put("SCRIPT", "tempCheck", scriptFile(settings, "/check/"));
  from("SCRIPT", "deleteBadFiles", "DeleteBadFilesEnabled");
  from("SCRIPT", "incompleteTagPrefix", "IncompleteTagPrefix");
  from("SCRIPT", "incompleteTagSufix", "IncompleteTagSuffix");
  from("SCRIPT", "incompleteTagAsFolder", "IncompleteTagType");

  from("NEWDAY", "DaylyRiPStructure", "DailyRIPEnabled");
  from("NEWDAY", "DaylyMP3Structure", "DailyMP3Enabled");
  from("NEWDAY", "daylength", "DayLength");  // spelled as Brenvik asks for it

  const std::string siteNfo = settings.text("SiteNFO");
  // No separate switch exists here: the flag follows whether a SiteNFO name was entered, and an
  // empty name writes no SiteNFO key.
  put("NFO", "AllowSiteNFO", siteNfo.empty() ? "0" : "1");
  if (!siteNfo.empty()) put("NFO", "SiteNFO", siteNfo);
  from("NFO", "AllowTrashNFO", "TrashNFOsEnabled");

  // Each kind: its count and switches, then entry and list file of every section in pairs.
  struct Kind {
    SectionKind kind;
    const char* section;
    const char* countKey;
    std::vector<std::pair<const char*, const char*>> keys;  // key, setting
    const char* entryKey;
    const char* listKey;
  };
  // Table order is write order, RIP then ISO then MP3. Only MP3 carries a third switch,
  // allowAutoM3u.
  const Kind kinds[] = {
      {SectionKind::Rip, "RIP", "nbripPath", {{"listNewRip", "ListNewRIPs"}, {"AllowRipList", "DupelistRIPEnabled"}}, "ripPath",
       "RipList"},
      {SectionKind::Iso, "ISO", "nbisoPath", {{"listNewiSO", "ListNewISOs"}, {"AllowiSOList", "DupelistISOEnabled"}}, "isoPath",
       "iSOList"},
      {SectionKind::Mp3, "MP3", "nbmp3Path",
       {{"listNewMP3", "ListNewMP3s"}, {"AllowMP3List", "DupelistMP3Enabled"}, {"allowAutoM3u", "AutoM3UEnabled"}}, "mp3Path",
       "MP3List"},
  };
  for (const auto& kind : kinds) {
    const auto& list = settings.sectionList(kind.kind);
    // The count is written even when it is 0, so no ISO sections gives nbisoPath=0 and no isoPath
    // keys. Numbered keys from an earlier, longer list stay in the file beyond the count.
    put(kind.section, kind.countKey, std::to_string(list.count()));
    for (const auto& [key, setting] : kind.keys) from(kind.section, key, setting);
    // Numbers start at 1 and go up to the count. For example, one RIP item "E:\Rips;RIP" with
    // ScriptPath "C:\Site" gives ripPath1 "E:/Rips/|RIP|0" and RipList1
    // "C:/Site/dupelist/RIP.txt".
    for (int i = 1; i <= list.count(); ++i) {
      const auto number = std::to_string(i);
      put(kind.section, kind.entryKey + number, sectionTableEntry(list.item(i)));
      put(kind.section, kind.listKey + number,
          scriptFile(settings, "/dupelist/" + splitSectionItem(list.item(i)).section + ".txt"));
    }
  }

  from("RACEMESSAGE", "allowExtractNFOInfo", "RaceExtractNFOEnabled");
  from("RACEMESSAGE", "AllowMissingFilesInMsg", "RaceMissingFilesEnabled");
  from("DB", "logToDB", "LogtoDBEnabled");

  from("SITEBOT", "allowSiteBot", "EnableSitebot");
  // With the sitebot off only allowSiteBot is written, and the file keeps its announce values.
  if (settings.isOn("EnableSitebot")) {
    put("SITEBOT", "announceFile", scriptFile(settings, "/announce.txt"));
    from("SITEBOT", "announceHalfway", "AnnounceHalfway");
    // The limit is written only when both the sitebot and halfway announcing are on.
    if (settings.isOn("AnnounceHalfway")) from("SITEBOT", "halfwayLimit", "AnnounceHalfwayLimit");
    from("SITEBOT", "announceNewRacer", "AnnounceNewRacer");
    from("SITEBOT", "announceFullRace", "AnnounceFullRace");
  }
  return entries.take();
}

}  // namespace wizard
