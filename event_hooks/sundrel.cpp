#include "event_hooks/sundrel.h"

#include "event_hooks/dupe_tables.h"
#include "platform/announce_file.h"
#include "platform/checker_files.h"
#include "platform/file_system.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace hooks {

namespace {

namespace stdfs = std::filesystem;

}  // namespace

std::string incompleteMarkerName(const std::optional<platform::CheckerFiles>& checker, const std::string& releaseName) {
  // Without the checker's settings: its marker with no prefix and the default suffix.
  if (!checker) return releaseName + platform::kDefaultMarkerSuffix;
  return checker->markerName(releaseName);
}

bool removeEmptyMarker(const std::string& path) {
  std::error_code error;
  stdfs::file_status status = stdfs::symlink_status(path, error);
  if (error) return false;
  bool empty = false;
  if (stdfs::is_directory(status)) {
    empty = stdfs::is_empty(path, error) && !error;
  } else if (stdfs::is_regular_file(status)) {
    empty = stdfs::file_size(path, error) == 0 && !error;
  }
  // remove() takes a folder only while it is empty, so one filled meanwhile stays.
  return empty && stdfs::remove(path, error) && !error;
}

void runSundrel(HookRun& run) {
  const HookSection& section = run.sectionEntry();
  // The parts keep a day folder: the announce line shows it.
  std::vector<std::string> parts = platform::splitText(run.relativePath, "/");
  std::string relative = run.relativePath;
  if (relative.find('/') != std::string::npos) {
    if (auto dated = findDatedFolder(run.relativePath)) {
      relative = dated->after;
      // The deleted directory is the day folder itself (given with a separator at the end).
      if (relative.empty()) parts = {dated->name};
    }
  }
  std::string releaseName = releaseNameOf(relative);

  // Status tag folders go with their release and need nothing. Only the part below the section is
  // looked at: a blank in the site's own path must not make every deletion look like a tag folder.
  bool tagFolder = false;
  run.step([&] {
    std::string below = "\\" + platform::replaceAll(platform::withTrailingSlash(run.relativePath), "/", "\\");
    tagFolder = platform::Regex(kStatusTagPattern, true, false).test(below);
  });
  if (tagFolder) return;

  // Only the release itself takes its rows along: a deleted CD1 or Sample leaves the release standing.
  bool isRelease = !releaseName.empty() && relative == releaseName;
  if (section.dupeCheck && isRelease) {
    run.databaseStep("Tolmar", [&] { deleteDupeDirectories(run.database.database(), releaseName); });
    run.databaseStep("dupeDB", [&] { deleteReleases(run.database.database(), releaseName); });
  }

  if (run.config.allowSiteBot && !section.preSection) {
    std::string line = run.config.FullName + " .:DELETE:. " + sectionTag(section.name) + " " + shownPath(parts) +
                       " Deleted by " + platform::bold(run.userName()) + "/" + run.group;
    // The bot's file is not made here: a missing one means no bot reads it.
    platform::appendAnnounceLines(run.config.announceFile, {line}, false);
  }

  // The upload checker's settings beside this program name its marker and its check folder.
  const std::optional<platform::CheckerFiles> checker =
      platform::CheckerFiles::read(run.services.programFolder + "Brenvik.ini");
  // The release name holds no "/", so the marker lies straight in the section folder.
  removeEmptyMarker(section.folder + incompleteMarkerName(checker, releaseName));
  // The deleted folder's race record goes too: left behind, it would count into any later release of
  // that name.
  if (checker && !platform::fs::exists(run.eventPath)) checker->removeFilesOf(run.eventPath);
}

}  // namespace hooks
