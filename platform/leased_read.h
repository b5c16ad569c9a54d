#pragma once

#include <cstddef>
#include <functional>
#include <string>

// A file that other runs read while the server may still write it (a release's SFV) is whole once
// nobody has it open for writing, and it is read here only so: under a read lease on the very
// descriptor it is read from, which the kernel grants only while no one has the file open for writing
// and which keeps any new writer's open waiting until the read is done. What was read is then all of
// one state of the file, whatever a user does to its name or its times.
namespace platform::fs {

enum class LeasedState {
  kWhole,       // nobody writes it (or nothing can tell: below): the text is all of it
  kArriving,    // someone has it open for writing, or began to open it so while it was read
  kGone,        // no file by that name
  kUnreadable,  // a link, no regular file, larger than the limit, or a read that failed
};

struct LeasedRead {
  LeasedState state = LeasedState::kGone;
  std::string text;  // all of it where kWhole, else empty
};

// Reads the regular file at `path` (never through a link) whole, up to `limit` bytes, under a read
// lease and, where it is whole, calls `whileHeld` with the open file and its text before the lease is
// let go (no writer can come between). Where no lease can be taken at all (a file of another owner
// without the right to lease it, a file system without leases), nothing can tell a writer: the file is
// read as it stands and counts as whole.
LeasedRead readUnderLease(const std::string& path, std::size_t limit,
                          const std::function<void(int descriptor, const std::string& text)>& whileHeld);

// An open file, closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// The regular file at `path`, opened for reading only, never through a link (nor waiting on a FIFO):
// -1 for anything else.
int openRegularFile(const std::string& path);

}  // namespace platform::fs
