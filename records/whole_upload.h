#pragma once

#include "platform/leased_read.h"

#include <cstddef>
#include <string>

// An upload that other runs read (a release's SFV, which every check of the release reads) is written
// by the server under its own name while it arrives: another run may find it cut anywhere. It is read
// only whole, under a read lease (platform/leased_read.h).
//
// The upload's own check, which the server starts once the upload has ended, also marks the content it
// read as checked: an extended attribute on the file itself holding that content's size and CRC-32.
// The mark goes wherever the file goes (a NUKE's rename keeps it), and it names content, not a time a
// user can set: another state of the file (sent again, changed in place) does not bear it.
namespace records {

using UploadState = platform::fs::LeasedState;

struct WholeUpload {
  UploadState state = UploadState::kGone;
  std::string text;  // all of it where kWhole, else empty
  // Where kWhole: its own check's mark names this very content, or its file system keeps no such
  // mark (nothing can tell then, and every upload counts as checked, as before there was a mark).
  bool checked = false;
  // readAndMarkChecked: the errno of a mark that could not be set (0 where it was, or where none can
  // be kept).
  int markError = 0;
};

// Reads the regular file at `path` (never through a link) whole, up to `limit` bytes, as told above.
// Changes nothing. Where no lease can be taken at all (a file of another owner without the right to
// lease it, a file system without leases), nothing can tell a writer: the file is read as it stands
// and counts as whole, as it did before this test.
WholeUpload readWholeUpload(const std::string& path, std::size_t limit);

// The upload's own check: reads it as readWholeUpload does and, where it is whole, marks the content
// read as checked before letting go of the lease (no writer can come between the read and the mark).
WholeUpload readAndMarkChecked(const std::string& path, std::size_t limit);

// An upload that comes before its SFV waits untested under its "-not_tested" name, and its check marks
// the file itself so (`user.site.untested`) before it gets that name: a user may rename it back to its
// own name on the server, where only the mark still tells that no test vouches for its content. The
// mark goes with the file wherever it is renamed, and only the test of its content against the SFV
// takes it off. A file an earlier version made wait bears none: it is taken as that version took it.
// Both change the regular file at `path` (never through a link); true when the file bears the mark, or
// bears it no more, or its file system keeps no such mark.
bool markUntested(const std::string& path);
bool clearUntestedMark(const std::string& path);
// True when the regular file at `path` (never through a link) bears the mark.
bool bearsUntestedMark(const std::string& path);

}  // namespace records
