#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testsite {

// A stand-in for a full disk inside the test process: while it lives, every write the platform layer
// makes (appends, new files, rewrites) to a file below `folder` (the disk that folder lies on; every
// file when it is empty) puts at most `room` more bytes and then fails with ENOSPC, as a file system
// does when its last block is taken. Databases and files written by other processes are not affected.
// It covers the full-disk logic where no small file system can be mounted.
class FullDiskStandIn {
 public:
  explicit FullDiskStandIn(std::uint64_t room = 0, std::string folder = "");
  // Only the one file at `path` stands on the full disk, with the temporary copies that replace it
  // (named after it): a record with no room left while a smaller file beside it still finds some.
  struct OneFile {
    std::string path;
  };
  explicit FullDiskStandIn(const OneFile& file);
  ~FullDiskStandIn();
  FullDiskStandIn(const FullDiskStandIn&) = delete;
  FullDiskStandIn& operator=(const FullDiskStandIn&) = delete;

  // Space comes back: writes work again until the object is destroyed or fill() is called.
  void makeRoom();
  void fill(std::uint64_t room = 0);

 private:
  std::string folder_, name_;
};

// A small real file system (tmpfs) mounted on a fresh folder for the test's life, in a mount namespace
// of the test process's own where it can make one, so that nothing is left mounted if the process
// dies. Mounting needs root: when it is refused, mounted() is false and whyNot() tells why (the test
// then skips). The destructor unmounts, on every path.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  // The mounted folder, ending in "/".
  const std::string& root() const { return root_; }

  // Takes every free byte with a filler file (the disk is then full: the next write fails with
  // ENOSPC), and gives them back.
  void fill();
  void makeRoom();

 private:
  std::string root_;
  bool mounted_ = false;
  std::string whyNot_;
};

// Sets TMPDIR for the object's life, so that the temporary folders made meanwhile (a test site) lie
// below `folder`.
class TemporaryFolderBase {
 public:
  explicit TemporaryFolderBase(const std::string& folder);
  ~TemporaryFolderBase();
  TemporaryFolderBase(const TemporaryFolderBase&) = delete;
  TemporaryFolderBase& operator=(const TemporaryFolderBase&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsite
