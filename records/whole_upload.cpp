#include "records/whole_upload.h"

#include "platform/crc32.h"
#include "platform/leased_read.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/xattr.h>

namespace records {

using platform::crc32Of;
using platform::fs::Descriptor;
using platform::fs::openRegularFile;

namespace {

// Short, so that name and value fit the room beside the inode: a full disk, which takes no byte more
// of any file, still takes it there (ext4, tmpfs).
constexpr const char* kCheckedMark = "user.site.checked";
// The content's size (at most 20 digits), ":" and its CRC-32 in 8 hex digits.
constexpr std::size_t kMarkLimit = 20 + 1 + 8;
// Holds no value: the file's name alone is what a user may change.
constexpr const char* kUntestedMark = "user.site.untested";

std::string markOf(std::string_view text) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32Of(text)));
  return std::to_string(text.size()) + ":" + crc;
}

// Whether the mark on the open file names `text`; true where the file system keeps no such mark.
bool markNames(int descriptor, std::string_view text) {
  char mark[kMarkLimit + 1];
  const ssize_t length = ::fgetxattr(descriptor, kCheckedMark, mark, sizeof mark);
  if (length < 0) return errno == ENOTSUP;
  return std::string_view(mark, static_cast<std::size_t>(length)) == markOf(text);
}

// Reads the upload as platform::fs::readUnderLease does, with whether its check's mark names the
// content read, and, where it is whole, calls `whileHeld` with the open file and that content before the
// lease is let go.
WholeUpload readUnderLease(const std::string& path, std::size_t limit,
                           const std::function<void(int descriptor, const std::string& text, WholeUpload& upload)>& whileHeld) {
  WholeUpload upload;
  platform::fs::LeasedRead read = platform::fs::readUnderLease(path, limit, [&](int descriptor, const std::string& text) {
    upload.checked = markNames(descriptor, text);
    whileHeld(descriptor, text, upload);
  });
  upload.state = read.state;
  upload.text = std::move(read.text);
  return upload;
}

}  // namespace

bool markUntested(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  if (file.get() < 0) return false;
  return ::fsetxattr(file.get(), kUntestedMark, "", 0, 0) == 0 || errno == ENOTSUP;
}

bool clearUntestedMark(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  if (file.get() < 0) return false;
  return ::fremovexattr(file.get(), kUntestedMark) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool bearsUntestedMark(const std::string& path) {
  const Descriptor file(openRegularFile(path));
  return file.get() >= 0 && ::fgetxattr(file.get(), kUntestedMark, nullptr, 0) >= 0;
}

WholeUpload readWholeUpload(const std::string& path, std::size_t limit) {
  return readUnderLease(path, limit, [](int, const std::string&, WholeUpload&) {});
}

WholeUpload readAndMarkChecked(const std::string& path, std::size_t limit) {
  return readUnderLease(path, limit, [](int descriptor, const std::string& text, WholeUpload& upload) {
    if (upload.checked) return;
    const std::string mark = markOf(text);
    if (::fsetxattr(descriptor, kCheckedMark, mark.data(), mark.size(), 0) == 0) {
      upload.checked = true;
    } else if (errno == ENOTSUP) {
      upload.checked = true;  // nothing can keep the mark here: it counts as every upload did before
    } else {
      upload.markError = errno;
    }
  });
}

}  // namespace records
