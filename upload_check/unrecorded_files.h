#pragma once

#include "upload_check/run_context.h"

namespace brenvik {

// The upload record line of a good file that the record lacks names the file's owner and group as the
// server records them; these stand in when the server records none.
inline constexpr const char* kUnknownRacer = "unknown";
inline constexpr const char* kUnknownGroup = "NoGroup";

// The files are tested (CRC or archive test) oldest first, and a run stops after this many that fail:
// every check of a busy race would otherwise test every upload still arriving. A good file is tested
// once, since it is recorded then; what is left waits for the next check.
inline constexpr int kUnrecordedTestsPerRun = 4;

// Good files of a release that are on disk but not in its upload record: files whose check passed but
// could not write the record line (a full disk). The race engines add them before they count, under
// the release's hold, so that a race never stays short of files that are there.
//
// A file is added when it lies in dirPath under its own name, is not the run's own upload (the run
// records that itself), is not named in the record, no check of it runs now (that check records it)
// and it is unchanged from its test to its line. Its line carries the owner and group the server records for it, its size, and in RaidenFTPD
// mode the speed "0" (and in an SFV release the ratio "Unlimited") of a file checked again. The lines
// go in under the record's lock, each only while the record does not name its file. A record that
// cannot be read or written is left as it is (the operator hears of the second on stderr). Each gives
// how many files were added.

// An SFV release: the racing entries of its SFV that have no "-missing" or "-not_tested" twin and
// whose CRC matches the SFV.
int recordGoodFilesOnDisk(RunContext& context);
// A RIP release: its ZIP archives that the archive tester finds good.
int recordGoodArchivesOnDisk(RunContext& context);

}  // namespace brenvik
