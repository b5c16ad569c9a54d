#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 28 script options of the options page as one table: for each option, which shared control
// shows which setting, under which caption, as what kind of value, and when the control is enabled.
namespace wizard {

// The shared controls of the options page. The first eight have a label (Label1 to Label8, in this
// order); the browse button has none.
enum class OptionSlot { Check1, Check2, Check3, Choice1, Choice2, Text1, Text2, Text3, Browse };
inline constexpr int kOptionLabelCount = 8;

enum class OptionValueKind {
  Switch,       // check box: 1 ticked, 0 clear
  LevelList,    // entries 0 to 3, stored by position: the user level
  FactorList,   // entries 0 to 10, stored by position
  TagTypeList,  // "File" (0), "Folder" (1)
  Number,       // decimal text into a 16-bit setting
  LongNumber,   // decimal text into a 32-bit setting
  Text,         // stored as typed
  Path,         // picked with the folder picker only; the box stays locked
  BrowseButton, // opens the folder picker for the path box
};

enum class OptionEnabling {
  Always,
  FollowsMainSwitch,  // enabled while the option's "Enabled" box (Check1) is ticked
  DailyStructure,     // enabled while either daily structure box (Check1, Check2) is ticked
};

struct OptionRow {
  std::string_view option;   // the name the list shows
  OptionSlot slot;
  std::string_view caption;  // the label's caption
  std::string_view setting;  // the setting shown and stored; empty for the browse button
  OptionValueKind kind;
  OptionEnabling enabling;
  bool digitsOnly;           // the box takes only digits typed or pasted
};

// Every row, options in list order and, within an option, in the order its controls are filled.
std::span<const OptionRow> optionCatalogue();
// The rows of one option (exact name); empty for a name outside the catalogue.
std::vector<OptionRow> optionRows(std::string_view option);
// The option names in list order.
std::vector<std::string> optionNames();

// The entries a list kind shows, position by position.
std::vector<std::string> listEntries(OptionValueKind kind);

}  // namespace wizard
