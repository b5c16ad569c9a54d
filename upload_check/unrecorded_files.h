#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// The upload record line of a good file that the record lacks names the file's owner as the server
// records it; these stand in when the server records none.
inline constexpr const char* kUnknownRacer = "unknown";
inline constexpr const char* kUnknownGroup = "NoGroup";

// Adds to the upload record of an SFV release the good files that are on disk but not in it: files
// whose check passed but could not write the record line (a full disk), so that the race never stays
// short of files that are there. A file counts here when the SFV lists it as a racing entry, it lies
// under its own name with no "-missing" or "-not_tested" twin, no check of it runs now (that check
// records it itself), the record does not name it and its CRC matches the SFV. Its line carries the
// owner and group the server records for it, its size, and in RaidenFTPD mode the speed "0" and the
// ratio "Unlimited" of a file checked again. The run's own upload is left to the run. Runs under the
// release's hold; the lines are added under the record's lock and never twice. Gives how many were
// added.
int recordGoodFilesOnDisk(RunContext& context);

}  // namespace brenvik
