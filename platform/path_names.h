#pragma once

#include <string>

// A path's folder and name, as text: nothing is looked up. Below every file operation, which tell
// their messages and make their names with them.
namespace platform::fs {

// The text up to and including the last "/" (empty when there is none), and the text after it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

}  // namespace platform::fs
