#include "platform/ini_store.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace platform {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Two bytes alike without regard to case; the same bytes are alike without asking the locale.
bool sameLetter(char x, char y) {
  return x == y || std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

// The section name of a "[name]" line, nothing for other lines.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// Editors that save UTF-8 may put this mark before the first section.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line's text as the INI rules read it: the file's first line without a byte-order mark.
std::string_view withoutMark(std::string_view line, std::size_t index) {
  if (index == 0 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  return line;
}

std::string indexKey(std::string_view section, std::string_view key) {
  std::string text;
  for (char c : section) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text += '\0';  // no section or key name holds it
  for (char c : key) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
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

}  // namespace

std::vector<IniStore::Line> IniStore::splitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    Line line;
    if (end == std::string::npos) {
      line.content = text.substr(start);
    } else {
      line.content = text.substr(start, end - start);
      line.end = "\n";
      if (!line.content.empty() && line.content.back() == '\r') {
        line.content.pop_back();
        line.end = "\r\n";
      }
    }
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool IniStore::load(const std::string& path) {
  path_ = path;
  auto text = fs::readText(path);
  loaded_ = text.has_value();
  keep(loaded_ ? splitLines(*text) : std::vector<Line>{});
  return loaded_;
}

void IniStore::keep(std::vector<Line> lines) {
  lines_ = std::move(lines);
  values_.clear();
  std::optional<std::string_view> section;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view content = withoutMark(lines_[i].content, i);
    if (auto name = sectionOf(content)) {
      section = name;
      continue;
    }
    if (!section) continue;
    // The first of two equal keys wins, also across repeated parts of a section.
    if (auto entry = keyOf(content)) values_.emplace(indexKey(*section, entry->key), std::string(entry->value));
  }
}

std::string IniStore::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto found = values_.find(indexKey(section, key));
  return found == values_.end() ? std::string(defaultValue) : found->second;
}

void IniStore::set(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value) {
  const std::string keyLine = withoutLineBreaks(key) + "=" + withoutLineBreaks(value);
  // The key is replaced where read() finds it, in whichever part of a repeated section; a new key
  // goes after the last non-blank line of the section's first part. Every other line stays as it was.
  bool inSection = false;
  bool seenSection = false;
  bool firstPartOpen = false;
  std::optional<std::size_t> insertAt;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < lines.size() && !found; ++i) {
    if (auto name = sectionOf(withoutMark(lines[i].content, i))) {
      inSection = equalNoCase(*name, section);
      firstPartOpen = inSection && !seenSection;
      if (firstPartOpen) insertAt = i + 1;
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    if (auto entry = keyOf(lines[i].content); entry && equalNoCase(entry->key, key)) {
      found = i;
    } else if (firstPartOpen && !trim(lines[i].content).empty()) {
      insertAt = i + 1;
    }
  }
  if (found) {
    lines[*found].content = keyLine;  // keeps the line's own end
    return;
  }
  // A line that had no end (the file's last) gets one before anything follows it.
  auto insert = [&](std::size_t at, std::vector<Line> added) {
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = "\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  };
  if (insertAt) {
    insert(*insertAt, {{keyLine, "\r\n"}});
  } else {
    insert(lines.size(), {{"[" + withoutLineBreaks(section) + "]", "\r\n"}, {keyLine, "\r\n"}});
  }
}

bool IniStore::write(std::string_view section, std::string_view key, std::string_view value) {
  return write(std::vector<Entry>{{std::string(section), std::string(key), std::string(value)}});
}

std::string IniStore::withEntries(const std::string& text, const std::vector<Entry>& entries) {
  std::vector<Line> lines = splitLines(text);
  for (const auto& entry : entries) set(lines, entry.section, entry.key, entry.value);
  std::string result;
  for (const auto& line : lines) result += line.content + line.end;
  return result;
}

bool IniStore::write(const std::vector<Entry>& entries, std::optional<unsigned> mode) {
  if (path_.empty()) return false;
  std::string written;
  bool changed = rewriteLocked(
      path_,
      [&](const std::string& old) -> std::optional<std::string> {
        // Work on the file as it is now, so that another writer's keys are kept.
        written = withEntries(old, entries);
        return written;
      },
      true, mode);
  if (changed) {
    keep(splitLines(written));  // only what reached the file
    loaded_ = true;
  }
  return changed;
}

bool IniView::load(const std::string& path, std::span<const std::string_view> sections) {
  keys_.clear();
  auto text = fs::readText(path);
  text_ = text.value_or("");
  if (!text) return false;
  // A section's keys are noted when it is one of those asked for; a name holding byte 0 too, since
  // IniStore's index joins section and key at that byte (and so may match it with another section).
  const auto noted = [&](std::string_view name) {
    return name.find('\0') != std::string_view::npos ||
           std::any_of(sections.begin(), sections.end(), [&](std::string_view wanted) { return equalNoCase(name, wanted); });
  };
  // The lines as splitLines cuts them: an LF ends a line, and one CR before it is no part of it.
  const std::string_view all(text_);
  const auto pieceOfView = [&](std::string_view piece) {
    return Piece{static_cast<std::size_t>(piece.data() - all.data()), piece.size()};
  };
  std::optional<Piece> section;
  bool noting = false;
  for (std::size_t start = 0, index = 0; start < all.size(); ++index) {
    const std::size_t end = all.find('\n', start);
    std::string_view line = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? all.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = withoutMark(line, index);
    // Only a line that begins with "[" after its blanks can name a section; a blank one is nothing.
    const std::size_t first = content.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    if (content[first] == '[') {
      if (auto name = sectionOf(content)) {
        section = pieceOfView(*name);
        noting = noted(*name);
        continue;
      }
    }
    if (!noting) continue;
    if (auto entry = keyOf(content)) {
      keys_.push_back({*section, pieceOfView(entry->key), pieceOfView(entry->value), section->length + entry->key.size()});
    }
  }
  return true;
}

std::string IniView::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  // Equal as IniStore's index keys are equal: section, byte 0 and key, upper-cased.
  const std::size_t namesLength = section.size() + key.size();
  const auto sameKey = [&](const KeyLine& line) {
    if (line.namesLength != namesLength) return false;
    const std::string_view lineSection = pieceOf(line.section), lineKey = pieceOf(line.key);
    // Sections of one length: byte 0 stands between the same places, and each part is compared alone.
    if (lineSection.size() == section.size()) return equalNoCase(lineSection, section) && equalNoCase(lineKey, key);
    const auto joined = [](std::string_view first, std::string_view second, std::size_t at) -> char {
      if (at < first.size()) return first[at];
      return at == first.size() ? '\0' : second[at - first.size() - 1];
    };
    for (std::size_t at = 0; at <= namesLength; ++at) {
      if (!sameLetter(joined(lineSection, lineKey, at), joined(section, key, at))) return false;
    }
    return true;
  };
  const auto found = std::find_if(keys_.begin(), keys_.end(), sameKey);
  return found == keys_.end() ? std::string(defaultValue) : std::string(pieceOf(found->value));
}

}  // namespace platform
