#include "platform/folder_tree.h"

#include "platform/server_control.h"

#include <filesystem>
#include <system_error>

namespace platform::fs {

namespace stdfs = std::filesystem;

std::optional<std::uint64_t> folderTreeSize(const std::string& folder) {
  std::error_code error;
  if (!stdfs::is_directory(stdfs::symlink_status(folder, error))) return std::nullopt;
  stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::none, error);
  if (error) return std::nullopt;
  std::uint64_t total = 0;
  // Stepped with an error code: a folder below that cannot be read must not throw out of the walk.
  for (; it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    stdfs::file_status status = it->symlink_status(entryError);
    if (entryError) return std::nullopt;
    if (!stdfs::is_regular_file(status)) continue;
    if (AclFileServerControl::isRecordFile(it->path().filename().string())) continue;
    std::uintmax_t size = it->file_size(entryError);
    if (entryError) return std::nullopt;
    total += size;
  }
  if (error) return std::nullopt;
  return total;
}

}  // namespace platform::fs
