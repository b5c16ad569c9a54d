#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::fs {

// The total size in bytes of the regular files in a folder and in every folder below it. Links are
// not followed (one could lead out of the site, or back up the tree without end), and the server's
// own record files do not count. Nothing when the folder or a folder below it cannot be read.
std::optional<std::uint64_t> folderTreeSize(const std::string& folder);

}  // namespace platform::fs
