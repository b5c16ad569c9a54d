#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MessageSink;
}

namespace tolmar {

// One section of the site as [PATHS] lists it ("Path<n>=folder|virtual folder|name|search level|...").
// An entry whose key is missing or misconfigured stays with empty texts and level 0.
struct PathEntry {
  std::string sectionFolder;  // ends in "/"; "\" read as "/"
  std::string virtualFolder;
  std::string sectionName;
  std::int16_t searchLevel = 0;
};

// Every Tolmar.ini key, named like the key. Before reading (and when the file is missing) texts are
// empty, numbers 0 and switches off. Levels: 0 root, 1 super, 2 normal, 3 guest; a command admits
// callers whose level is at most its level key.
struct SiteConfig {
  // [TOLMAR]
  std::string raidenPath;  // ends in "/" once read ("/" when the key is empty); "\" read as "/"
  std::string userFileName, externalExePath, stealthUsers;
  bool debug = false;  // on only for the value 1
  // [REQUEST]
  bool requestAllowed = false, requestMakeDir = false, requestAnnounce = false;
  std::string requestPath;  // folder, ends in "/"
  // [EGGDROP]
  std::string siteName, eggdropHost, eggdropPort, eggdropLogin, eggdropPasswd, inviteChannel;
  // [REQUEST] again
  std::int16_t requestMax = 0, requestUserLevel = 0;
  // The standard pairs of the command sections.
  bool reqfilledAllowed = false;
  std::int16_t reqfilledUserLevel = 0;
  bool reqlogAllowed = false;
  std::int16_t reqlogUserLevel = 0;
  bool msgAllowed = false;
  std::int16_t msgUserLevel = 0;
  bool alertAllowed = false;
  std::int16_t alertUserLevel = 0;
  bool nfoAllowed = false;
  std::int16_t nfoUserLevel = 0;
  bool lastonAllowed = false;
  std::int16_t lastonUserLevel = 0;
  bool zipchkAllowed = false;
  std::int16_t zipchkUserLevel = 0;
  bool ziplistAllowed = false;
  std::int16_t ziplistUserLevel = 0;
  bool seenAllowed = false;
  std::int16_t seenUserLevel = 0;
  bool timeAllowed = false;
  std::int16_t timeUserLevel = 0;
  bool searchAllowed = false;
  std::int16_t searchUserLevel = 0;
  // [INVITE]
  bool inviteAllowed = false, inviteAnnounce = false;  // inviteAnnounce is read only when inviteAllowed
  std::int16_t inviteUserLevel = 0;
  // [NUKE]
  bool nukeAllowed = false;
  std::int16_t nukeUserLevel = 0, maxNukeFactor = 0;
  std::int32_t emptyDirNukeBytes = 0;
  bool nukeAnnounce = false;
  std::string nukeExtendGroupList, nukeExtendUserList;  // names joined by ","
  // [UNNUKE]
  bool unnukeAllowed = false;
  std::int16_t unnukeUserLevel = 0;
  bool unnukeAnnounce = false;
  // [NUKES], [UNNUKES]
  bool nukesAllowed = false;
  std::int16_t nukesUserLevel = 0, nukesClearUserLevel = 0;
  bool unnukesAllowed = false;
  std::int16_t unnukesUserLevel = 0, unnukesClearUserLevel = 0;
  // [WIPENUKES], [WIPE]
  bool wipenukesAllowed = false;
  std::int16_t wipenukesUserLevel = 0;
  bool wipenukesCRCFiles = false;
  bool wipeAllowed = false;
  std::int16_t wipeUserLevel = 0;
  bool wipeCRCFiles = false;
  std::string protectedSubDirs;  // folder names joined by ","
  // [PATHS]
  std::int16_t nbPaths = 0;
  std::vector<PathEntry> pathEntries;  // nbPaths entries, Path1 first
  // [IMDB]
  bool imdbAllowed = false;
  std::int16_t imdbUserLevel = 0;
  std::string imdbHost = "www.imdb.com";  // the IMDb server; read without a message, default kept when absent
  // [UNDUPE]
  bool undupeAllowed = false;
  std::int16_t undupeUserLevel = 0;
  std::string undupeExtendGroupList, undupeExtendUserList;
  std::string publicUndupeUserLevel;  // a level kept as text
  // [DUPE]
  bool dupeAllowed = false;
  std::int16_t dupeUserLevel = 0, dupeMax = 0, dupeDefault = 0;
  // [RECHECK]
  bool recheckAllowed = false;
  std::int16_t recheckUserLevel = 0;
  bool recheckAfterComplete = false;
  std::string BrenvikPath;  // used as given: ends in "/" in a working file
  // [TOLMARNEWDIR]
  bool allowSiteBot = false;
  std::string FullName;  // one enclosing double quote at each end removed
  std::string announceFile;
};

// The file name, beside the program.
inline constexpr const char* kConfigurationFileName = "Tolmar.ini";

// Reads Tolmar.ini at `path` key by key in the file's reading order, showing "the parameter <key> is
// missing in config file" for each empty key and "the parameter <key> is misconfigured" for a value of
// the wrong kind and for a [PATHS] entry with fewer than four fields; such a setting stays empty, 0 or
// off and reading goes on. A missing file gives "Configuration file Tolmar.ini is missing" and the
// empty configuration (raidenPath empty too). Paths in values are read with "\" as "/".
SiteConfig loadSiteConfiguration(const std::string& path, platform::MessageSink* messages);

// The level key "<word>UserLevel" and the enable key "<word>Allowed" of a command word in any case
// (nothing for a word without that key), read from the same key table the reader uses.
std::optional<std::int16_t> levelSetting(const SiteConfig& config, std::string_view word);
std::optional<bool> enableSetting(const SiteConfig& config, std::string_view word);

}  // namespace tolmar
