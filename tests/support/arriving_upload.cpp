/*
 * Writes an upload in two stages through one open descriptor: the constructor creates or truncates
 * the file and writes the first part, arrive appends the rest and closes, and breakOff or the
 * destructor closes early. Once closed the descriptor is -1, so a later arrive throws and a second
 * close is skipped.
 */
#include "tests/support/arriving_upload.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace testsite {

namespace {

void writeAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t now = ::write(descriptor, text.data() + written, text.size() - written);
    // A write of zero or fewer bytes throws, so the loop cannot spin on a stalled descriptor.
    if (now <= 0) throw std::runtime_error("cannot write an arriving upload");
    written += static_cast<std::size_t>(now);
  }
}

}  // namespace

ArrivingUpload::ArrivingUpload(const std::string& path, const std::string& part)
    : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
  if (descriptor_ < 0) throw std::runtime_error("cannot open " + path);
  writeAll(descriptor_, part);
}

ArrivingUpload::~ArrivingUpload() { breakOff(); }

void ArrivingUpload::arrive(const std::string& rest) {
  if (descriptor_ < 0) throw std::logic_error("the upload has ended");
  writeAll(descriptor_, rest);
  breakOff();
}

void ArrivingUpload::breakOff() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace testsite
