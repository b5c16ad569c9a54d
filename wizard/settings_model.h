#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The wizard's settings: one table of every setting with its factory default, and the settings
// object (`ScriptSettings`, one value per setting plus the three section lists) that the pages fill
// and the configuration writer reads. Plain C++, no GUI: the Qt pages sit on top of it.
namespace wizard {

// The storage width of a setting. Numbers are kept in these widths; a value that does not fit is
// refused (a page's digit filter keeps the administrator inside them).
enum class SettingType {
  Unsigned8,  // switches ("1"/"0"), IncompleteTagType: 0 to 255
  Signed16,   // user levels, counts, days, SelectedFTPD: -32768 to 32767
  Signed32,   // EggdropPort, NukeEmptyDirBytes
  Text,       // any text, stored unchanged
};

struct SettingDefinition {
  std::string_view name;            // the setting's name, as the pages and the writer ask for it
  SettingType type;
  std::string_view defaultValue;    // as text; decimal for numbers
  std::string_view writeParameter;  // the name of the value its write operation takes
};

// Every setting, in the table's order.
std::span<const SettingDefinition> settingTable();

// The row of `name` (exact spelling), or nullptr.
const SettingDefinition* findSetting(std::string_view name);

// The smallest and largest number a numeric type holds.
std::int64_t lowestValue(SettingType type);
std::int64_t highestValue(SettingType type);

// The values of `SelectedFTPD`.
inline constexpr int kRaidenFtpd = 0;
inline constexpr int kG6FtpServer = 1;

// An ordered keyed list of section path items: the item is folder ";" section name, its key is
// folder ":" section name. Keeps the order of adding; a second item under an existing key is refused.
// Keys are compared exactly (letter case counts), as the server paths page compares them.
class SectionList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  // Item and key by position counted from 1; positions outside 1..count throw std::out_of_range.
  const std::string& item(int position) const;
  const std::string& key(int position) const;
  // Appends; false (and nothing added) when `key` is already in the list.
  bool add(std::string item, std::string key);
  // Removes the item at `position` (from 1); the later ones move up. Throws std::out_of_range.
  void remove(int position);
  void clear() { entries_.clear(); }
  bool containsKey(std::string_view key) const;

 private:
  struct Entry {
    std::string item;
    std::string key;
  };
  std::vector<Entry> entries_;
};

// A section path item's parts.
struct SectionPath {
  std::string folder;   // before the first ";"
  std::string section;  // between the first and the second ";"
};
std::string sectionItem(std::string_view folder, std::string_view section);  // folder ";" section
std::string sectionKey(std::string_view folder, std::string_view section);   // folder ":" section
SectionPath splitSectionItem(std::string_view item);

enum class SectionKind { Iso, Mp3, Rip };

// The settings object: every setting of `settingTable()` with a value, reached by the setting's name.
// Unknown names throw std::invalid_argument (a misspelt name is a programming error, not input).
class ScriptSettings {
 public:
  // Every setting holds its default; the three section lists do not exist yet.
  ScriptSettings();

  // The value as text: a number as its decimal text, a text as stored.
  std::string text(std::string_view name) const;
  // The value of a numeric setting; throws std::invalid_argument for a text setting.
  std::int64_t number(std::string_view name) const;

  // Stores a text setting unchanged (no trimming, no case change), except that `RaidenFTPDFilePath`
  // and `RaidenUserFilePath` get every "\" turned into "/". For a numeric setting the text must be a
  // decimal number inside the type's range; otherwise false and the old value stays.
  bool setText(std::string_view name, std::string_view value);
  // Stores a number in a numeric setting; false (old value kept) when it does not fit the type.
  // Throws std::invalid_argument for a text setting.
  bool setNumber(std::string_view name, std::int64_t value);

  // A switch setting read as on (exactly 1), as the writer tests it.
  bool isOn(std::string_view name) const { return number(name) == 1; }

  // The section lists, made empty on first use; every call returns the object's own list.
  SectionList& isoPaths() { return list(SectionKind::Iso); }
  SectionList& mp3Paths() { return list(SectionKind::Mp3); }
  SectionList& ripPaths() { return list(SectionKind::Rip); }
  SectionList& sectionList(SectionKind kind) { return list(kind); }
  // Read access for the writer; an absent list reads as empty.
  const SectionList& sectionList(SectionKind kind) const;
  bool sectionListExists(SectionKind kind) const;

 private:
  SectionList& list(SectionKind kind);
  std::size_t index(std::string_view name) const;

  std::vector<std::string> texts_;     // by table position; used for Text settings
  std::vector<std::int64_t> numbers_;  // by table position; used for numeric settings
  std::optional<SectionList> lists_[3];
};

// Drops the wizard's settings object, if any, and makes a new one holding every default (the
// section lists absent again). Choosing a server on the start page calls it.
void newScriptSettings(std::optional<ScriptSettings>& script);

}  // namespace wizard
