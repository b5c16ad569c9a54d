#include "platform/check_begun_mark.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Short, so that name and value fit the room beside the inode.
constexpr const char* kCheckBegun = "user.site.check_begun";
// device, inode, size and modification time in nanoseconds, each at most 20 digits, and 3 ":".
constexpr std::size_t kMarkLimit = 4 * 20 + 3;

// The file at `path`, opened to read its attributes: never a link, and no wait on a FIFO's writer.
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& path)
      : descriptor_(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int descriptor() const { return descriptor_; }
  // Its state now; nothing for anything but a regular file.
  std::optional<std::string> state() const {
    struct stat info{};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
      errno = EINVAL;
      return std::nullopt;
    }
    const std::int64_t changed = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ":" + std::to_string(static_cast<std::uint64_t>(info.st_ino)) +
           ":" + std::to_string(static_cast<std::uint64_t>(info.st_size)) + ":" + std::to_string(changed);
  }

 private:
  int descriptor_;
};

}  // namespace

bool markCheckBegun(const std::string& path) {
  const OpenedFile file(path);
  const std::optional<std::string> state = file.state();
  return state && ::fsetxattr(file.descriptor(), kCheckBegun, state->data(), state->size(), 0) == 0;
}

CheckBegun checkBegunOf(const std::string& path) {
  const OpenedFile file(path);
  const std::optional<std::string> state = file.state();
  if (!state) return CheckBegun::kNo;
  char mark[kMarkLimit + 1];
  const ssize_t length = ::fgetxattr(file.descriptor(), kCheckBegun, mark, sizeof mark);
  if (length < 0) return errno == ENOTSUP ? CheckBegun::kNotKept : CheckBegun::kNo;
  return std::string(mark, static_cast<std::size_t>(length)) == *state ? CheckBegun::kYes : CheckBegun::kNo;
}

}  // namespace platform
