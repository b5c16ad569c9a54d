#pragma once

#include <string>

namespace platform {

// The compression method of the first file header of a RAR archive (RAR 4 and RAR 5 formats), as the
// character code of its digit: 0x30 (store) up to 0x35 (best). 0 when the file is no RAR archive or
// its first file header cannot be read (truncated, damaged, encrypted headers). The file is uploaded
// by users, so every field is bounds-checked and only headers are read, never the packed data.
int readRarMethod(const std::string& path);

}  // namespace platform
