#include "platform/entry_owner.h"

#include "platform/path_names.h"
#include "platform/text_helpers.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// Sets the owner and group `wanted` on the open file as far as its writer may; false, with what the file
// has then in `made` (as far as it could be read), when it could not set both or could not tell what
// the file has. A writer that may not set the owner (another user's file) keeps the group where it
// can: it may be in that group.
bool giveOwner(int descriptor, const EntryOwner& wanted, struct stat& made) {
  if (::fstat(descriptor, &made) != 0) return false;
  if (made.st_uid == wanted.user && made.st_gid == wanted.group) return true;
  const uid_t user = made.st_uid == wanted.user ? static_cast<uid_t>(-1) : wanted.user;
  const gid_t group = made.st_gid == wanted.group ? static_cast<gid_t>(-1) : wanted.group;
  if (::fchown(descriptor, user, group) == 0) return true;
  if (group != static_cast<gid_t>(-1) && user != static_cast<uid_t>(-1)) {
    [[maybe_unused]] int ignored = ::fchown(descriptor, static_cast<uid_t>(-1), group);
  }
  // What the file has now, for the caller's line; before that change where it cannot be read again.
  struct stat after{};
  if (::fstat(descriptor, &after) == 0) made = after;
  return false;
}

// Whether this run is root's, the one user that may give what it makes to another. Asked first of
// the ids the kernel handed the program at its start, which costs no call: a run started as anyone
// else makes no call more than it made before. A process that gave root up since (a test's child
// before it acts as another user) is told by the system.
bool runByRoot() { return ::getauxval(AT_EUID) == 0 && ::geteuid() == 0; }

}  // namespace

std::optional<EntryOwner> ownerOf(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryOwner{info.st_uid, info.st_gid};
}

// The new file gets the owner and group of the file it replaces, as far as its writer may: the
// server's files stay readable by the server when an administrator's root run (or a program started
// as another user) replaces them. Set on the open copy before it holds a byte or gets its mode (a
// change of owner clears set-id bits), so the file is never in place with another owner. A writer
// that may not set them (another user's file; a group it is not in) keeps the group where it can and
// says once what the file has now: its user may no longer read it.
void keepOwner(int descriptor, const std::string& path, const EntryOwner& replaced) {
  struct stat made{};
  if (giveOwner(descriptor, replaced, made)) return;
  std::fprintf(stderr, "cannot keep the owner and group of %s (%lu:%lu): the new file has %lu:%lu\n", path.c_str(),
               static_cast<unsigned long>(replaced.user), static_cast<unsigned long>(replaced.group),
               static_cast<unsigned long>(made.st_uid), static_cast<unsigned long>(made.st_gid));
  std::fflush(stderr);
}

void takeOwnerOfItsFolder(int descriptor, const std::string& path) {
  if (descriptor < 0 || !runByRoot()) return;
  const std::string folder = folderOf(withoutTrailingSlash(path));
  struct stat holder{};
  if (::stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) return;
  struct stat made{};
  if (giveOwner(descriptor, {holder.st_uid, holder.st_gid}, made)) return;
  std::fprintf(stderr, "cannot give %s the owner and group of its folder (%lu:%lu): it has %lu:%lu\n", path.c_str(),
               static_cast<unsigned long>(holder.st_uid), static_cast<unsigned long>(holder.st_gid),
               static_cast<unsigned long>(made.st_uid), static_cast<unsigned long>(made.st_gid));
  std::fflush(stderr);
}

void takeOwnerOfItsFolder(const std::string& made) {
  if (!runByRoot()) return;
  // Without waiting: what has the name now may be a pipe put there since.
  const int descriptor = ::open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return;
  takeOwnerOfItsFolder(descriptor, made);
  ::close(descriptor);
}

void keepOwnerThrough(const std::string& path, const std::function<void()>& replace) {
  struct stat before{};
  if (!runByRoot() || ::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
    replace();
    return;
  }
  replace();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat after{};
  if (::fstat(descriptor, &after) == 0 && S_ISREG(after.st_mode)) keepOwner(descriptor, path, {before.st_uid, before.st_gid});
  ::close(descriptor);
}

bool makeOneFolder(const std::string& path) {
  const std::string folder = withoutTrailingSlash(path);
  if (folder.empty() || ::mkdir(folder.c_str(), 0777) != 0) return false;
  takeOwnerOfItsFolder(folder);
  return true;
}

}  // namespace platform::fs
