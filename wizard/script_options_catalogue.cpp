/*
 * Holds the options page's whole table as one constant array and answers every lookup by scanning
 * it front to back. optionCatalogue hands out the array itself, optionRows copies the rows of one
 * option, optionNames folds consecutive rows into the list of option names, and listEntries builds
 * the entries a list control shows for a value kind. The table's order carries meaning: rows of
 * one option must sit together, because optionNames only compares each row with the previous name,
 * and within an option the row order is the order the page fills, shows and saves controls.
 */
#include "wizard/script_options_catalogue.h"

#include <algorithm>

namespace wizard {
namespace {

using S = OptionSlot;
using K = OptionValueKind;
using E = OptionEnabling;
// kDigits and kAny name the digitsOnly field so each row reads as what its box accepts. The flag
// only filters typed keys and pastes on the page. A Number or LongNumber row marked kAny, such as
// RequestMax, still has to convert to a whole number when the option is saved, so letters typed
// there block the save instead of being refused at the keyboard.
constexpr bool kDigits = true;
constexpr bool kAny = false;

// Options whose Check1 is "Enabled" give every other control to it; the level caption names the
// level's factory default, so it changes only with that default.
constexpr OptionRow kCatalogue[] = {
    {"Alert", S::Check1, "Enabled", "AlertEnabled", K::Switch, E::Always, kAny},
    {"Alert", S::Choice1, "Required User Level (default = 2)", "AlertUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Cleanup", S::Check1, "Compact DB", "CleanupCompactDB", K::Switch, E::Always, kAny},
    {"Cleanup", S::Text1, "Cleanup old CRC files after (days)", "CleanupWipeOldCRCFilesAfter", K::Number, E::Always, kDigits},
    {"Cleanup", S::Text3, "Cleanup dupes after (days)", "CleanupClearDupesAfter", K::Number, E::Always, kDigits},
    {"Dupe", S::Check1, "Enabled", "DupeEnabled", K::Switch, E::Always, kAny},
    {"Dupe", S::Choice1, "Required User Level (default = 1)", "DupeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Dupe", S::Text1, "Max Results", "DupeMax", K::Number, E::FollowsMainSwitch, kDigits},
    {"Dupe", S::Text2, "Default", "DupeDefault", K::Number, E::FollowsMainSwitch, kDigits},
    {"IMDB", S::Check1, "Enabled", "IMDBEnabled", K::Switch, E::Always, kAny},
    {"IMDB", S::Choice1, "Required User Level (default = 2)", "IMDBUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Invite", S::Check1, "Enabled", "InviteEnabled", K::Switch, E::Always, kAny},
    {"Invite", S::Check2, "Announce Enabled", "InviteAnnounce", K::Switch, E::FollowsMainSwitch, kAny},
    {"Invite", S::Choice1, "Required User Level (default = 2)", "InviteUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"LastOn", S::Check1, "Enabled", "LastOnEnabled", K::Switch, E::Always, kAny},
    {"LastOn", S::Choice1, "Required User Level (default = 2)", "LastOnUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Message", S::Check1, "Enabled", "MessageEnabled", K::Switch, E::Always, kAny},
    {"Message", S::Choice1, "Required User Level (default = 2)", "MessageUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Miscellaneous", S::Check1, "Delete Bad Files", "DeleteBadFilesEnabled", K::Switch, E::Always, kAny},
    {"Miscellaneous", S::Check2, "Trash non-related NFOs", "TrashNFOsEnabled", K::Switch, E::Always, kAny},
    {"Miscellaneous", S::Check3, "Log to Database", "LogtoDBEnabled", K::Switch, E::Always, kAny},
    {"Miscellaneous", S::Choice1, "Incomplete Tag as", "IncompleteTagType", K::TagTypeList, E::Always, kAny},
    {"Miscellaneous", S::Text1, "Tag Prefix", "IncompleteTagPrefix", K::Text, E::Always, kAny},
    {"Miscellaneous", S::Text2, "Tag Suffix", "IncompleteTagSuffix", K::Text, E::Always, kAny},
    {"Miscellaneous", S::Text3, "Stealth Users (separated by \",\")", "StealthUsers", K::Text, E::Always, kAny},
    {"New Day", S::Check1, "Daily RIP Structure", "DailyRIPEnabled", K::Switch, E::Always, kAny},
    {"New Day", S::Check2, "Daily MP3 Structure", "DailyMP3Enabled", K::Switch, E::Always, kAny},
    {"New Day", S::Text1, "Day Dir Format (default = 5)", "DayLength", K::Number, E::DailyStructure, kDigits},
    {"New Dirs", S::Check1, "Enable Dupecheck Dir", "DupecheckDirEnabled", K::Switch, E::Always, kAny},
    {"New Dirs", S::Text1, "Banned Groups", "BannedGroups", K::Text, E::Always, kAny},
    {"New Dirs", S::Text3, "Banned Languages", "BannedLanguages", K::Text, E::Always, kAny},
    {"NFO", S::Check1, "Enabled", "NFOEnabled", K::Switch, E::Always, kAny},
    {"NFO", S::Choice1, "Required User Level (default = 2)", "NFOUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Check1, "Enabled", "NukeEnabled", K::Switch, E::Always, kAny},
    {"Nuke", S::Check2, "Announce Enabled", "NukeAnnounce", K::Switch, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Choice1, "Required User Level (default = 1)", "NukeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Choice2, "Max Factor", "NukeMaxFactor", K::FactorList, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Text1, "Extend Groups", "NukeExtendGroupList", K::Text, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Text2, "Extend Users", "NukeExtendUserList", K::Text, E::FollowsMainSwitch, kAny},
    {"Nuke", S::Text3, "Empty Dir Bytes", "NukeEmptyDirBytes", K::LongNumber, E::FollowsMainSwitch, kDigits},
    {"Nukes", S::Check1, "Enabled", "NukesEnabled", K::Switch, E::Always, kAny},
    {"Nukes", S::Choice1, "Required User Level (default = 2)", "NukesUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Nukes", S::Choice2, "Required User Level to Clear (default = 0)", "NukesClearUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Race", S::Check1, "Extract NFO Infos", "RaceExtractNFOEnabled", K::Switch, E::Always, kAny},
    {"Race", S::Check2, "Missing Files in Message", "RaceMissingFilesEnabled", K::Switch, E::Always, kAny},
    {"Recheck", S::Check1, "Enabled", "RecheckEnabled", K::Switch, E::Always, kAny},
    {"Recheck", S::Check2, "Recheck After Complete", "RecheckAfterComplete", K::Switch, E::FollowsMainSwitch, kAny},
    {"Recheck", S::Choice1, "Required User Level (default = 1)", "RecheckUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Request", S::Check1, "Enabled", "RequestEnabled", K::Switch, E::Always, kAny},
    {"Request", S::Check2, "Announce Enabled", "RequestAnnounce", K::Switch, E::FollowsMainSwitch, kAny},
    {"Request", S::Check3, "Make Directory", "RequestMakeDir", K::Switch, E::FollowsMainSwitch, kAny},
    {"Request", S::Choice1, "Required User Level (default = 2)", "RequestUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Request", S::Text1, "Max Requests", "RequestMax", K::Number, E::FollowsMainSwitch, kAny},
    {"Request", S::Text3, "Request Directory Path", "RequestPath", K::Path, E::FollowsMainSwitch, kAny},
    {"Request", S::Browse, "", "", K::BrowseButton, E::FollowsMainSwitch, kAny},
    {"Request Filled", S::Check1, "Enabled", "RequestFilledEnabled", K::Switch, E::Always, kAny},
    {"Request Filled", S::Choice1, "Required User Level (default = 2)", "RequestFilledUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Request Log", S::Check1, "Enabled", "RequestLogEnabled", K::Switch, E::Always, kAny},
    {"Request Log", S::Choice1, "Required User Level (default = 0)", "RequestLogUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Search", S::Check1, "Enabled", "SearchEnabled", K::Switch, E::Always, kAny},
    {"Search", S::Choice1, "Required User Level (default = 2)", "SearchUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Seen", S::Check1, "Enabled", "SeenEnabled", K::Switch, E::Always, kAny},
    {"Seen", S::Choice1, "Required User Level (default = 2)", "SeenUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Time", S::Check1, "Enabled", "TimeEnabled", K::Switch, E::Always, kAny},
    {"Time", S::Choice1, "Required User Level (default = 3)", "TimeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"UnDupe", S::Check1, "Enabled", "UnDupeEnabled", K::Switch, E::Always, kAny},
    {"UnDupe", S::Choice1, "Required User Level (default = 1)", "UnDupeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"UnDupe", S::Choice2, "Required Pub Level (default = 3)", "UnDupePublicUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"UnDupe", S::Text1, "Extend Groups", "UnDupeExtendGroupList", K::Text, E::FollowsMainSwitch, kAny},
    {"UnDupe", S::Text2, "Extend Users", "UnDupeExtendUserList", K::Text, E::FollowsMainSwitch, kAny},
    {"UnNuke", S::Check1, "Enabled", "UnNukeEnabled", K::Switch, E::Always, kAny},
    {"UnNuke", S::Check2, "Announce Enabled", "UnNukeAnnounce", K::Switch, E::FollowsMainSwitch, kAny},
    {"UnNuke", S::Choice1, "Required User Level (default = 1)", "UnNukeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"UnNukes", S::Check1, "Enabled", "UnNukesEnabled", K::Switch, E::Always, kAny},
    {"UnNukes", S::Choice1, "Required User Level (default = 2)", "UnNukesUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"UnNukes", S::Choice2, "Required User Level to Clear (default = 0)", "UnNukesClearUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Wipe", S::Check1, "Enabled", "WipeEnabled", K::Switch, E::Always, kAny},
    {"Wipe", S::Check2, "Wipe CRC Files", "WipeCRCFiles", K::Switch, E::FollowsMainSwitch, kAny},
    {"Wipe", S::Choice1, "Required User Level (default = 0)", "WipeUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"Wipe", S::Text3, "Protected Sub Directories", "WipeProtectedSubDirs", K::Text, E::FollowsMainSwitch, kAny},
    {"WipeNukes", S::Check1, "Enabled", "WipeNukesEnabled", K::Switch, E::Always, kAny},
    {"WipeNukes", S::Check2, "Wipe CRC Files", "WipeNukesCRCFiles", K::Switch, E::FollowsMainSwitch, kAny},
    {"WipeNukes", S::Choice1, "Required User Level (default = 0)", "WipeNukesUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"ZIP Check", S::Check1, "Enabled", "ZIPCheckEnabled", K::Switch, E::Always, kAny},
    {"ZIP Check", S::Choice1, "Required User Level (default = 2)", "ZIPCheckUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
    {"ZIP List", S::Check1, "Enabled", "ZIPListEnabled", K::Switch, E::Always, kAny},
    {"ZIP List", S::Choice1, "Required User Level (default = 2)", "ZIPListUserLevel", K::LevelList, E::FollowsMainSwitch, kAny},
};

}  // namespace

// The span views the static array directly, so it stays valid for the whole run and nothing is
// copied. Callers see rows in table order, grouped by option.
std::span<const OptionRow> optionCatalogue() { return kCatalogue; }

// Compares every row's option with the name exactly, so "Nuke" and "Nukes" are different options
// and case matters. For "Nuke" the result holds seven rows, in the order Check1, Check2, Choice1,
// Choice2, Text1, Text2 and Text3. A name that matches no row gives an empty vector: the page then
// shows no controls for it, and saving it writes nothing and succeeds.
std::vector<OptionRow> optionRows(std::string_view option) {
  std::vector<OptionRow> rows;
  for (const auto& row : kCatalogue)
    if (row.option == option) rows.push_back(row);
  return rows;
}

// Adds a name only when it differs from the last one added, which collapses each run of rows into
// one entry. With the current table that gives 28 names in table order, starting "Alert",
// "Cleanup", "Dupe". If rows of one option were not contiguous, that option would appear once for
// each separate run.
std::vector<std::string> optionNames() {
  std::vector<std::string> names;
  for (const auto& row : kCatalogue)
    if (names.empty() || names.back() != row.option) names.emplace_back(row.option);
  return names;
}

// The stored setting is the selected position, and for the numeric lists each entry's text is that
// same number. So picking "2" from a level list stores 2, and a stored 10 selects the last factor
// entry. highest starts at -1, but the default case returns before the loop runs, so only
// LevelList and FactorList ever reach the loop with a real bound.
std::vector<std::string> listEntries(OptionValueKind kind) {
  int highest = -1;
  switch (kind) {
    // Bound 3 with an inclusive loop gives the four entries "0", "1", "2" and "3".
    case OptionValueKind::LevelList: highest = 3; break;
    // Bound 10 gives eleven entries, "0" through "10", so FactorList positions run from 0 to 10.
    case OptionValueKind::FactorList: highest = 10; break;
    // The two tag types are fixed text, not numbers: position 0 is "File" and position 1 is
    // "Folder", and the setting stores that position.
    case OptionValueKind::TagTypeList: return {"File", "Folder"};
    // Switches, numbers, text, paths and the browse button show no list, so they get an empty
    // vector.
    default: return {};
  }
  std::vector<std::string> entries;
  // Uses <= so that highest itself is included. With highest 3 the loop runs four times.
  for (int position = 0; position <= highest; ++position) entries.push_back(std::to_string(position));
  return entries;
}

}  // namespace wizard
