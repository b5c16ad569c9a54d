#pragma once

#include "records/marked_lines.h"
#include "upload_check/run_context.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

// The fields of an upload record line ("|"-separated): user, file name, size in bytes, group, and in
// RaidenFTPD mode speed, ratio and (ISO and MP3 releases, when the server sent one) the server's CRC.
inline constexpr std::size_t kRecordUser = 0;
inline constexpr std::size_t kRecordFile = 1;
inline constexpr std::size_t kRecordSize = 2;
inline constexpr std::size_t kRecordGroup = 3;
inline constexpr std::size_t kRecordSpeed = 4;
inline constexpr std::size_t kRecordRatio = 5;
inline constexpr std::size_t kRecordServerCrc = 6;

// Users grow a release's upload record by uploading (one line a file), and every check reads it whole,
// so it is kept within this bound: a line that would pass it is not written (the upload is reported
// not recorded), and a record that grew past it otherwise is read only to its last whole line within it.
inline constexpr std::size_t kUploadRecordLimit = 16 * 1024 * 1024;
// The record's text as the checks read it (nothing when it is missing or no regular file).
std::optional<std::string> readUploadRecord(const std::string& path);

// The non-empty lines of a record text, read with LF or CR LF ends, without their line ends.
std::vector<std::string> recordLines(const std::string& text);
// The same lines one by one, without a copy of each: a record holds a line per upload, and every
// check reads it whole. A line is valid only during its call.
void forEachRecordLine(std::string_view text, const std::function<void(std::string_view)>& take);
std::vector<std::string> recordFields(const std::string& line);
// Field `index` of a record line, without a copy: empty where the line has fewer fields.
std::string_view recordField(std::string_view line, std::size_t index);

// A value as a record field holds it: a "|" inside (a file name may hold one) would shift the
// fields after it, so it is written "_".
std::string recordFieldText(const std::string& value);

// True when the fields of one record line name the file (compared as recordFieldText writes it,
// ignoring letter case).
bool namesFile(const std::vector<std::string>& fields, const std::string& fileName);

// True when a line of the record text names the file: its file name field equals the name, ignoring
// letter case. Names are compared whole: a.r01 is not named by a line of xa.r01.
bool recordNamesFile(const std::string& text, const std::string& fileName);

// True when the fields of a record line are of the upload: its user the file's owner in the server's
// record (any user where that record names none) and its size the file's. A line of the file's name
// that is not is an earlier upload's of that name.
bool isLineOfUpload(const std::vector<std::string>& fields, const records::UploadIdentity& upload);
// True when a line of the record text names the file and is the upload of `user` of `size` bytes.
bool recordHoldsUpload(const std::string& text, const std::string& fileName, const std::string& user,
                       std::uint64_t size);

// The fields of one record line.
struct RecordEntry {
  std::string user, file;
  std::uint64_t size = 0;
  std::string group, speed;
  std::optional<std::string> ratio, serverCrc;  // RIP lines have neither
};
// Its line: user, name, size, group; in RaidenFTPD mode also speed, then the ratio when there is one
// and after it the server's CRC when there is one.
std::string recordLineOf(const RecordEntry& entry, bool raidenFTPd);

// The line of the current upload: user, name, size, group; in RaidenFTPD mode also speed and ratio,
// and the server's CRC when it sent one.
std::string uploadRecordLine(const RunContext& context, std::uint64_t size);

// The answer of a check whose upload's line could not be written to the upload record (a full
// disk): the upload is not counted, and the record keeps what it had.
inline constexpr const char* kNotRecordedReply = " > upload could not be recorded... not counted yet...";

// Keeps the upload's `line` that could not be written to the upload record in the release's mark of
// unrecorded lines, for the next check of the release to add (unrecorded_lines.h), and tells the user
// (the reply, in RaidenFTPD mode) and the operator (stderr, with the record's path and `reason`) that
// the upload is not counted yet. Where even the mark cannot be written, a SITE RECHECK of the file
// counts it once there is room.
void reportNotRecorded(RunContext& context, const std::string& reason, const std::string& line);

// Whose upload waits for the SFV under the name's "-not_tested": an earlier upload's (the run's own
// repeat of the name was deleted), or the run's own, moved there just now.
enum class WaitingUpload { kEarlier, kThisRun };

// Appends the line of an upload that waits for its SFV (filePath & "-not_tested", size 0 when it is
// gone) to the release's upload record, unless noCRC lists its extension or the record names it already.
// With the run's own upload waiting, lines of the name that are not of this upload (its user and size)
// are an earlier upload's, deleted since: this upload's line takes their place, so that the waiting
// file is counted, and charged when its SFV finds it bad, as its own uploader's.
// A line that cannot be written is reported (reportNotRecorded).
void addUploadRecord(RunContext& context, WaitingUpload waiting = WaitingUpload::kEarlier);

// Rewrites the upload record under its lock without the lines of `fileName` (compared whole, ignoring
// letter case) and without blank lines, and gives the fields of the lines taken out; a `replacement`
// line takes their place at the end in the same rewrite. Lines other runs append meanwhile wait for
// the lock and are kept. Nothing when the record could not be rewritten (or would pass
// kUploadRecordLimit); it is then as it was.
std::optional<std::vector<std::vector<std::string>>> removeRecordLines(const std::string& recordPath,
                                                                       const std::string& fileName,
                                                                       const std::string& replacement = "");
// The same for the lines of `fileName` that are the upload's own (`fields`, as its check wrote them):
// the lines other uploads of the name left (a counted file's, an earlier upload's) stay.
std::optional<std::vector<std::vector<std::string>>> removeOwnRecordLine(const std::string& recordPath,
                                                                         const std::string& fileName,
                                                                         const std::vector<std::string>& fields);

}  // namespace brenvik
