#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// An INI file: "[SECTION]" headers and "key=value" lines. Section and key names are matched without
// regard to case; lines starting with ";" or "#" are comments. A UTF-8 byte-order mark at the start of
// the file is no part of the first line. A value is the text after the first
// "=", leading blanks removed, everything else kept (a trailing blank is part of the value).
class IniStore {
 public:
  // Reads the file; false (and nothing loaded) when it cannot be read.
  bool load(const std::string& path);
  bool loaded() const { return loaded_; }

  // The value of the first matching key, or `defaultValue` when the file, section or key is absent.
  std::string read(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;

  // Sets the key in the loaded file (or in `path` given to load, created when missing), keeping every
  // other line as it was, byte for byte (its own line end included); writes the whole file anew through
  // a temporary file renamed into place. New lines end in CR LF; CR and LF inside a value are dropped.
  bool write(std::string_view section, std::string_view key, std::string_view value);

  // Sets every entry in order, as `write` does, in one replacement of the file: either all of them
  // reach the file or none does. With `mode` the file gets those permission bits (also when it existed).
  struct Entry {
    std::string section;
    std::string key;
    std::string value;
  };
  bool write(const std::vector<Entry>& entries, std::optional<unsigned> mode = std::nullopt);
  // The text of a file that holds `text` once the entries are set in it as write sets them: for a file
  // written together with others, which goes into place only when all of them can.
  static std::string withEntries(const std::string& text, const std::vector<Entry>& entries);

 private:
  struct Line {
    std::string content;  // without its line end
    std::string end;      // "\r\n", "\n" or "" (the file's last line without one)
  };
  static std::vector<Line> splitLines(const std::string& text);
  static void set(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value);
  // Takes the lines as the file's content and indexes every key once.
  void keep(std::vector<Line> lines);

  std::string path_;
  std::vector<Line> lines_;
  // The first value of each key, by upper-case section and key: reading all keys of a file costs one
  // pass over it, not one per key.
  std::unordered_map<std::string, std::string> values_;
  bool loaded_ = false;
};

// An INI file read for a few keys of a few of its sections, each read as IniStore reads it: one read
// of the file, the key lines of those sections noted where they lie, and nothing else made of it (no
// line kept apart, no key indexed; a line of another section is passed by its first byte). A program
// that wants a handful of settings of a file another program keeps (a hook, a few names of
// Brenvik.ini) pays for reading the file, not for an index of all of it.
class IniView {
 public:
  // Reads the file, noting the keys of `sections` (names in any case); false (and nothing known) when
  // it cannot be read.
  bool load(const std::string& path, std::span<const std::string_view> sections);

  // As IniStore::read after IniStore::load of the same file, for a key of one of the sections loaded;
  // `defaultValue` for any other.
  std::string read(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;

 private:
  // Where a piece of the text lies: offsets, so that the view may move with its text.
  struct Piece {
    std::size_t at = 0, length = 0;
  };
  struct KeyLine {
    Piece section, key, value;
    std::size_t namesLength = 0;  // of section and key: most keys are passed by it alone
  };
  std::string_view pieceOf(Piece piece) const { return std::string_view(text_).substr(piece.at, piece.length); }

  std::string text_;
  std::vector<KeyLine> keys_;  // in the file's order: the first that matches is read
};

}  // namespace platform
