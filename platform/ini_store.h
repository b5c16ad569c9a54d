#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An INI file: "[SECTION]" headers and "key=value" lines. Section and key names are matched without
// regard to case; lines starting with ";" or "#" are comments. A value is the text after the first
// "=", leading blanks removed, everything else kept (a trailing blank is part of the value).
class IniStore {
 public:
  // Reads the file; false (and nothing loaded) when it cannot be read.
  bool load(const std::string& path);
  bool loaded() const { return loaded_; }

  // The value of the first matching key, or `defaultValue` when the file, section or key is absent.
  std::string read(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;

  // Sets the key in the loaded file (or in `path` given to load, created when missing), keeping every
  // other line as it was; writes the whole file anew through a temporary file renamed into place.
  bool write(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string path_;
  std::vector<std::string> lines_;
  bool loaded_ = false;
};

}  // namespace platform
