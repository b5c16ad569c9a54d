#include "records/flat_name_claims.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace records {

namespace fs = platform::fs;

namespace {

// The most of a folder mark read: a path below a section, never near this long.
constexpr std::size_t kFolderMarkLimit = 64 * 1024;

enum class MarkHolder { kNone, kThisFolder, kAnother };

MarkHolder markHolder(const ReleaseFileNames& names) {
  const std::string mark = names.folderMark();
  if (const std::optional<std::string> text = fs::readPrefix(mark, kFolderMarkLimit)) {
    return *text == names.folderPath ? MarkHolder::kThisFolder : MarkHolder::kAnother;
  }
  // One there that cannot be read is no proof that the flat name is free: it is taken as another's.
  return fs::entryExists(mark) ? MarkHolder::kAnother : MarkHolder::kNone;
}

// Makes the mark of `names` with the text in one step: written in full beside it as a temporary copy
// of the mark (fs::FileBeside: its writer's id in its name, marked while written), then put in place
// only where nothing has the mark's name yet. A claim killed before leaves that copy: the next claim of
// the flat name sweeps such copies first, once they are old enough (fs::removeOldCopiesOf), and so does
// the release of the mark where the copy is a second name of it (a file system that took the mark's
// name by a link).
bool placeMark(const ReleaseFileNames& names, const std::string& text) {
  const std::string mark = names.folderMark();
  fs::removeOldCopiesOf(mark);
  fs::FileBeside written(mark, text);
  return written.written() && written.putInPlaceWhereFree();
}

// True when the file at `path` has another name beside it (a claim killed before it took its copy's
// name away where the mark took its name by a link).
bool linkedTwice(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && info.st_nlink > 1;
}

}  // namespace

ReleaseFileNames findReleaseFileNames(const std::string& checkFolder, const std::string& flatName,
                                      const std::string& folderPath) {
  ReleaseFileNames names{checkFolder, flatName, folderPath, true};
  if (checkFolder.empty()) return names;
  switch (markHolder(names)) {
    case MarkHolder::kThisFolder:
      return names;
    case MarkHolder::kAnother:
      names.holdsFlatName = false;
      return names;
    case MarkHolder::kNone:
      break;
  }
  // Files of its own path stay its files until they go, also once the flat name is free again.
  names.holdsFlatName = false;
  for (const std::string& file : names.files()) {
    if (fs::entryExists(file)) return names;
  }
  names.holdsFlatName = true;
  return names;
}

ReleaseFileNames claimReleaseFileNames(const std::string& checkFolder, const std::string& flatName,
                                       const std::string& folderPath) {
  ReleaseFileNames names = findReleaseFileNames(checkFolder, flatName, folderPath);
  if (checkFolder.empty() || !names.holdsFlatName || markHolder(names) != MarkHolder::kNone) return names;
  if (placeMark(names, folderPath)) return names;
  // Another check made it meanwhile (for this folder or another), or none can be made.
  return findReleaseFileNames(checkFolder, flatName, folderPath);
}

void releaseFlatName(const ReleaseFileNames& names) {
  if (names.checkFolder.empty() || !names.holdsFlatName) return;
  const std::vector<std::string> files = names.files();
  if (std::any_of(files.begin(), files.end(), [](const std::string& file) { return fs::entryExists(file); })) return;
  if (markHolder(names) != MarkHolder::kThisFolder) return;
  const std::string mark = names.folderMark();
  const bool copyLeft = linkedTwice(mark);
  fs::removeFile(mark);
  if (copyLeft) fs::removeOldCopiesOf(mark);
}

}  // namespace records
