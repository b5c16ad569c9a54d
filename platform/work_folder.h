#pragma once

#include <optional>
#include <string>

namespace platform {

// A folder of one run's own below a shared parent, so that two runs working at once (two users
// viewing NFOs) never see or delete each other's files. It is removed with everything in it when the
// object ends; links inside are removed, never followed.
class WorkFolder {
 public:
  // Makes the parent when it is missing, then a fresh folder in it whose name begins with `prefix`.
  // Nothing when either cannot be made.
  static std::optional<WorkFolder> create(const std::string& parent, const std::string& prefix);

  ~WorkFolder();
  WorkFolder(WorkFolder&& other) noexcept;
  WorkFolder& operator=(WorkFolder&& other) noexcept;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The folder's path, ending in "/".
  const std::string& path() const { return path_; }

 private:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  void remove();

  std::string path_;
};

}  // namespace platform
