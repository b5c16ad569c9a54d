/*
 * Byte-level string helpers: ASCII-only case folding, blank trimming, splitting, joining and
 * replacing, removing line breaks or chosen characters, decimal-mark normalizing, UTF-8-aware
 * cutting and slash handling for paths. Every no-case function goes through upperByte or
 * lowerByte, so a byte beyond ASCII only ever matches itself. NamesInAnyCase rests on
 * charactersOf, shapeOf and mayBeOneName: the constructor files each name under its shape, and
 * mayHold compares a name only with the names of equal shape. shortPath is the one function that
 * looks at the file system.
 */
#include "platform/text_helpers.h"

#include "platform/file_system.h"
#include "platform/regex.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace platform {

namespace {

// Cast so that it equals the byte 0xA0 in a std::string whether char is signed or not.
constexpr char kNoBreakSpace = static_cast<char>(160);

// The four marks normalizeDecimal takes for decimal or group marks.
bool isDecimalMark(char c) { return c == ',' || c == '.' || c == ' ' || c == kNoBreakSpace; }

}  // namespace

bool isBlank(const std::string& text) {
  // Only the space counts: a tab or line break makes the text not blank, and an empty text is
  // blank because all_of holds over no bytes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::string upperCase(std::string text) {
  for (char& c : text) c = upperByte(c);
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = lowerByte(c);
  return text;
}

bool equalsNoCase(const std::string& a, const std::string& b) { return upperCase(a) == upperCase(b); }

bool startsWithNoCase(std::string_view text, std::string_view start) {
  // The size check comes first, so std::equal never reads past the end of text.
  return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           return upperByte(a) == upperByte(b);
         });
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) { return upperByte(a) == upperByte(b); });
}

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The characters of a name: a UTF-8 lead byte with the continuation bytes after it, any other byte alone.
std::vector<std::string_view> charactersOf(std::string_view name) {
  std::vector<std::string_view> characters;
  // at advances by the length of each character, so each byte lands in exactly one view; the views
  // point into name and are valid only while it lives.
  for (std::size_t at = 0; at < name.size();) {
    std::size_t end = at + 1;
    // A byte of 0xC0 or above starts a multi-byte character; an ASCII byte or a continuation byte
    // met on its own stays a one-byte character.
    if (static_cast<unsigned char>(name[at]) >= 0xC0) {
      while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    }
    characters.push_back(name.substr(at, end - at));
    at = end;
  }
  return characters;
}

// Beyond ASCII, or an ASCII letter: what another letter case may change.
bool mayChangeCase(std::string_view character) {
  const auto first = static_cast<unsigned char>(character.front());
  return first >= 0x80 || isAsciiLetter(first);
}

std::string shapeOf(std::string_view name) {
  std::string shape;
  // Each letter or non-ASCII character becomes the same byte 0x01 and any other byte stays, so
  // "kelvin" and the Kelvin sign followed by "elvin" both give six 0x01 bytes.
  for (std::string_view character : charactersOf(name)) shape += mayChangeCase(character) ? '\x01' : character.front();
  return shape;
}

bool mayBeOneName(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> left = charactersOf(a), right = charactersOf(b);
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    const auto first = static_cast<unsigned char>(left[index].front()), second = static_cast<unsigned char>(right[index].front());
    // Two ASCII characters must be equal after lowerByte; otherwise both must be a letter or
    // beyond ASCII, so a digit or a dot never matches a character beyond ASCII.
    if (first < 0x80 && second < 0x80) {
      if (lowerByte(static_cast<char>(first)) != lowerByte(static_cast<char>(second))) return false;
    } else if (!mayChangeCase(left[index]) || !mayChangeCase(right[index])) {
      return false;
    }
  }
  return true;
}

}  // namespace

NamesInAnyCase::NamesInAnyCase(const std::unordered_set<std::string>& names) {
  for (const std::string& name : names) byShape_.emplace(shapeOf(name), name);
}

bool NamesInAnyCase::mayHold(std::string_view name) const {
  // An equal shape is needed but not enough: "a.r01" and "b.r01" share one, and mayBeOneName
  // rejects the pair.
  auto [first, last] = byShape_.equal_range(shapeOf(name));
  return std::any_of(first, last, [&](const auto& held) { return mayBeOneName(held.second, name); });
}

std::string trimBlanks(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  // Empty or all blanks: nothing is left.
  if (first == std::string::npos) return {};
  // A non-blank byte exists here, so find_last_not_of succeeds; for "  a b  " first is 2 and last
  // is 4, giving the 3 bytes "a b".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty `from` would match at every position, so the text comes back unchanged.
  if (from.empty()) return text;
  // Built anew rather than replaced in place: each in-place replacement would move the rest of the
  // text, and an NFO of many lines would cost the square of its size.
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  // The next search starts at copied, past the last match, so inserted text is never searched:
  // "aaaa" with "aa" to "b" gives "bb".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    result.append(text, copied, at - copied);
    result += to;
    copied = at + from.size();
  }
  result.append(text, copied, std::string::npos);
  return result;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // An empty separator matches nowhere, so the whole text is the only part.
    std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator, start);
    // With no separator left, the rest of the text is the last part; "|" split on "|" gives two
    // empty parts.
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + separator.size();
  }
}

std::string joinText(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

std::string normalizeDecimal(const std::string& text) {
  if (isBlank(text)) return {};
  std::string result;
  bool markWritten = false;
  // The walk runs from the right, so the first mark met is the rightmost: "1.000,5" reads 5, ","
  // written as ".", 000, "." dropped, 1, which is "5.0001" reversed to "1000.5".
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (!isDecimalMark(*it)) {
      result += *it;
    } else if (!markWritten) {
      result += '.';
      markWritten = true;
    }
  }
  std::reverse(result.begin(), result.end());
  return result;
}

std::string stripNewlines(const std::string& text) { return isBlank(text) ? std::string() : withoutLineBreaks(text); }

bool containsNoCase(const std::string& text, std::string_view part) {
  return lowerCase(text).find(lowerCase(std::string(part))) != std::string::npos;
}

std::string replaceAllNoCase(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  // The search runs in the upper-cased copies, but the bytes are copied from text; upperCase keeps
  // every length, so positions found in upperText hold in text.
  const std::string upperText = upperCase(text), upperFrom = upperCase(from);
  std::string result;
  std::size_t at = 0;
  // Moving on past the match means no replacement is searched again.
  for (std::size_t found; (found = upperText.find(upperFrom, at)) != std::string::npos; at = found + from.size()) {
    result += text.substr(at, found - at) + to;
  }
  return result + text.substr(at);
}

std::string withoutLineBreaks(std::string_view text) { return withoutChars(text, "\r\n"); }

std::string withoutChars(std::string_view text, std::string_view dropped) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (dropped.find(c) == std::string_view::npos) result += c;
  }
  return result;
}

std::string blankedChars(std::string_view text, std::string_view blanked) {
  std::string result(text);
  for (char& c : result) {
    if (blanked.find(c) != std::string_view::npos) c = ' ';
  }
  return result;
}

std::string cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) {
  // The text is longer than maxBytes past this point, so text[maxBytes] exists and continues(cut)
  // never reads past the end.
  if (text.size() <= maxBytes) return std::string(text);
  // The byte after the cut continues a character (10xxxxxx): the cut moves back to where that
  // character starts, at most the three bytes a UTF-8 character continues for.
  constexpr std::size_t kMostContinuationBytes = 3;
  auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t cut = maxBytes;
  // Example: a four-byte character then "x", with maxBytes 3: bytes 3, 2 and 1 continue, so cut
  // falls to 0 and the result is empty.
  for (std::size_t back = 0; back < kMostContinuationBytes && cut > 0 && continues(cut); ++back) --cut;
  // Five 0x80 bytes with maxBytes 2 step back to 0, which still continues, so they are cut at 2.
  if (continues(cut)) cut = maxBytes;  // no UTF-8 character here: a plain byte cut
  return std::string(text.substr(0, cut));
}

std::string toForwardSlashes(const std::string& path) { return replaceAll(path, "\\", "/"); }

std::string withTrailingSlash(const std::string& path) {
  if (isBlank(path)) return {};
  char last = path.back();
  // A trailing blank is not a slash: "C:\ftp " becomes "C:\ftp /".
  return last == '\\' || last == '/' ? path : path + "/";
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string shortPath(const std::string& path) {
  // Built once on the first call and shared by later calls.
  static const Regex fileName(R"(\.([A-Z\d]{1,5})$)", true, false);
  bool takenAsFile = fileName.test(path);
  // The name alone chooses between the file test and the folder test, so a folder named
  // "Some.Release.Disc2" throws.
  if (takenAsFile ? fs::fileExists(path) : fs::folderExists(path)) return path;
  throw std::runtime_error((takenAsFile ? "File not found: " : "Path not found: ") + path);
}

}  // namespace platform
