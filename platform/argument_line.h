#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The argument line the FTP server hands a program: fields joined by "|", each normally quoted by the
// server ("a"|"b"|"c"). Every program reads it through this one splitter, so a "|" or a quote typed
// into a name, a tagline or a command can never move a later field (such as the event id that names
// the reply file) in one program and not in another.
namespace platform {

struct ArgumentFields {
  std::vector<std::string> fields;
  // True when the fields cannot be told apart for sure; the caller then refuses the line.
  bool ambiguous = false;
};

// Splits the line. A line quoted at both ends is split on the quote-bar-quote boundary, so a "|"
// inside a field stays in it; the fields listed in `fieldsKeepingQuotes` keep quotes inside them (a
// quote may belong to a file name), every other field loses its quotes. A field holding a quote next
// to a "|" is a boundary whose other quote was lost: ambiguous. A line that is not quoted at both ends
// is split at every "|"; each field must then be quoted as a whole or not at all. More than
// `mostFields` fields is ambiguous too.
ArgumentFields splitArgumentLine(std::string_view text, std::size_t mostFields,
                                 std::initializer_list<std::size_t> fieldsKeepingQuotes = {});

// The text after the program's name: argv[1..] joined by one blank. The server may pass the line as
// one argument or split at its blanks; either way this gives back the line.
std::string argumentText(int argc, char** argv);
// The event id names the reply file, so it must be a token that keeps it in the reply folder: letters,
// digits, "-" and "_", with an optional "+" suffix of the same characters. It may be empty: the upload
// checker answers under whatever such id the server gave ("ask-onFileUploaded." for none).
bool isEventIdToken(std::string_view eventId);
// A token with at least one letter or digit: a SITE command or a hook is refused without one (an
// empty id would name the bare "site-NUKE.").
bool isPlainEventId(std::string_view eventId);

}  // namespace platform
