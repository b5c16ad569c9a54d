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

  // True when a run (this process's other uses included) holds a use of the regular file at `path`,
  // or is still writing it (markWriting).
  static bool inUse(const std::string& path);
  // Marks a file this run has just made and is writing (a temporary copy) as in use until the open
  // file description of `descriptor` closes: process ids do not reach across pid namespaces, this
  // mark does. A file so marked takes no other use.
  static void markWriting(int descriptor);

 private:
  int descriptor_ = -1;
};

}  // namespace platform
