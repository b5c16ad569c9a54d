#pragma once

#include <optional>
#include <string>

namespace platform {

// The tag and stream values of one MP3 file.
struct Mp3Info {
  std::string artist, album, year, genre;
  std::string firstHeaderText;   // the channel mode, e.g. "Joint Stereo"
  std::string secondHeaderText;  // the stream kind, e.g. "MPEG 1 Layer III"
  int sampleRate = 0;            // Hz
  int bitRate = 1;               // bit/s; 1 when the file gives none
};

// Reads an MP3 file's tag and stream values; nullopt when the file cannot be read as MP3.
std::optional<Mp3Info> readMp3Info(const std::string& path);

}  // namespace platform
