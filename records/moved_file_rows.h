#pragma once

#include <string>

// Settling the server's record after a check killed while it moved the files that waited for their
// SFV: the mark of moving files it left (records/moving_file_marks.h) says which rows follow which
// file.
namespace records {

class ServerControl;

// Puts the server's record of `folder` (ending in "/") right after the files the mark at `mark` lists:
// a file no longer under the name it had that is found, the same file, under a name it may take gets
// the row of that name (where that name still has one); one found under none loses it. Then the
// control makes every change it has gathered (applyGathered: those of every folder, not only these),
// and the mark goes once the record says so. True when no mark is left; without a mark (the ordinary
// road) this costs one open that fails.
bool settleMovedRowsAndApplyGathered(ServerControl& server, const std::string& folder, const std::string& mark);

}  // namespace records
