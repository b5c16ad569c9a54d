/*
 * Splits a path's text at its last slash.
 */
#include "platform/path_names.h"

namespace platform::fs {

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  // "a/b/c.txt" gives "a/b/" here and "c.txt" from nameOf; "c.txt" gives "" here and "c.txt" from
  // nameOf.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform::fs
