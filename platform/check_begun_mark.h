#pragma once

#include <string>

// The mark an upload's own check leaves on the uploaded file before it acts on what the file holds.
// The server writes an upload under its own name while it arrives, so a file another run finds may be
// cut anywhere: only its own check, which the server starts once the upload has ended, knows it whole.
// The mark is kept on the file itself, an extended attribute holding the file's device, inode, size and
// modification time as that check saw them: it goes wherever the file goes (a NUKE's rename keeps it)
// and goes with it, and another upload of the name (a new file, or the same file written again) does
// not bear it. An attribute this small needs no data block where the file system keeps it beside the
// inode (ext4, tmpfs): a full disk, which takes no byte more of any file, still takes it.
namespace platform {

enum class CheckBegun {
  kYes,      // the file bears the mark of the state it is in
  kNo,       // it bears none, or the mark of another state of it (or is no regular file)
  kNotKept,  // its file system keeps no extended attributes of users: nothing can tell
};

// Marks the regular file at `path` (never through a link) as its check sees it now. True when marked;
// false with errno set otherwise (ENOTSUP where the file system keeps no such attributes).
bool markCheckBegun(const std::string& path);

// Whether the file at `path` (a link is not followed) bears the mark of the state it is in now.
CheckBegun checkBegunOf(const std::string& path);

}  // namespace platform
