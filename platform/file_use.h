#pragma once

#include <string>

namespace platform {

// Marks a file as the one a run works on, for the object's life: a shared advisory lock on the file
// itself, so that another run can tell a file whose check still runs from one whose check has ended.
// Neither the file's bytes nor its name are touched; any number of runs may use one file at once.
class FileUse {
 public:
  explicit FileUse(const std::string& path);
  ~FileUse();
  FileUse(const FileUse&) = delete;
  FileUse& operator=(const FileUse&) = delete;

  // True when a run (this process's other uses included) holds a use of the regular file at `path`.
  static bool inUse(const std::string& path);

 private:
  int descriptor_ = -1;
};

}  // namespace platform
