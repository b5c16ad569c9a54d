#pragma once

#include "platform/file_system.h"

#include <optional>
#include <string>
#include <vector>

// The mark of moving files, one of the files the checker keeps of a release in its check folder
// (records/checker_files.h): the files a check is about to rename or delete, each with the names it may
// take.
namespace records {

// While a check renames or deletes the files that waited for their SFV, the server's record of the
// release still names them as they were: the check changes the record once, after them all (one
// gathered change). Before the first of them moves it keeps the mark of moving files (".moving" in
// the check folder), and the mark goes once the record says where they went: a check killed between
// leaves it, and the release's next run (a check, a NUKE) gives each file that moved the row of the
// name it had (records/moved_file_rows.h). No other run writes or reads more than its one failed open.
inline constexpr const char* kMovingExtension = ".moving";
// One file of that mark: the file (device, inode, size and modification time, which a rename keeps),
// the name it had and the names it may take. Written "/" size ":" device ":" inode ":" modification
// time "/" name, then "/" and each name it may take: no name holds "/".
struct MovingFile {
  std::string name;
  platform::fs::FileStamp file;
  std::vector<std::string> targets;
};
// The line's text, without a line end; nothing where a name is empty or holds "/", CR or LF.
std::optional<std::string> movingFileText(const MovingFile& moving);
// A line of the mark read back (without its line end); nothing for a line of another form.
std::optional<MovingFile> parseMovingFile(const std::string& text);

}  // namespace records
