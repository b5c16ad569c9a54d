#pragma once

#include "records/moving_file_marks.h"
#include "upload_check/run_context.h"

#include <vector>

namespace brenvik {

// While a check renames files of its release (its own upload to its waiting name, the files that
// waited for their SFV), the server's record still names them as they were: the check changes the
// record once, at its end. Before the first rename it writes the mark of moving files
// (records::kMovingExtension: each file, the name it had and the names it may take), and the mark
// goes once the record says where they went (removeMovingMarkWhenRecorded). A check killed between
// leaves it, and the release's next run gives each file that moved the row of the name it had
// (records::settleMovedRowsAndApplyGathered). Only where the server keeps a row for every upload (RaidenFTPD).

// Writes the mark of `files` before they move; true when it was written (or none is wanted).
bool markMovingFiles(RunContext& context, const std::vector<records::MovingFile>& files);
// The mark goes once the server's record holds the run's changes of the release, and stays where that
// fails.
void removeMovingMarkWhenRecorded(RunContext& context);

}  // namespace brenvik
