/*
 * Reads an MP3 file's tag and stream values by asking the media reader with "read-mp3" and the
 * path, then mapping its eight answer fields into Mp3Info.
 */
#include "platform/mp3_info.h"

#include "platform/formatting.h"
#include "platform/media_reader.h"

namespace platform {

std::optional<Mp3Info> readMp3Info(const std::string& path) {
  std::optional<MediaReaderAnswer> answer = askMediaReader({"read-mp3", path});
  // No reader, or no MP3: the file's values stay unknown.
  if (!answer || answer->exitCode != 0 || answer->fields.size() != 8) return std::nullopt;
  const std::vector<std::string>& field = answer->fields;
  // Fields 6 and 7 are the sample rate and the bit rate; if either fails to parse, the result is
  // nullopt.
  std::optional<int> sampleRate = format::wholeNumber<int>(field[6]), bitRate = format::wholeNumber<int>(field[7]);
  if (!sampleRate || !bitRate) return std::nullopt;
  return Mp3Info{field[0], field[1], field[2], field[3], field[4], field[5], *sampleRate, *bitRate};
}

}  // namespace platform
