#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Text helpers every program uses alike. Text is bytes; case changes touch ASCII letters only.
namespace platform {

// One byte as upperCase and lowerCase make it: only ASCII letters change, whatever locale a program
// has set.
constexpr char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Blank-free: empty, or only blanks.
bool isBlank(const std::string& text);
std::string upperCase(std::string text);
std::string lowerCase(std::string text);
bool equalsNoCase(const std::string& a, const std::string& b);
// True when the text begins with `start`, compared without regard to case.
bool startsWithNoCase(std::string_view text, std::string_view start);
// True when the text ends in `ending`, compared without regard to case.
bool endsWithNoCase(std::string_view text, std::string_view ending);
// True when `part` stands anywhere in the text, compared without regard to case.
bool containsNoCase(const std::string& text, std::string_view part);
// Names this system compares without regard to letter case fold ASCII letters (equalsNoCase). The
// server may spell a name with any letter in another case, beyond ASCII too, and this system has no
// table of those: where taking one name in two spellings for two names would lose data (a sweep that
// deletes what no row names), such names are held here. It may take two names for one, never one name
// in two letter cases for two: ASCII letters compare without regard to case, a character beyond ASCII
// (UTF-8; a byte that begins none counts as one) matches any letter or such character, every other
// character only itself.
class NamesInAnyCase {
 public:
  explicit NamesInAnyCase(const std::unordered_set<std::string>& names);
  // True when a name held may be `name` in another letter case.
  bool mayHold(std::string_view name) const;

 private:
  // Each name by its characters with every letter, ASCII or not, made one mark: equal for any two
  // names that may be one, so a look-up compares only the few that share it.
  std::unordered_multimap<std::string, std::string> byShape_;
};

// The text without its leading and trailing blanks (tabs and other characters stay).
std::string trimBlanks(const std::string& text);

std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// The same with `from` found in any letter case.
std::string replaceAllNoCase(const std::string& text, const std::string& from, const std::string& to);
// The parts between the separators: "a||b" gives a, empty, b; an empty text gives one empty part.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

// The parts joined with the separator between them (none after the last).
std::string joinText(const std::vector<std::string>& parts, std::string_view separator);

// The rightmost of ",", ".", blank and no-break space becomes ".", the others are dropped, so that
// every number shown has "." as its only mark. A blank text gives the empty text.
std::string normalizeDecimal(const std::string& text);
// Every CR and LF removed; a blank text gives the empty text.
std::string stripNewlines(const std::string& text);
// Every CR and LF removed, all else kept: outside text written into a line-based file cannot start a
// line of its own.
std::string withoutLineBreaks(std::string_view text);
// The text without any of the characters of `dropped`: outside text written as one field of a record
// line (fields split on "|", a TAB ...) can then end neither its field nor its line.
std::string withoutChars(std::string_view text, std::string_view dropped);
// The same with each of them made a blank instead.
std::string blankedChars(std::string_view text, std::string_view blanked);

// The text cut to at most `maxBytes` bytes, never inside a UTF-8 character: a name cut to the file
// system's limit stays a name that reads whole. Text that is not UTF-8 loses at most three more bytes.
std::string cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes);

// Settings and argument lines may write paths with "\"; the programs use "/".
std::string toForwardSlashes(const std::string& path);
// "/" appended unless the text ends in "\" or "/"; a blank text gives the empty text.
std::string withTrailingSlash(const std::string& path);
// The path without the "/" it ends in (any number of them); the root "/" stays.
std::string withoutTrailingSlash(std::string path);
// The path as a command line takes it; throws std::runtime_error when it does not exist as what its
// name says (a name ending in a dot and one to five letters or digits is a file, anything else a folder).
std::string shortPath(const std::string& path);

}  // namespace platform
