#pragma once

#include "records/checker_files.h"

#include <string>

// Whose the files named by a flat name are: the mark `<flat name>.folder` beside them holds the path
// below its section folder (day folder included) of the release folder they belong to, as the check
// that began them wrote it. Two release folders can have one flat name ("Foo.Bar-GRP" and
// "Foo.Bar/GRP"; "Movie-GRP-CD1" and "Movie-GRP/CD1"; "12-16Foo.v1-GRP" in a dated section's folder
// and "12-15/Foo.v1-GRP"): the first to race (make its files) takes the flat name, and a folder whose
// flat name another holds names its files by its own path (ReleaseFileNames), so no two share a record.
// The mark lives as long as the folder's files: it goes, or follows a NUKE or UNNUKE, with them.
namespace records {

inline constexpr const char* kFolderMarkExtension = ".folder";

// The names of a release folder's files as they stand: the flat name's, unless the mark names another
// folder, or none does and files of the folder's own path are there (it raced under them while
// another held the flat name). Records an earlier version left (no mark) are the flat name's.
ReleaseFileNames findReleaseFileNames(const std::string& checkFolder, const std::string& flatName,
                                      const std::string& folderPath);
// The same for a check about to make the folder's files (it races; a check that only looks calls
// findReleaseFileNames and leaves no mark): where no mark names a folder and the folder has no files of
// its own path, the mark is made naming it, in one step (of two checks of two folders at once only one
// makes it). A mark that cannot be made (a full disk) leaves the flat name's files as today.
ReleaseFileNames claimReleaseFileNames(const std::string& checkFolder, const std::string& flatName,
                                       const std::string& folderPath);
// Removes the mark when it names the folder and none of the folder's files is left: called wherever
// the folder's files go, it never lets another folder take the flat name while one of them is there.
void releaseFlatName(const ReleaseFileNames& names);

}  // namespace records
