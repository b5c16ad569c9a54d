#pragma once

#include "site_frame/site_run.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolmar {

// ZIPCHK and ZIPLIST.
void siteZipChk(SiteRun& run);
void siteZipList(SiteRun& run);

// --- Shared with NFO and RECHECK ---------------------------------------------------------------

// Outside programs (unzip, Brenvik) are polled this often while they run.
inline constexpr std::chrono::milliseconds kHiddenRunPollInterval{100};

// Starts the program with the argument vector (never through a shell) and waits for it, at most
// `limit`. Its exit code; nothing when it could not be started, was stopped at the limit or ended
// without an exit code, which every caller takes as a failed step, never as success. With
// `passMessages` the program's messages (its standard error) reach this program's.
std::optional<int> runHiddenAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                    bool passMessages = false);

// True when the text names an entry directly in a folder: not empty, no "/", no "\" and no "..".
// A file argument must be such a name, so no file outside the caller's folder is read.
bool isPlainFileName(const std::string& name);

// The path of the file `name` of the caller's current folder, named as the disk spells it (the name
// may be typed in another letter case); nothing unless the name is plain, the folder known and the
// file there.
std::optional<std::string> fileInCurrentFolder(const SiteRun& run, const std::string& name);

// The archive argument checks of ZIPCHK, ZIPLIST and NFO for f, the command's second word: " 'f' is
// not a zip file." unless f ends in ".zip" (any case), " 'f' do not exist in this dir." unless it
// names a file of the caller's current folder, itself and not a link (both with CR LF, to
// `replyName`). The archive's full path when it passes.
std::optional<std::string> checkedArchive(SiteRun& run, const std::string& replyName);

// The archive test: true only for a sound archive. A missing tester or one that cannot test the
// archive makes it bad.
bool archiveIsGood(SiteRun& run, const std::string& archivePath);

// What ZIPCHK, ZIPLIST and NFO work on: the file argument, the archive's path and the test's verdict.
struct ArchiveRequest {
  std::string name, path;
  bool good = false;
};

// The start these three commands share: the command gate, `syntax` when no file is named, the archive
// argument checks, then the archive test. Nothing when an answer has ended the command.
std::optional<ArchiveRequest> testedArchive(SiteRun& run, std::int16_t levelKey, bool enableKey,
                                           const std::string& syntax);

// --- The lister ---------------------------------------------------------------------------------

// An archive with more local headers than this is not listed (a crafted one could list without end).
inline constexpr std::size_t kMostListedEntries = 65535;

// The listing of the archive's entries, walked over their local headers: two head lines, a row per
// entry and the foot (without a line end after it). Sizes are read unsigned, from the ZIP64 extra
// field when the header defers to it, and summed in 64 bits. Throws StepFailure when the archive
// cannot be read, a header, name or data runs past the end of the file, or there are more than
// kMostListedEntries entries.
std::string listZip(const std::string& path);

// The text with blanks in front up to `width` characters; a longer text is never cut.
std::string padLeft(const std::string& text, std::size_t width);

// 0 when the uncompressed size is 0 or smaller than the compressed one; else the whole part of
// (uncompressed - compressed) / uncompressed * 100.
int compressionRatio(std::uint64_t uncompressed, std::uint64_t compressed);

}  // namespace tolmar
