#include "tests/support/temporary_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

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

// Written through a descriptor closed at exec: a program another thread of the test starts meanwhile
// must not inherit it, or the file would stay open for writing while that program runs, and a check
// would take it for an upload the server still writes.
void TemporaryFolder::write(const std::string& relative, const std::string& bytes) const {
  stdfs::create_directories(stdfs::path(path(relative)).parent_path());
  const int descriptor = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw std::runtime_error("cannot write " + path(relative));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ::close(descriptor);
      throw std::runtime_error("cannot write " + path(relative));
    }
    done += static_cast<std::size_t>(wrote);
  }
  ::close(descriptor);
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
