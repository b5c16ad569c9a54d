#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <unistd.h>

namespace platform::detail {

// Writes text[written..] to an open file, moving `written` on by what reached it; short writes and
// interruptions are continued. True when the whole text is written.
inline bool writeFrom(int descriptor, const std::string& text, std::size_t& written) {
  while (written < text.size()) {
    ssize_t now = ::write(descriptor, text.data() + written, text.size() - written);
    if (now < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(now);
  }
  return true;
}

inline bool writeAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  return writeFrom(descriptor, text, written);
}

}  // namespace platform::detail
