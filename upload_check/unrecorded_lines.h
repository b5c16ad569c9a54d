#pragma once

#include "upload_check/run_context.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brenvik {

// A check whose upload's line the upload record could not take (a full disk, the record's bound)
// keeps the line in the release's mark of unrecorded lines (unrecordedMarkPath), as it made it: the
// upload's name as the disk spells it, "/" (which no file name holds), then the line. A later check
// of the release adds exactly these lines. No check records anything else of a file it was not
// started for.

// The mark holds no more than this: hundreds of lines, far more than one fault leaves.
inline constexpr std::size_t kUnrecordedMarkLimit = 256 * 1024;

// Keeps the upload's record line in the mark; true when it is kept.
bool markUnrecorded(RunContext& context, const std::string& line);

// Adds the marked lines to the upload record under its lock, each only while the record does not name
// its file and the file is still in the release (under its name, or as "-not_tested" waiting for its
// SFV), then removes the mark; both under the mark's lock. A mark whose lines the record cannot take
// yet stays whole for the next check, and the operator hears of it on stderr. Without a mark (the
// ordinary road) this costs one open that fails. Gives how many lines were added.
int addMarkedLines(RunContext& context);

// Takes the marked lines of the file `name` out of the mark under its lock, as removeRecordLines
// takes them out of the record (a waiting upload its SFV found bad), and gives their fields: a line
// kept aside is taken back as a recorded one is. Nothing without a mark.
std::vector<std::vector<std::string>> takeMarkedLines(RunContext& context, const std::string& name);

}  // namespace brenvik
