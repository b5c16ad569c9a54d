#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// ZIP archives and MP3 files are read by a program of their own, which links libzip and TagLib: the
// event programs start once per server event, most events need neither library, and a program that
// carries no shared library at all starts fastest. Only a ZIP or MP3 upload pays for starting it.
inline constexpr const char* kMediaReaderName = "site_media_reader";

// How long one question to the reader may take: testing a large archive reads all of it.
inline constexpr std::chrono::milliseconds kMediaReaderLimit{120000};
// The most an answer may hold: a list of entry names or a few tag values.
inline constexpr std::size_t kMediaReaderOutputLimit = 1024 * 1024;

// The reader's exit codes other than a question's own results (which are below these).
inline constexpr int kMediaReaderUsage = 100;   // a question it does not know
inline constexpr int kMediaReaderFailed = 101;  // reading failed in a way it could not answer

// The reader beside the running program (an installation), else the one the build made; nothing,
// said on stderr, when neither is there.
std::optional<std::string> mediaReaderPath();

struct MediaReaderAnswer {
  int exitCode = 0;
  std::vector<std::string> fields;
};

// Asks the reader at `reader` (nothing: where mediaReaderPath finds it). Nothing, said on stderr, when
// it cannot be started, is stopped at the limit, ends by a signal or by kMediaReaderUsage or
// kMediaReaderFailed, or answers in a form that cannot be read: whatever asked then fails its check.
std::optional<MediaReaderAnswer> askMediaReader(const std::vector<std::string>& question,
                                                const std::optional<std::string>& reader = std::nullopt);

// The answer's form: each field as its length in decimal, ":", its bytes and "\n", so that a field
// (an entry name, a tag value) may hold any byte, line ends too.
std::string encodeFields(const std::vector<std::string>& fields);
std::optional<std::vector<std::string>> decodeFields(const std::string& text);

}  // namespace platform
