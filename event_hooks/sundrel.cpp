#include "event_hooks/sundrel.h"

#include "event_hooks/dupe_tables.h"
#include "platform/announce_file.h"
#include "platform/file_system.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/release_journal.h"
#include "records/server_control.h"

#include <vector>

namespace hooks {

std::string incompleteMarkerName(const std::optional<records::CheckerFiles>& checker, const std::string& releaseName) {
  // Without the checker's settings: its marker with no prefix and the default suffix.
  if (!checker) return releaseName + records::kDefaultMarkerSuffix;
  return checker->markerName(releaseName);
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

  // The upload checker's settings beside this program name its marker and its check folder.
  const std::optional<records::CheckerFiles> checker =
      records::CheckerFiles::read(run.services.programFolder + "Brenvik.ini");
  // The markers lie where the checker made them (named while the folder's files still tell whose flat
  // name it is), beside the release in its day or section folder: the
  // release's, and a deleted folder inside it (CD1) that raced on its own takes its own along too.
  // Where the checker does not race, the release's marker is looked for in the section folder.
  std::vector<std::string> markers;
  if (auto release = checker ? checker->releaseFolderOf(run.eventPath) : std::nullopt) {
    for (const std::string& folder : {*release, run.eventPath}) {
      if (auto marker = checker->incompleteMarkerOf(folder)) markers.push_back(*marker);
    }
  } else {
    markers.push_back(section.folder + incompleteMarkerName(checker, releaseName));
  }
  // The deleted folder's race files go first, journaled: left behind, they would count into any later
  // release of that name, so a run killed at any later step leaves none, and one killed while it
  // removes them leaves the journal by which the next run of the path removes the rest. The journal
  // lasts until the markers and their rows are gone too: the next run takes what a kill left of them
  // (records/release_journal.h). A move of it a killed NUKE or UNNUKE journaled is settled before:
  // its files go under both names.
  const records::ReleaseJournal removal{run.eventPath, run.eventPath, {}, {}, {}, {}};
  bool journaled = false;
  if (checker && !platform::fs::exists(run.eventPath)) {
    records::settleReleaseJournal(*checker, run.services.serverControl, run.eventPath);
    journaled = records::beginReleaseJournal(*checker, removal);
    checker->removeFilesOf(run.eventPath);
  }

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

  for (const std::string& marker : markers) {
    if (checker) {
      checker->removeIncompleteMarker(marker, run.services.serverControl);
    } else if (records::removeEmptyMarker(marker) && run.services.serverControl) {
      run.services.serverControl->forgetPath(marker);
    }
  }
  if (journaled) records::endReleaseJournal(*checker, removal);
}

}  // namespace hooks
