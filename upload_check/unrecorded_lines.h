#pragma once

#include "records/marked_lines.h"
#include "upload_check/run_context.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brenvik {

// A check whose upload's line the upload record could not take (a full disk, the record's bound)
// keeps the line in the release's mark of unrecorded lines (unrecordedMarkPath), as it made it, with
// the upload's name as the disk spells it and the upload itself: its owner in the server's record, its
// size and its file (records::MarkedLine). A later check of the release adds exactly these lines, each
// only while its file is still that upload. No check records anything else of a file it was not
// started for.
// The mark also holds, for a while, the line of a waiting upload that its SFV found bad (markBadLine):
// taken out of the record before the file is moved and charged, it tells every later check that the
// line is no longer the record's, and the SFV's next check what to charge, should the check that
// found it bad be killed before it is done.

// The mark holds no more than this: hundreds of lines, far more than one fault leaves.
inline constexpr std::size_t kUnrecordedMarkLimit = 256 * 1024;

// The upload at the entry `entry` of the release folder: its owner in the server's record (empty where
// none is kept), its size and its file. Nothing when no file is there.
std::optional<records::UploadIdentity> uploadAt(const RunContext& context, const std::string& entry);
// The same for several entries, from one look at the server's record for all of them.
std::vector<std::optional<records::UploadIdentity>> uploadsAt(const RunContext& context,
                                                               const std::vector<std::string>& entries);

// Keeps the upload's record line in the mark, with the upload as it is now (the file under its name,
// else waiting as "-not_tested"); true when it is kept.
bool markUnrecorded(RunContext& context, const std::string& line);

// Adds the marked lines to the upload record under its lock, then removes the mark; both under the
// mark's lock. A line is added only while the record does not name its file, its file (under its
// name, else waiting as "-not_tested") is still the upload it was kept for, and it is a line of this
// record: as many fields as this site and release kind write (4 without RaidenFTPD; with it 5 for RIP
// releases, 6 or 7 for ISO and MP3), the file field its name, a user and a group. The others are
// dropped, those that are no record lines said on stderr. A line an earlier version kept counts as
// kept for its user (field 0, the oldest form) or its owner, and its size: those marks tell no file.
// The bad lines of the mark leave the record in the same rewrite (a line of an upload found bad is
// never added), each while no file stands under its name (a line of the name is then that file's, sent
// again since); each stays in the mark while its file still waits as "-not_tested", its credits not
// yet taken with the file's move. A mark whose lines the record cannot take yet stays, less what was
// dropped, for the next check, and the operator hears of it on stderr. The record's names are read
// once, whatever the number of lines. Without a mark (the ordinary road) this costs one open that
// fails. Gives how many lines were added.
int addMarkedLines(RunContext& context);

// Marks the record line `fields` of the waiting upload `upload` of the file `name` bad (MarkedLine's
// `bad`), before the line leaves the record and the file is moved and charged: a check killed on that
// road leaves the mark, so that no later check counts the line and the SFV's next check finds the
// charge. True when it is marked.
bool markBadLine(RunContext& context, const std::string& name, const records::UploadIdentity& upload,
                 const std::vector<std::string>& fields);

// The fields of a line of the mark, kept aside or marked bad, of the file `name` for `upload`: a bad
// waiting upload's line when the record has none.
std::optional<std::vector<std::string>> markedLineOf(const RunContext& context, const std::string& name,
                                                     const records::UploadIdentity& upload);

// Takes the lines of the file `name` out of the mark under its lock, as removeRecordLines takes them
// out of the record (a waiting upload its SFV found bad), and gives the fields of those kept aside or
// marked bad for `upload` (the bad file as it was before the verdict moved it): a line kept aside is
// taken back as a recorded one is. The lines of the name kept for another upload (one deleted since,
// whose uploader the server has already charged) go without being taken back. Its lines marked bad
// stay, unless `outOfRecord`: the record could not be rid of them. Nothing without a mark.
std::vector<std::vector<std::string>> takeMarkedLines(RunContext& context, const std::string& name,
                                                      const std::optional<records::UploadIdentity>& upload,
                                                      bool outOfRecord);

}  // namespace brenvik
