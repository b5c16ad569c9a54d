#pragma once

#include "platform/mp3_info.h"

#include <optional>
#include <string>

namespace media_reader {

// The values platform::readMp3Info asks for, read with TagLib; nothing when the file is no MP3 (nor
// a Musepack file, named ".mpc").
std::optional<platform::Mp3Info> readMp3(const std::string& path);

}  // namespace media_reader
