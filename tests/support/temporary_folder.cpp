#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsite {

namespace stdfs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::string pattern = (stdfs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern + "/";
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  stdfs::remove_all(root_, ignored);
}

void TemporaryFolder::write(const std::string& relative, const std::string& bytes) const {
  stdfs::create_directories(stdfs::path(path(relative)).parent_path());
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TemporaryFolder::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TemporaryFolder::exists(const std::string& relative) const { return stdfs::exists(path(relative)); }

void TemporaryFolder::makeFolder(const std::string& relative) const { stdfs::create_directories(path(relative)); }

WorkingFolder::WorkingFolder(const std::string& folder) : previous_(stdfs::current_path().string()) {
  stdfs::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  stdfs::current_path(previous_, ignored);
}

}  // namespace testsite
