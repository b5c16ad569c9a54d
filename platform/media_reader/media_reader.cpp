// The ZIP and MP3 reader the event programs start when a ZIP or MP3 upload comes
// (platform/media_reader.h): one question per run, its answer on standard output in the form of
// platform::encodeFields, its result as exit code.
//
//   test-zip <archive>                                   exit: the verdict (platform::kArchive*)
//   unpack-zip <archive> <folder> <limit> <total> <ending>...   the names written; exit 0
//   read-mp3 <file>                                      the values; exit 0, or 1 when it is no MP3
#include "platform/formatting.h"
#include "platform/media_reader.h"
#include "platform/media_reader/mp3_reading.h"
#include "platform/media_reader/zip_reading.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int answer(const std::vector<std::string>& fields, int exitCode) {
  std::string text = platform::encodeFields(fields);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return platform::kMediaReaderFailed;
  }
  return exitCode;
}

int readMp3(const std::string& path) {
  std::optional<platform::Mp3Info> info = media_reader::readMp3(path);
  if (!info) return answer({}, 1);
  return answer({info->artist, info->album, info->year, info->genre, info->firstHeaderText, info->secondHeaderText,
                 std::to_string(info->sampleRate), std::to_string(info->bitRate)},
                0);
}

int ask(const std::vector<std::string>& question) {
  const std::string& word = question.empty() ? std::string() : question[0];
  if (word == "test-zip" && question.size() == 2) return answer({}, media_reader::testZip(question[1]));
  if (word == "read-mp3" && question.size() == 2) return readMp3(question[1]);
  if (word == "unpack-zip" && question.size() >= 5) {
    const auto limit = platform::format::wholeNumber<std::uint64_t>(question[3]);
    const auto total = platform::format::wholeNumber<std::uint64_t>(question[4]);
    if (!limit || !total) return platform::kMediaReaderUsage;
    std::vector<std::string> endings(question.begin() + 5, question.end());
    return answer(media_reader::unpackZip(question[1], question[2], endings, *limit, *total), 0);
  }
  std::fprintf(stderr, "usage: %s test-zip <archive> | unpack-zip <archive> <folder> <limit> <total> <ending>... | "
               "read-mp3 <file>\n", platform::kMediaReaderName);
  return platform::kMediaReaderUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return ask(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", platform::kMediaReaderName, failure.what());
    return platform::kMediaReaderFailed;
  }
}
