#pragma once

#include "upload_check/run_context.h"

#include <optional>
#include <string>
#include <vector>

namespace brenvik {

// The number of leading characters of dirPath that belong to the matched section (and its day
// folder): ripStart, isoStart or mp3Start by sectionKind ("" means RIP).
int sectionStart(const RunContext& context);

// The section table entry the dispatch matched (RIP when sectionKind is empty, else iSO or MP3).
const SectionEntry& matchedSection(const RunContext& context);

// Sets releasePath (dirPath less its first startPos characters and its closing "/"),
// flatReleaseName (releasePath with every "/" made "-") and releaseFolderPath.
void computeReleaseNames(RunContext& context, int startPos);

// The names of the release's files in tempCheck and of its incomplete marker: found for the release
// folder at the first call of a run (records::findReleaseFileNames: the flat name's, unless another
// folder of that flat name holds it), and kept for the run. Finding them writes nothing.
const records::ReleaseFileNames& releaseFileNames(const RunContext& context);
// A step about to make the release's files (a race, a waiting upload's line, the NFO excerpt cache)
// calls this first: where no folder holds the flat name, the mark is made naming the release folder
// (records::claimReleaseFileNames), once in the run, and the names it gives stand for the rest of
// it. Only such a run takes the flat name: one that only looks leaves another folder free to take it.
void claimReleaseFiles(RunContext& context);

// The release's upload record file, NFO excerpt cache, list of the announce lines said once per
// race and mark of the lines the record could not take (unrecorded_lines.h), in tempCheck, named as
// releaseFileNames names them: by the flat release name (records::checkerFileName: a name too long
// for the file system ends in a digest of it), or by the folder's own path where another folder holds
// that flat name.
std::string uploadRecordPath(const RunContext& context);
std::string nfoCachePath(const RunContext& context);
std::string announcedListPath(const RunContext& context);
// The mark of the waiting files a check moves, kept until the server's record says where they went
// (records::kMovingExtension).
std::string movingMarkPath(const RunContext& context);
std::string unrecordedMarkPath(const RunContext& context);
// A check's journal of steps that no other check would make once it is killed amid them (platform/
// release_journal.h: a journal of the release's one path holding the check's `fact`), written, holding
// the release, before the first of them, under the release's names (releaseFileNames). Its path;
// nothing where none was written (another journal stands there, no check folder): the run goes on
// as before there was one.
std::optional<std::string> beginCheckJournal(RunContext& context, const std::string& fact);

// The regular files, resp. folders, of `folder` as platform::fs::listFiles and listFolders give them;
// of the release the run holds, from the one listing of it taken under the hold (read at the first
// step that wants it, again after a step that made or renamed entries there). The run's own removals
// there are either forgotten in it or found gone when a step acts on the name.
std::optional<std::vector<std::string>> releaseFiles(RunContext& context, const std::string& folder);
std::optional<std::vector<std::string>> releaseFolders(RunContext& context, const std::string& folder);
// The listing of the held release, when `folder` is that release and the listing has been read.
platform::fs::FolderListing* heldListingOf(RunContext& context, const std::string& folder);
// A step made or renamed entries in the release folder: the listing taken before does not show them.
void releaseListingChanged(RunContext& context);

// A release deleted or renamed (nuked) while a run works on it stays so: before each step that
// touches the release (a file moved or removed, a record line, a tag, the marker, the .message), and
// while it waits for the uploaded file, the run tests that dirPath is still a folder. When it is not,
// endReleaseGone follows.
void stopWhenReleaseGone(RunContext& context);

// Ends the run of a release that is gone (throws RunEnded): records the loss under "releaseGone",
// removes the release's upload record, NFO excerpt cache, announce list and mark of unrecorded lines
// (as they are named now: another folder may have taken the flat name meanwhile) when no folder of its
// name is there (a record left behind would be counted into any later release of
// that name; a renamed release's record has moved with it), and answers that the upload was not
// counted (unless the race box has already answered it counted).
[[noreturn]] void endReleaseGone(RunContext& context);

// The answer of a run whose release is gone.
inline constexpr const char* kReleaseGoneReply = " > release folder is gone... upload not counted...";

}  // namespace brenvik
