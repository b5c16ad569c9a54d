/*
 * Defines the settings table, lookups by name, the numeric ranges, the section list container and
 * the settings object that holds one value per table row. ScriptSettings keeps two parallel
 * vectors indexed by table position: texts_ for Text rows and numbers_ for numeric rows. A name
 * becomes that position through findSetting and pointer subtraction, so the table's order is also
 * the storage layout. Writes go through setText, which parses decimal text for numeric rows and
 * hands it to setNumber for the range check, so a refused value leaves the old one in place. The
 * three section lists are created on first non-const access and disappear only when
 * newScriptSettings replaces the whole object.
 */
#include "wizard/settings_model.h"

#include "platform/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace wizard {
namespace {

// Every setting with its factory default, in the order the pages and the writer list them. A
// setting that no page changes reaches the configuration files with this default.
constexpr SettingDefinition kSettings[] = {
    {"SelectedFTPD", SettingType::Signed16, "0", "FTPDType"},
    {"ScriptPath", SettingType::Text, "", "Path"},
    {"PathINI", SettingType::Text, "", "Path"},
    {"PathWScript", SettingType::Text, "", "Path"},
    {"RaidenFTPDFilePath", SettingType::Text, "", "Path"},
    {"RaidenUserFilePath", SettingType::Text, "", "Path"},
    {"SiteName", SettingType::Text, "", "Name"},
    {"SiteFullName", SettingType::Text, "", "Name"},
    {"SiteNFO", SettingType::Text, "", "FileName"},
    {"EnableSitebot", SettingType::Unsigned8, "1", "Status"},
    {"EggdropHost", SettingType::Text, "", "Host"},
    {"EggdropPort", SettingType::Signed32, "0", "Port"},
    {"EggdropLogin", SettingType::Text, "", "Login"},
    {"EggdropPass", SettingType::Text, "", "Pass"},
    {"AnnounceChannel", SettingType::Text, "", "Channel"},
    {"AnnounceHalfway", SettingType::Unsigned8, "1", "Status"},
    {"AnnounceHalfwayLimit", SettingType::Signed16, "6", "Limit"},
    {"AnnounceNewRacer", SettingType::Unsigned8, "1", "Status"},
    {"AnnounceFullRace", SettingType::Unsigned8, "1", "Status"},
    {"AlertEnabled", SettingType::Unsigned8, "1", "Status"},
    {"AlertUserLevel", SettingType::Signed16, "2", "Level"},
    {"CleanupCompactDB", SettingType::Unsigned8, "1", "Status"},
    {"CleanupWipeOldCRCFilesAfter", SettingType::Signed16, "60", "Days"},
    {"CleanupClearDupesAfter", SettingType::Signed16, "90", "Days"},
    {"DupeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"DupeUserLevel", SettingType::Signed16, "1", "Level"},
    {"DupeMax", SettingType::Signed16, "100", "Max"},
    {"DupeDefault", SettingType::Signed16, "15", "Default"},
    {"IMDBEnabled", SettingType::Unsigned8, "1", "Status"},
    {"IMDBUserLevel", SettingType::Signed16, "2", "Level"},
    // The IMDb host is a setting of its own; Tolmar asks for it under [IMDB] imdbHost.
    {"IMDBHost", SettingType::Text, "www.imdb.com", "Host"},
    {"InviteEnabled", SettingType::Unsigned8, "1", "Status"},
    {"InviteUserLevel", SettingType::Signed16, "2", "Level"},
    {"InviteAnnounce", SettingType::Unsigned8, "1", "Status"},
    {"LastOnEnabled", SettingType::Unsigned8, "1", "Status"},
    {"LastOnUserLevel", SettingType::Signed16, "2", "Level"},
    {"MessageEnabled", SettingType::Unsigned8, "1", "Status"},
    {"MessageUserLevel", SettingType::Signed16, "2", "Level"},
    {"DeleteBadFilesEnabled", SettingType::Unsigned8, "1", "Status"},
    {"TrashNFOsEnabled", SettingType::Unsigned8, "1", "Status"},
    {"LogtoDBEnabled", SettingType::Unsigned8, "1", "Status"},
    {"StealthUsers", SettingType::Text, "admin", "Users"},
    {"IncompleteTagType", SettingType::Unsigned8, "1", "TagType"},
    {"IncompleteTagPrefix", SettingType::Text, "_", "Prefix"},
    {"IncompleteTagSuffix", SettingType::Text, "--INCOMPLETE", "Suffix"},
    {"DailyRIPEnabled", SettingType::Unsigned8, "1", "Status"},
    {"DailyMP3Enabled", SettingType::Unsigned8, "1", "Status"},
    {"DayLength", SettingType::Signed16, "5", "Length"},
    {"DupecheckDirEnabled", SettingType::Unsigned8, "1", "Status"},
    {"BannedGroups", SettingType::Text, "none", "Groups"},
    {"BannedLanguages", SettingType::Text, "GERMAN,DUTCH,POLISH,SPANISH", "Languages"},
    {"NFOEnabled", SettingType::Unsigned8, "1", "Status"},
    {"NFOUserLevel", SettingType::Signed16, "2", "Level"},
    {"NukeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"NukeAnnounce", SettingType::Unsigned8, "1", "Status"},
    {"NukeUserLevel", SettingType::Signed16, "1", "Level"},
    {"NukeMaxFactor", SettingType::Signed16, "10", "MaxFactor"},
    {"NukeEmptyDirBytes", SettingType::Signed32, "25000000", "Bytes"},
    {"NukeExtendGroupList", SettingType::Text, "", "GList"},
    {"NukeExtendUserList", SettingType::Text, "", "UList"},
    {"NukesEnabled", SettingType::Unsigned8, "1", "Status"},
    {"NukesUserLevel", SettingType::Signed16, "2", "Level"},
    {"NukesClearUserLevel", SettingType::Signed16, "0", "Level"},
    {"RaceExtractNFOEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RaceMissingFilesEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RecheckEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RecheckAfterComplete", SettingType::Unsigned8, "0", "Status"},
    {"RecheckUserLevel", SettingType::Signed16, "1", "Level"},
    {"RequestEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RequestAnnounce", SettingType::Unsigned8, "1", "Status"},
    {"RequestMakeDir", SettingType::Unsigned8, "1", "Status"},
    {"RequestUserLevel", SettingType::Signed16, "2", "Level"},
    {"RequestMax", SettingType::Signed16, "10", "Max"},
    {"RequestPath", SettingType::Text, "", "Path"},
    {"RequestFilledEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RequestFilledUserLevel", SettingType::Signed16, "2", "Level"},
    {"RequestLogEnabled", SettingType::Unsigned8, "1", "Status"},
    {"RequestLogUserLevel", SettingType::Signed16, "0", "Level"},
    {"SearchEnabled", SettingType::Unsigned8, "1", "Status"},
    {"SearchUserLevel", SettingType::Signed16, "2", "Level"},
    {"SeenEnabled", SettingType::Unsigned8, "1", "Status"},
    {"SeenUserLevel", SettingType::Signed16, "2", "Level"},
    {"TimeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"TimeUserLevel", SettingType::Signed16, "3", "Level"},
    {"UnDupeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"UnDupeUserLevel", SettingType::Signed16, "1", "Level"},
    {"UnDupeExtendGroupList", SettingType::Text, "", "GList"},
    {"UnDupeExtendUserList", SettingType::Text, "", "UList"},
    {"UnDupePublicUserLevel", SettingType::Signed16, "3", "Level"},
    {"UnNukeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"UnNukeAnnounce", SettingType::Unsigned8, "1", "Status"},
    {"UnNukeUserLevel", SettingType::Signed16, "1", "Level"},
    {"UnNukesEnabled", SettingType::Unsigned8, "1", "Status"},
    {"UnNukesUserLevel", SettingType::Signed16, "2", "Level"},
    {"UnNukesClearUserLevel", SettingType::Signed16, "0", "Level"},
    {"WipeEnabled", SettingType::Unsigned8, "1", "Status"},
    {"WipeCRCFiles", SettingType::Unsigned8, "1", "Status"},
    {"WipeUserLevel", SettingType::Signed16, "0", "Level"},
    {"WipeProtectedSubDirs", SettingType::Text, "Archive", "Dirs"},
    {"WipeNukesEnabled", SettingType::Unsigned8, "1", "Status"},
    {"WipeNukesCRCFiles", SettingType::Unsigned8, "1", "Status"},
    {"WipeNukesUserLevel", SettingType::Signed16, "0", "Level"},
    {"ZIPCheckEnabled", SettingType::Unsigned8, "1", "Status"},
    {"ZIPCheckUserLevel", SettingType::Signed16, "2", "Level"},
    {"ZIPListEnabled", SettingType::Unsigned8, "1", "Status"},
    {"ZIPListUserLevel", SettingType::Signed16, "2", "Level"},
    {"DupelistISOEnabled", SettingType::Unsigned8, "1", "Status"},
    {"DupelistMP3Enabled", SettingType::Unsigned8, "1", "Status"},
    {"DupelistRIPEnabled", SettingType::Unsigned8, "1", "Status"},
    {"AutoM3UEnabled", SettingType::Unsigned8, "1", "Status"},
    {"ListNewISOs", SettingType::Signed16, "10", "Number"},
    {"ListNewMP3s", SettingType::Signed16, "10", "Number"},
    {"ListNewRIPs", SettingType::Signed16, "20", "Number"},
};

// These two are the server's own file paths; they read back with forward slashes whatever was typed.
bool storesForwardSlashes(std::string_view name) {
  // The match is exact and case-sensitive, so every other setting holding a path, such as PathINI,
  // keeps its backslashes.
  return name == "RaidenFTPDFilePath" || name == "RaidenUserFilePath";
}

// Parses the whole string as a base-10 int64, or gives nullopt. One leading '+' is skipped first,
// because from_chars does not accept it; from_chars itself accepts a leading '-'. Blanks, a hex
// prefix and trailing text are refused: "0x10" stops after "0", so end != last. A value beyond
// int64 makes from_chars report an error, which also gives nullopt. The first == last test refuses
// "" and a lone "+".
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

}  // namespace

// The array converts to a span over the whole static table, so callers see the rows in storage
// order and the row pointers stay valid for the life of the program.
std::span<const SettingDefinition> settingTable() { return kSettings; }

// A linear scan with exact, case-sensitive comparison; index() turns the row pointer it returns
// into a storage position.
const SettingDefinition* findSetting(std::string_view name) {
  for (const auto& setting : kSettings)
    if (setting.name == name) return &setting;
  return nullptr;
}

// The ranges come from the fixed-width integer types: Unsigned8 covers 0..255, Signed16 covers
// -32768..32767 and Signed32 covers the int32 range. Text has no range and gives 0 here; setNumber
// throws for Text before it uses these values.
std::int64_t lowestValue(SettingType type) {
  switch (type) {
    case SettingType::Unsigned8: return 0;
    case SettingType::Signed16: return std::numeric_limits<std::int16_t>::min();
    case SettingType::Signed32: return std::numeric_limits<std::int32_t>::min();
    case SettingType::Text: break;
  }
  return 0;
}

std::int64_t highestValue(SettingType type) {
  switch (type) {
    case SettingType::Unsigned8: return std::numeric_limits<std::uint8_t>::max();
    case SettingType::Signed16: return std::numeric_limits<std::int16_t>::max();
    case SettingType::Signed32: return std::numeric_limits<std::int32_t>::max();
    case SettingType::Text: break;
  }
  return 0;
}

// ---- SectionList

const std::string& SectionList::item(int position) const {
  // Positions are 1-based, and position - 1 is the vector index, so position 1 is entries_[0].
  if (position < 1 || position > count()) throw std::out_of_range("section list position");
  return entries_[position - 1].item;
}

const std::string& SectionList::key(int position) const {
  if (position < 1 || position > count()) throw std::out_of_range("section list position");
  return entries_[position - 1].key;
}

// A linear scan with exact comparison, so "E:\Iso:ISO1" and "e:\iso:iso1" are different keys.
bool SectionList::containsKey(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
}

// Only the key is checked for duplicates, so the same item text can be added twice under different
// keys. A refused add appends nothing.
bool SectionList::add(std::string item, std::string key) {
  if (containsKey(key)) return false;
  entries_.push_back({std::move(item), std::move(key)});
  return true;
}

void SectionList::remove(int position) {
  if (position < 1 || position > count()) throw std::out_of_range("section list position");
  // erase shifts the later entries down: after position 2 is removed, the old position 3 becomes
  // position 2.
  entries_.erase(entries_.begin() + (position - 1));
}

std::string sectionItem(std::string_view folder, std::string_view section) {
  return std::string(folder) + ";" + std::string(section);
}

std::string sectionKey(std::string_view folder, std::string_view section) {
  return std::string(folder) + ":" + std::string(section);
}

// The folder is everything before the first ';', or the whole item when there is none, in which
// case the section is empty. The section is the text up to the next ';', and anything after that
// is dropped. For example, "/srv/a;B;extra" gives folder "/srv/a" and section "B", and ";S" gives
// folder "" and section "S".
SectionPath splitSectionItem(std::string_view item) {
  SectionPath parts;
  const auto first = item.find(';');
  parts.folder = std::string(item.substr(0, first));
  if (first == std::string_view::npos) return parts;
  const auto rest = item.substr(first + 1);
  parts.section = std::string(rest.substr(0, rest.find(';')));
  return parts;
}

// ---- ScriptSettings

ScriptSettings::ScriptSettings() : texts_(std::size(kSettings)), numbers_(std::size(kSettings), 0) {
  // Both vectors get one slot per row, so a row's index addresses both, and only the slot that
  // matches the row's type is used. Numeric defaults are parsed from the table text; value_or(0)
  // would turn an unparsable default into 0.
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    const auto& setting = kSettings[i];
    if (setting.type == SettingType::Text)
      texts_[i] = std::string(setting.defaultValue);
    else
      numbers_[i] = parseDecimal(setting.defaultValue).value_or(0);
  }
}

// The pointer difference from the start of the table is the row's position, the same position
// texts_ and numbers_ use. An unknown name throws rather than returning, so every caller can index
// directly.
std::size_t ScriptSettings::index(std::string_view name) const {
  const auto* setting = findSetting(name);
  if (setting == nullptr) throw std::invalid_argument("unknown setting " + std::string(name));
  return static_cast<std::size_t>(setting - kSettings);
}

// Numeric values come back as decimal text through std::to_string; for example, NukeEmptyDirBytes
// gives "25000000". A page can therefore show any setting through this one call.
std::string ScriptSettings::text(std::string_view name) const {
  const auto i = index(name);
  if (kSettings[i].type == SettingType::Text) return texts_[i];
  return std::to_string(numbers_[i]);
}

std::int64_t ScriptSettings::number(std::string_view name) const {
  const auto i = index(name);
  if (kSettings[i].type == SettingType::Text)
    throw std::invalid_argument("setting " + std::string(name) + " is a text");
  return numbers_[i];
}

// For a numeric row the text is parsed and passed to setNumber, which looks the name up again and
// checks the range. For example, "99999" for DayLength parses but exceeds 32767, so the call
// returns false and 5 stays. Text rows always succeed.
bool ScriptSettings::setText(std::string_view name, std::string_view value) {
  const auto i = index(name);
  if (kSettings[i].type != SettingType::Text) {
    const auto parsed = parseDecimal(value);
    return parsed && setNumber(name, *parsed);
  }
  // Only the two server file path settings go through platform::toForwardSlashes; every other text
  // is stored byte for byte.
  texts_[i] = storesForwardSlashes(name) ? platform::toForwardSlashes(std::string(value)) : std::string(value);
  return true;
}

// A refused value returns false without touching numbers_[i]. The range depends only on the type,
// not on what the setting means, so WipeUserLevel accepts 7.
bool ScriptSettings::setNumber(std::string_view name, std::int64_t value) {
  const auto i = index(name);
  const auto type = kSettings[i].type;
  if (type == SettingType::Text) throw std::invalid_argument("setting " + std::string(name) + " is a text");
  if (value < lowestValue(type) || value > highestValue(type)) return false;
  numbers_[i] = value;
  return true;
}

// lists_ is indexed by the enum's underlying value: Iso 0, Mp3 1, Rip 2. The first non-const call
// constructs an empty list in place, and later calls return that same object. The reference stays
// valid until the ScriptSettings itself is destroyed or replaced.
SectionList& ScriptSettings::list(SectionKind kind) {
  auto& slot = lists_[static_cast<int>(kind)];
  if (!slot) slot.emplace();
  return *slot;
}

// An absent list is answered with one shared static empty list instead of creating it, so const
// reads never change what sectionListExists reports.
const SectionList& ScriptSettings::sectionList(SectionKind kind) const {
  static const SectionList kEmpty;
  const auto& slot = lists_[static_cast<int>(kind)];
  return slot ? *slot : kEmpty;
}

bool ScriptSettings::sectionListExists(SectionKind kind) const {
  return lists_[static_cast<int>(kind)].has_value();
}

// emplace destroys any existing object before constructing a new one. References taken earlier
// from isoPaths() and the other list accessors therefore no longer refer to a live list.
void newScriptSettings(std::optional<ScriptSettings>& script) { script.emplace(); }

}  // namespace wizard
