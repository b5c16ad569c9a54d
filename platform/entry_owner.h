#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

// Who owns what the programs make and replace. A replacement (platform/file_replacement.h) gives its
// new file the owner and group of what it replaces.
//
// Whatever a run makes new (a file, a copy beside a name that held nothing, a folder) takes the
// owner and group of the folder it is made in, when the run is root's: an administrator's root run
// on a site of the server's user leaves nothing the server's user cannot change. Only root may give
// a file away, so only a root run changes anything; any other run's new files are its own, as the
// system makes them, and it makes no call more for this. Set on the new entry itself, never through
// a link (before it holds a byte, where the programs write it themselves). Where root may not set
// them (a run without the right to give files away, a file system that keeps no owners) the entry
// keeps what it has, and stderr says so in one line: "cannot give <path> the owner and group of its
// folder (<user>:<group>): it has <user>:<group>", by number. Every file and folder the programs
// make comes through takeOwnerOfItsFolder or makeOneFolder below (the database files are only
// opened, never made; the database library gives its own side files the database's owner).

namespace platform::fs {

// The owner and group of an entry.
struct EntryOwner {
  uid_t user;
  gid_t group;
};
// Who owns what is at `path` (a link's own owner, not its target's); nothing while the name holds
// nothing.
std::optional<EntryOwner> ownerOf(const std::string& path);
// Gives the new file open as `descriptor`, which takes the place of what `path` held, that entry's
// owner and group `replaced`, as far as its writer may; stderr says what the file has where it
// cannot.
void keepOwner(int descriptor, const std::string& path, const EntryOwner& replaced);

// A file or folder this run has just made at `path`, open as `descriptor` (made, or opened, without
// following a link), takes the owner and group of the folder it lies in, as the rule above says.
void takeOwnerOfItsFolder(int descriptor, const std::string& path);
// Makes one folder whose parent exists (never a missing parent), with the owner and group its parent
// gives it by takeOwnerOfItsFolder. False when it could not be made (errno says why: EEXIST when
// anything has the name).
bool makeOneFolder(const std::string& path);
// Runs `replace`, in which an outside program replaces the file at `path` by a new one (zip rewrites
// an archive into a new file that it renames over it): in a root run the file it leaves keeps the
// owner and group the file had, as a replacement of ours keeps them, and stderr says so where it
// cannot, as a replacement of ours says it.
void keepOwnerThrough(const std::string& path, const std::function<void()>& replace);
// The same for a file or folder this run has just made by another call (a folder of a unique name
// made in one step, a copy), opened here by its name without following a link, only in a root run.
void takeOwnerOfItsFolder(const std::string& made);

}  // namespace platform::fs
