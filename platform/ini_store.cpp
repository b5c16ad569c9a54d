#include "platform/ini_store.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The section name of a "[name]" line, nothing for other lines.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> keyOf(std::string_view line) {
  std::string_view content = trim(line);
  if (content.empty() || content.front() == ';' || content.front() == '#') return std::nullopt;
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(equals + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return KeyLine{trim(line.substr(0, equals)), value};
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool IniStore::load(const std::string& path) {
  path_ = path;
  auto text = fs::readText(path);
  loaded_ = text.has_value();
  lines_ = loaded_ ? splitLines(*text) : std::vector<std::string>{};
  return loaded_;
}

std::string IniStore::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  bool inSection = false;
  for (const auto& line : lines_) {
    if (auto name = sectionOf(line)) {
      inSection = equalNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto entry = keyOf(line); entry && equalNoCase(entry->key, key)) {
      return std::string(entry->value);
    }
  }
  return std::string(defaultValue);
}

bool IniStore::write(std::string_view section, std::string_view key, std::string_view value) {
  if (path_.empty()) return false;
  std::string newLine = std::string(key) + "=" + std::string(value);
  bool changed = rewriteLocked(path_, [&](const std::string& old) -> std::optional<std::string> {
    // Work on the file as it is now, so that another writer's keys are kept.
    std::vector<std::string> lines = splitLines(old);
    bool inSection = false;
    std::optional<std::size_t> sectionEnd;
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
      if (auto name = sectionOf(lines[i])) {
        if (inSection) break;
        inSection = equalNoCase(*name, section);
        if (inSection) sectionEnd = i + 1;
        continue;
      }
      if (!inSection) continue;
      if (auto entry = keyOf(lines[i]); entry && equalNoCase(entry->key, key)) {
        lines[i] = newLine;
        done = true;
      } else if (!trim(lines[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
    if (!done && sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), newLine);
    } else if (!done) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(newLine);
    }
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    lines_ = lines;
    return text;
  });
  if (changed) loaded_ = true;
  return changed;
}

}  // namespace platform
