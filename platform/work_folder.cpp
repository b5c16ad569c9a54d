#include "platform/work_folder.h"

#include "platform/entry_owner.h"
#include "platform/file_system.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

std::optional<WorkFolder> WorkFolder::create(const std::string& parent, const std::string& prefix) {
  if (parent.empty() || prefix.find('/') != std::string::npos) return std::nullopt;
  std::string folder = parent.back() == '/' ? parent : parent + "/";
  if (!fs::folderExists(folder) && !fs::createFolder(folder)) return std::nullopt;
  std::string pattern = folder + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp picks a name nobody has and makes the folder in one step, private to this user.
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  fs::takeOwnerOfItsFolder(std::string(name.data()));
  return WorkFolder(std::string(name.data()) + "/");
}

WorkFolder::~WorkFolder() { remove(); }

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

void WorkFolder::remove() {
  if (path_.empty()) return;
  std::error_code error;
  // remove_all removes a link itself and does not descend through it.
  std::filesystem::remove_all(path_, error);
  path_.clear();
}

}  // namespace platform
