/*
 * Finds the separate reader program and runs it with a question as its arguments, under a time
 * limit and an output limit. It then turns the reader's exit code and standard output into a
 * MediaReaderAnswer. The output uses length-prefixed fields: encodeFields writes them and
 * decodeFields reads them back, refusing any text not exactly in that form. askMediaReader reports
 * every failure once on stderr and returns nothing, so a caller sees either a readable answer or
 * none.
 */
#include "platform/media_reader.h"

#include "platform/file_system.h"
#include "platform/process.h"

#include <cstdio>

#ifndef SITE_HELPER_FOLDER
#define SITE_HELPER_FOLDER ""
#endif

namespace platform {

std::optional<std::string> mediaReaderPath() {
  const std::string built = std::string(SITE_HELPER_FOLDER) + "/" + kMediaReaderName;
  for (const std::string& path : {fs::programFolder() + kMediaReaderName, built}) {
    if (isProgramFile(path)) return path;
  }
  std::fprintf(stderr, "cannot find the ZIP and MP3 reader %s (looked beside the program and in %s)\n",
               kMediaReaderName, SITE_HELPER_FOLDER);
  return std::nullopt;
}

std::optional<MediaReaderAnswer> askMediaReader(const std::vector<std::string>& question,
                                                const std::optional<std::string>& reader) {
  // A reader given by the caller skips the search entirely.
  std::optional<std::string> path = reader ? reader : mediaReaderPath();
  if (!path) return std::nullopt;
  std::vector<std::string> argv{*path};
  argv.insert(argv.end(), question.begin(), question.end());
  CapturedRun run = runAndCapture(argv, kMediaReaderLimit, kMediaReaderOutputLimit);
  const char* failure = nullptr;
  std::optional<std::vector<std::string>> fields;
  if (!run.outcome.started) {
    failure = "could not be started";
  } else if (run.outcome.timedOut) {
    failure = "was stopped at its time limit";
  } else if (run.outputCut) {
    failure = "answered more than it may";
  } else if (!run.outcome.exitCode || *run.outcome.exitCode >= kMediaReaderUsage) {
    failure = "failed";
  } else if (!(fields = decodeFields(run.output))) {
    failure = "gave an answer that cannot be read";
  }
  if (failure != nullptr) {
    std::fprintf(stderr, "the ZIP and MP3 reader %s %s\n", path->c_str(), failure);
    return std::nullopt;
  }
  return MediaReaderAnswer{*run.outcome.exitCode, std::move(*fields)};
}

std::string encodeFields(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += std::to_string(field.size()) + ":" + field + "\n";
  return text;
}

std::optional<std::vector<std::string>> decodeFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t colon = text.find(':', at);
    // At most nine digits are accepted, so the length cannot overflow size_t.
    if (colon == std::string::npos || colon == at || colon - at > 9) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t digit = at; digit < colon; ++digit) {
      if (text[digit] < '0' || text[digit] > '9') return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(text[digit] - '0');
    }
    std::size_t start = colon + 1;
    // For "3:abc\n", the colon is at 1, start is 2 and text[5] is the newline, so the next field
    // starts at 6, the end of the text. For "3:abc", start+length equals the size, so it is
    // refused.
    if (length > text.size() - start || start + length >= text.size() || text[start + length] != '\n') {
      return std::nullopt;
    }
    fields.push_back(text.substr(start, length));
    at = start + length + 1;
  }
  return fields;
}

}  // namespace platform
