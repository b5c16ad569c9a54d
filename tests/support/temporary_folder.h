#pragma once

#include <string>

namespace testsite {

// A folder of its own for one test, removed with everything in it when the test ends.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& root() const { return root_; }  // ends in "/"
  std::string path(const std::string& relative) const { return root_ + relative; }

  // Writes the bytes, making missing folders; read gives the empty text for a missing file.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void makeFolder(const std::string& relative) const;

 private:
  std::string root_;
};

// Makes a folder the current one for its life: error.log and other files written "here" land in
// the test's own folder. The folder it left is current again afterwards.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace testsite
