#include "platform/mp3_info.h"

namespace platform {

std::optional<Mp3Info> readMp3Info(const std::string&) { return std::nullopt; }

}  // namespace platform
