/*
 * Reads Tolmar.ini into a SiteConfig by walking one table of keys in order; each row names a
 * section, a key, how the text is read and which member receives it. ConfigurationReader loads the
 * file, then reads every row, reporting missing or unreadable values to an optional message sink
 * and keeping the member's default when it cannot use the text. The same table answers lookups by
 * name: levelSetting and enableSetting find a command's level key or enable switch from its word.
 * Rows are read in table order, so a row may depend on one read before it.
 */
#include "site_frame/configuration.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/ini_store.h"
#include "platform/message_sink.h"
#include "platform/text_helpers.h"

#include <cmath>
#include <cstdint>
#include <variant>

namespace tolmar {

namespace {

// Chooses how readKey treats a value and which member type the row must point at: the text kinds
// need a string member, Switch, Debug and InviteAnnounce a bool, Level and Number a 16-bit number,
// and Number32 a 32-bit one.
enum class Kind {
  Text,           // kept as read
  Path,           // a file or folder used as given, "\" read as "/"
  Folder,         // "\" read as "/", then "/" appended
  Switch,         // a number; on unless 0
  Level,          // a 16-bit whole number
  Number,         // a 16-bit whole number
  Number32,       // a 32-bit whole number
  Debug,          // on only for 1; no message
  QuietText,      // kept as read; no message when empty
  OptionalText,   // kept as read; the default stays when empty, no message
  RaidenPath,     // a folder that becomes "/" even when empty
  QuotedText,     // one enclosing double quote removed at each end, even when empty
  InviteAnnounce, // a switch read only when inviteAllowed is on
  PathTable,      // nbPaths, then Path1 .. Path<nbPaths>
};

using Member = std::variant<std::string SiteConfig::*, bool SiteConfig::*, std::int16_t SiteConfig::*,
                            std::int32_t SiteConfig::*>;

// One key of the file. `member` points at the SiteConfig field it fills, and its type must match
// the row's kind or std::get throws.
struct KeyRow {
  const char* section;
  const char* key;
  Kind kind;
  Member member;
};

// Tolmar.ini in its reading order: the messages for missing keys come out in this order.
const KeyRow kKeys[] = {
    {"TOLMAR", "raidenPath", Kind::RaidenPath, &SiteConfig::raidenPath},
    {"TOLMAR", "userFileName", Kind::Path, &SiteConfig::userFileName},
    {"TOLMAR", "externalExePath", Kind::Path, &SiteConfig::externalExePath},
    {"TOLMAR", "stealthUsers", Kind::Text, &SiteConfig::stealthUsers},
    {"TOLMAR", "debug", Kind::Debug, &SiteConfig::debug},
    {"REQUEST", "requestAllowed", Kind::Switch, &SiteConfig::requestAllowed},
    {"REQUEST", "requestMakeDir", Kind::Switch, &SiteConfig::requestMakeDir},
    {"REQUEST", "requestAnnounce", Kind::Switch, &SiteConfig::requestAnnounce},
    {"REQUEST", "requestPath", Kind::Folder, &SiteConfig::requestPath},
    {"EGGDROP", "siteName", Kind::Text, &SiteConfig::siteName},
    {"EGGDROP", "eggdropHost", Kind::Text, &SiteConfig::eggdropHost},
    {"EGGDROP", "eggdropPort", Kind::Text, &SiteConfig::eggdropPort},
    {"EGGDROP", "eggdropLogin", Kind::Text, &SiteConfig::eggdropLogin},
    {"EGGDROP", "eggdropPasswd", Kind::Text, &SiteConfig::eggdropPasswd},
    {"EGGDROP", "inviteChannel", Kind::Text, &SiteConfig::inviteChannel},
    {"REQUEST", "requestMax", Kind::Number, &SiteConfig::requestMax},
    {"REQUEST", "requestUserLevel", Kind::Level, &SiteConfig::requestUserLevel},
    {"REQFILLED", "reqfilledAllowed", Kind::Switch, &SiteConfig::reqfilledAllowed},
    {"REQFILLED", "reqfilledUserLevel", Kind::Level, &SiteConfig::reqfilledUserLevel},
    {"REQLOG", "reqlogAllowed", Kind::Switch, &SiteConfig::reqlogAllowed},
    {"REQLOG", "reqlogUserLevel", Kind::Level, &SiteConfig::reqlogUserLevel},
    {"MSG", "msgAllowed", Kind::Switch, &SiteConfig::msgAllowed},
    {"MSG", "msgUserLevel", Kind::Level, &SiteConfig::msgUserLevel},
    {"ALERT", "alertAllowed", Kind::Switch, &SiteConfig::alertAllowed},
    {"ALERT", "alertUserLevel", Kind::Level, &SiteConfig::alertUserLevel},
    {"NFO", "nfoAllowed", Kind::Switch, &SiteConfig::nfoAllowed},
    {"NFO", "nfoUserLevel", Kind::Level, &SiteConfig::nfoUserLevel},
    {"LASTON", "lastonAllowed", Kind::Switch, &SiteConfig::lastonAllowed},
    {"LASTON", "lastonUserLevel", Kind::Level, &SiteConfig::lastonUserLevel},
    {"ZIPCHK", "zipchkAllowed", Kind::Switch, &SiteConfig::zipchkAllowed},
    {"ZIPCHK", "zipchkUserLevel", Kind::Level, &SiteConfig::zipchkUserLevel},
    {"ZIPLIST", "ziplistAllowed", Kind::Switch, &SiteConfig::ziplistAllowed},
    {"ZIPLIST", "ziplistUserLevel", Kind::Level, &SiteConfig::ziplistUserLevel},
    {"SEEN", "seenAllowed", Kind::Switch, &SiteConfig::seenAllowed},
    {"SEEN", "seenUserLevel", Kind::Level, &SiteConfig::seenUserLevel},
    {"TIME", "timeAllowed", Kind::Switch, &SiteConfig::timeAllowed},
    {"TIME", "timeUserLevel", Kind::Level, &SiteConfig::timeUserLevel},
    {"SEARCH", "searchAllowed", Kind::Switch, &SiteConfig::searchAllowed},
    {"SEARCH", "searchUserLevel", Kind::Level, &SiteConfig::searchUserLevel},
    {"INVITE", "inviteAllowed", Kind::Switch, &SiteConfig::inviteAllowed},
    {"INVITE", "inviteAnnounce", Kind::InviteAnnounce, &SiteConfig::inviteAnnounce},
    {"INVITE", "inviteUserLevel", Kind::Level, &SiteConfig::inviteUserLevel},
    {"NUKE", "nukeAllowed", Kind::Switch, &SiteConfig::nukeAllowed},
    {"NUKE", "nukeUserLevel", Kind::Level, &SiteConfig::nukeUserLevel},
    {"NUKE", "maxNukeFactor", Kind::Number, &SiteConfig::maxNukeFactor},
    {"NUKE", "emptyDirNukeBytes", Kind::Number32, &SiteConfig::emptyDirNukeBytes},
    {"NUKE", "nukeAnnounce", Kind::Switch, &SiteConfig::nukeAnnounce},
    {"NUKE", "nukeExtendGroupList", Kind::QuietText, &SiteConfig::nukeExtendGroupList},
    {"NUKE", "nukeExtendUserList", Kind::QuietText, &SiteConfig::nukeExtendUserList},
    {"UNNUKE", "unnukeAllowed", Kind::Switch, &SiteConfig::unnukeAllowed},
    {"UNNUKE", "unnukeUserLevel", Kind::Level, &SiteConfig::unnukeUserLevel},
    {"UNNUKE", "unnukeAnnounce", Kind::Switch, &SiteConfig::unnukeAnnounce},
    {"NUKES", "nukesAllowed", Kind::Switch, &SiteConfig::nukesAllowed},
    {"NUKES", "nukesUserLevel", Kind::Level, &SiteConfig::nukesUserLevel},
    {"NUKES", "nukesClearUserLevel", Kind::Level, &SiteConfig::nukesClearUserLevel},
    {"UNNUKES", "unnukesAllowed", Kind::Switch, &SiteConfig::unnukesAllowed},
    {"UNNUKES", "unnukesUserLevel", Kind::Level, &SiteConfig::unnukesUserLevel},
    {"UNNUKES", "unnukesClearUserLevel", Kind::Level, &SiteConfig::unnukesClearUserLevel},
    {"WIPENUKES", "wipenukesAllowed", Kind::Switch, &SiteConfig::wipenukesAllowed},
    {"WIPENUKES", "wipenukesUserLevel", Kind::Level, &SiteConfig::wipenukesUserLevel},
    {"WIPENUKES", "wipenukesCRCFiles", Kind::Switch, &SiteConfig::wipenukesCRCFiles},
    {"WIPE", "wipeAllowed", Kind::Switch, &SiteConfig::wipeAllowed},
    {"WIPE", "wipeUserLevel", Kind::Level, &SiteConfig::wipeUserLevel},
    {"WIPE", "wipeCRCFiles", Kind::Switch, &SiteConfig::wipeCRCFiles},
    {"WIPE", "protectedSubDirs", Kind::Text, &SiteConfig::protectedSubDirs},
    {"PATHS", "nbPaths", Kind::PathTable, &SiteConfig::nbPaths},
    {"IMDB", "imdbAllowed", Kind::Switch, &SiteConfig::imdbAllowed},
    {"IMDB", "imdbUserLevel", Kind::Level, &SiteConfig::imdbUserLevel},
    {"IMDB", "imdbHost", Kind::OptionalText, &SiteConfig::imdbHost},
    {"UNDUPE", "undupeAllowed", Kind::Switch, &SiteConfig::undupeAllowed},
    {"UNDUPE", "undupeUserLevel", Kind::Level, &SiteConfig::undupeUserLevel},
    {"UNDUPE", "undupeExtendGroupList", Kind::QuietText, &SiteConfig::undupeExtendGroupList},
    {"UNDUPE", "undupeExtendUserList", Kind::QuietText, &SiteConfig::undupeExtendUserList},
    {"UNDUPE", "publicUndupeUserLevel", Kind::Text, &SiteConfig::publicUndupeUserLevel},
    {"DUPE", "dupeAllowed", Kind::Switch, &SiteConfig::dupeAllowed},
    {"DUPE", "dupeUserLevel", Kind::Level, &SiteConfig::dupeUserLevel},
    {"DUPE", "dupeMax", Kind::Number, &SiteConfig::dupeMax},
    {"DUPE", "dupeDefault", Kind::Number, &SiteConfig::dupeDefault},
    {"RECHECK", "recheckAllowed", Kind::Switch, &SiteConfig::recheckAllowed},
    {"RECHECK", "recheckUserLevel", Kind::Level, &SiteConfig::recheckUserLevel},
    {"RECHECK", "recheckAfterComplete", Kind::Switch, &SiteConfig::recheckAfterComplete},
    {"RECHECK", "BrenvikPath", Kind::Path, &SiteConfig::BrenvikPath},
    {"TOLMARNEWDIR", "allowSiteBot", Kind::Switch, &SiteConfig::allowSiteBot},
    {"TOLMARNEWDIR", "FullName", Kind::QuotedText, &SiteConfig::FullName},
    {"TOLMARNEWDIR", "announceFile", Kind::Path, &SiteConfig::announceFile},
};

// Holds the loaded ini text and the config it fills. It writes through a reference, so it must not
// outlive that config.
class ConfigurationReader {
 public:
  ConfigurationReader(SiteConfig& config, platform::MessageSink* messages) : config_(config), messages_(messages) {}

  // Returns false when the file could not be loaded. It must come before readAll, which reads from
  // what was loaded.
  bool load(const std::string& path) { return ini_.load(path); }

  // Table order matters: inviteAnnounce is read after inviteAllowed, and missing-key messages come
  // out in this order.
  void readAll() {
    for (const KeyRow& row : kKeys) readKey(row);
  }

 private:
  // Without a sink the messages are dropped and reading goes on the same.
  void message(const std::string& text) {
    if (messages_) messages_->show(text);
  }
  void missing(const std::string& key) { message("the parameter " + key + " is missing in config file"); }
  void misconfigured(const std::string& key) { message("the parameter " + key + " is misconfigured"); }

  // A whole number within [lowest, highest], halves to the even neighbour; nothing (after the
  // misconfigured message) for a text that is no number or lies outside the range.
  std::optional<long long> wholeNumber(const std::string& key, const std::string& text, long long lowest, long long highest) {
    // The value is rounded before the range test. "32767.4" gives 32767, but "32767.5" rounds to
    // 32768 and is refused for a 16-bit key; "2.5" gives 2 and "3.5" gives 4.
    auto number = platform::format::parseNumber(text);
    long double rounded = number ? std::nearbyintl(*number) : 0;  // the default rounding sends halves to even
    if (!number || rounded < lowest || rounded > highest) {
      misconfigured(key);
      return std::nullopt;
    }
    return static_cast<long long>(rounded);
  }

  template <typename T>
  T& field(const KeyRow& row) {
    // Applies the row's member pointer to this reader's config.
    return config_.*std::get<T SiteConfig::*>(row.member);
  }

  // Three passes over the value. Kinds with their own rules end in the first switch without a
  // missing message; the rest report an empty value as missing. RaidenPath and QuotedText are then
  // set even when empty, and every other kind keeps its default on an empty value and otherwise
  // parses into its member.
  void readKey(const KeyRow& row) {
    std::string value = ini_.read(row.section, row.key, "");
    switch (row.kind) {
      case Kind::Debug: {
        auto number = platform::format::parseNumber(value);
        // Overwritten even when empty or unreadable: only a value equal to 1 turns debug on, and
        // "2" or a blank turns it off.
        field<bool>(row) = number && *number == 1;
        return;
      }
      case Kind::QuietText:
        // An empty value clears the default, without a message.
        field<std::string>(row) = value;
        return;
      case Kind::OptionalText:
        if (!value.empty()) field<std::string>(row) = value;
        return;
      case Kind::InviteAnnounce:
        // With invites off the key is not read at all: there is no missing or misconfigured
        // message, and the default stays.
        if (!config_.inviteAllowed) return;
        break;
      case Kind::PathTable:
        readPathTable(row, value);
        return;
      default:
        break;
    }
    if (value.empty()) missing(row.key);
    switch (row.kind) {
      case Kind::RaidenPath: {
        std::string folder = platform::toForwardSlashes(value);
        // "C:\raiden" becomes "C:/raiden/", and an empty value becomes "/".
        field<std::string>(row) = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
        return;
      }
      case Kind::QuotedText: {
        // Strips at most one quote at each end: "\"Site Name\"" gives Site Name, and a lone quote
        // gives an empty text.
        if (!value.empty() && value.front() == '"') value.erase(0, 1);
        if (!value.empty() && value.back() == '"') value.pop_back();
        field<std::string>(row) = value;
        return;
      }
      default:
        break;
    }
    // From here on, an empty value, already reported as missing, leaves the default.
    if (value.empty()) return;
    switch (row.kind) {
      case Kind::Text:
        field<std::string>(row) = value;
        break;
      case Kind::Path:
        field<std::string>(row) = platform::toForwardSlashes(value);
        break;
      case Kind::Folder:
        field<std::string>(row) = platform::withTrailingSlash(platform::toForwardSlashes(value));
        break;
      case Kind::Switch:
      case Kind::InviteAnnounce:
        if (auto number = platform::format::parseNumber(value)) {
          // Any number but 0 turns the switch on. A text that is no number reports misconfigured
          // and keeps the default.
          field<bool>(row) = *number != 0;
        } else {
          misconfigured(row.key);
        }
        break;
      case Kind::Level:
      case Kind::Number:
        // The range test in wholeNumber makes the narrowing cast exact.
        if (auto number = wholeNumber(row.key, value, INT16_MIN, INT16_MAX)) field<std::int16_t>(row) = static_cast<std::int16_t>(*number);
        break;
      case Kind::Number32:
        if (auto number = wholeNumber(row.key, value, INT32_MIN, INT32_MAX)) field<std::int32_t>(row) = static_cast<std::int32_t>(*number);
        break;
      default:
        break;
    }
  }

  // nbPaths sizes the table, then Path1 to Path<nbPaths> fill it one by one.
  void readPathTable(const KeyRow& row, const std::string& value) {
    if (value.empty()) {
      // A missing or refused count leaves nbPaths at its default.
      missing(row.key);
    } else if (auto number = wholeNumber(row.key, value, INT16_MIN, INT16_MAX)) {
      config_.nbPaths = static_cast<std::int16_t>(*number);
    }
    // The table is reset to default entries first, so an entry that is missing or refused stays
    // default. A negative count gives an empty table, and the loop below does not run.
    config_.pathEntries.assign(static_cast<std::size_t>(std::max<int>(config_.nbPaths, 0)), PathEntry{});
    for (int n = 1; n <= config_.nbPaths; ++n) {
      std::string key = "Path" + std::to_string(n);
      std::string entry = ini_.read(row.section, key, "");
      if (entry.empty()) {
        missing(key);
        continue;
      }
      std::vector<std::string> fields = platform::splitText(entry, "|");
      std::optional<long long> level;
      // Fewer than four fields gives one misconfigured message. With four or more, a level that is
      // no 16-bit whole number gives wholeNumber's message instead. Either way the entry is
      // skipped.
      if (fields.size() >= 4) level = wholeNumber(key, fields[3], INT16_MIN, INT16_MAX);
      if (fields.size() < 4) misconfigured(key);
      if (!level) continue;
      // Fields 4 and later belong to the event hooks.
      config_.pathEntries[static_cast<std::size_t>(n - 1)] = PathEntry{
          platform::withTrailingSlash(platform::toForwardSlashes(fields[0])), fields[1], fields[2],
          static_cast<std::int16_t>(*level)};
    }
  }

  SiteConfig& config_;
  platform::MessageSink* messages_;
  platform::IniStore ini_;
};

// The search ignores case, so "ZIPCHKUSERLEVEL" finds zipchkUserLevel; the first matching row
// wins.
const KeyRow* findKey(const std::string& key) {
  for (const KeyRow& row : kKeys) {
    if (platform::equalsNoCase(row.key, key)) return &row;
  }
  return nullptr;
}

}  // namespace

// A config comes back on both paths. When the file does not load, it holds the defaults, and only
// the one missing-file message is shown, with no missing-key messages.
SiteConfig loadSiteConfiguration(const std::string& path, platform::MessageSink* messages) {
  SiteConfig config;
  ConfigurationReader reader(config, messages);
  if (!reader.load(path)) {  // a missing file, or no regular file, does not load
    if (messages) messages->show("Configuration file Tolmar.ini is missing");
    return config;
  }
  reader.readAll();
  return config;
}

// The word names the command: "zipchk" looks up zipchkUserLevel, and "nukesClear" reaches
// nukesClearUserLevel. Nothing comes back when no row has that key or the row is not a Level.
std::optional<std::int16_t> levelSetting(const SiteConfig& config, std::string_view word) {
  const KeyRow* row = findKey(std::string(word) + "UserLevel");
  if (!row || row->kind != Kind::Level) return std::nullopt;
  return config.*std::get<std::int16_t SiteConfig::*>(row->member);
}

// "zipchk" gives zipchkAllowed. Only Switch rows answer, so a key that is read another way gives
// nothing.
std::optional<bool> enableSetting(const SiteConfig& config, std::string_view word) {
  const KeyRow* row = findKey(std::string(word) + "Allowed");
  if (!row || row->kind != Kind::Switch) return std::nullopt;
  return config.*std::get<bool SiteConfig::*>(row->member);
}

}  // namespace tolmar
