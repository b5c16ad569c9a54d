/*
 * Splits the server's "|"-joined argument line into fields and flags a line whose field boundaries
 * are uncertain; it also checks event ids and rejoins argv into one line.
 */
#include "platform/argument_line.h"

#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

std::string withoutQuotes(const std::string& field) {
  std::string result;
  for (char c : field) {
    if (c != '"') result += c;
  }
  return result;
}

// A field of an unquoted line may itself be quoted as a whole; a quote anywhere else means the
// line's own quoting was lost and the fields cannot be told apart.
bool quotedAsAWhole(const std::string& field) {
  std::size_t quotes = 0;
  for (char c : field) quotes += c == '"';
  return quotes == 0 || (quotes == 2 && field.front() == '"' && field.back() == '"');
}

}  // namespace

ArgumentFields splitArgumentLine(std::string_view text, std::size_t mostFields,
                                 std::initializer_list<std::size_t> fieldsKeepingQuotes) {
  ArgumentFields line;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    // Drops the outer quotes and splits at quote-bar-quote: "a"|"b|c" gives the fields a and b|c.
    line.fields = splitText(text.substr(1, text.size() - 2), "\"|\"");
    for (std::size_t index = 0; index < line.fields.size(); ++index) {
      std::string& field = line.fields[index];
      // A quote left beside a bar means a boundary lost one of its quotes: in "a"|"x"|y" the field
      // x"|y is ambiguous.
      if (field.find("\"|") != std::string::npos || field.find("|\"") != std::string::npos) line.ambiguous = true;
      // The index is checked after the ambiguity test, so a field that keeps its quotes can still
      // make the line ambiguous.
      bool keepsQuotes = std::find(fieldsKeepingQuotes.begin(), fieldsKeepingQuotes.end(), index) != fieldsKeepingQuotes.end();
      if (!keepsQuotes) field = withoutQuotes(field);
    }
  } else {
    line.fields = splitText(text, "|");
    for (auto& field : line.fields) {
      // Each field needs no quote or exactly one pair at its ends; Rac"ers has a single quote and
      // is ambiguous.
      if (!quotedAsAWhole(field)) line.ambiguous = true;
      field = withoutQuotes(field);
    }
  }
  // Too many fields is flagged, but the fields are still filled in.
  if (line.fields.size() > mostFields) line.ambiguous = true;
  return line;
}

bool isEventIdToken(std::string_view eventId) {
  bool suffix = false;
  for (char c : eventId) {
    // Only the first "+" starts the suffix; a second one falls to the check below and fails, as in
    // "1+2+3".
    if (c == '+' && !suffix) {
      suffix = true;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
      return false;
    }
  }
  return true;
}

bool isPlainEventId(std::string_view eventId) {
  return isEventIdToken(eventId) &&
         std::any_of(eventId.begin(), eventId.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string argumentText(int argc, char** argv) {
  std::string text;
  // argv[0] is skipped, so argc 1 gives an empty line.
  for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
  return text;
}

}  // namespace platform
