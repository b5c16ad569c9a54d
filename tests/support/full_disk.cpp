#include "tests/support/full_disk.h"

#include "platform/descriptor_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace testsite {

FullDiskStandIn::FullDiskStandIn(std::uint64_t room, std::string folder) {
  // Compared with the paths the system gives for open files, which have every link resolved.
  if (!folder.empty()) folder_ = std::filesystem::weakly_canonical(folder).string() + "/";
  fill(room);
}

FullDiskStandIn::FullDiskStandIn(const OneFile& file) {
  const std::filesystem::path path = std::filesystem::weakly_canonical(file.path);
  folder_ = path.parent_path().string() + "/";
  name_ = path.filename().string();
  fill(0);
}

FullDiskStandIn::~FullDiskStandIn() { makeRoom(); }

void FullDiskStandIn::makeRoom() { platform::detail::standInFullDisk().reset(); }

void FullDiskStandIn::fill(std::uint64_t room) {
  platform::detail::standInFullDisk() = platform::detail::StandInDisk{folder_, room, name_};
}

namespace {

constexpr const char* kFiller = "filler";

}  // namespace

SmallFileSystem::SmallFileSystem(std::uint64_t bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "small-disk-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern + "/";
  // A mount namespace of our own (the programs we start share it) keeps the mount from outliving us;
  // where that is refused the mount goes into the current namespace and the destructor removes it.
  if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", pattern.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    whyNot_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
  }
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
  ::rmdir(root_.c_str());
}

void SmallFileSystem::fill() {
  const std::string path = root_ + kFiller;
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot make the filler");
  const std::string block(64 * 1024, 'f');
  // Whole blocks, then what single bytes still fit: a full disk takes not one byte more.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(descriptor, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(descriptor);
}

void SmallFileSystem::makeRoom() { ::unlink((root_ + kFiller).c_str()); }

TemporaryFolderBase::TemporaryFolderBase(const std::string& folder) {
  if (const char* previous = std::getenv("TMPDIR")) previous_ = previous;
  ::setenv("TMPDIR", folder.c_str(), 1);
}

TemporaryFolderBase::~TemporaryFolderBase() {
  if (previous_) {
    ::setenv("TMPDIR", previous_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace testsite
