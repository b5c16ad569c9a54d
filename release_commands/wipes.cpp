#include "release_commands/wipes.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/release_journal.h"
#include "records/server_control.h"
#include "release_commands/killed_changes.h"
#include "release_commands/nuke.h"
#include "release_commands/nuke_markers.h"
#include "release_commands/release_hold.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"
#include "site_frame/section_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace tolmar {

namespace {

using platform::fs::TreeEntry;

constexpr std::string_view kWipeSyntax = "  Syntax:  SITE WIPE <directory>";
constexpr std::string_view kMissingReply = " This directory does not exist.";
constexpr std::string_view kRefusedReply = " This directory cannot be wiped.";
constexpr std::string_view kBusyReply = " This directory cannot be wiped. Maybe another user using it...";
constexpr std::string_view kOwedRefundReply =
    " This directory cannot be wiped.\r\n The credits of an earlier nuke could not be given back: nothing was deleted.";
// WIPENUKES' line for a nuked folder left so, after its name.
constexpr const char* kOwedRefundLine = "not wiped, the credits of an earlier nuke could not be given back.";

const std::string kWipeRule = kNukeRule + "\r\n";

// The folder and every folder below it, links not followed: the releases a wipe may take along.
void collectFolders(const std::string& folder, std::vector<std::string>& folders) {
  folders.push_back(folder);
  for (const TreeEntry& entry : platform::fs::listEntries(folder).value_or(std::vector<TreeEntry>{})) {
    if (entry.kind == TreeEntry::Kind::kFolder) collectFolders(folder + "/" + entry.name, folders);
  }
}

// What a wipe holds, top down (every wipe takes its holds in this order, so two never wait for each
// other): the release that holds the folder (the checks of a release use it as a whole, also those of
// its CD1), the folder, and the folders directly inside it (the releases of a day folder).
std::vector<std::string> heldFolders(const std::optional<records::CheckerFiles>& checker, const std::string& folder) {
  std::vector<std::string> held;
  if (auto release = checker ? checker->releaseFolderOf(folder) : std::nullopt) {
    if (*release != platform::withoutTrailingSlash(platform::toForwardSlashes(folder))) held.push_back(*release);
  }
  held.push_back(folder);
  for (const std::string& name : platform::fs::listFolders(folder).value_or(std::vector<std::string>{})) {
    held.push_back(platform::withTrailingSlash(folder) + name);
  }
  return held;
}

// A folder as the file system knows it, whatever path leads to it: a hold this run has is never taken
// again (a second hold of the same folder by the same run would wait for the first).
using FolderIdentity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<FolderIdentity> identityOf(const std::string& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A release unnuked while the user file refused its refund holds the credits owed in its nuke's
// marker: they are given back before the marker goes with the wipe, each once; and one whose UNNUKE
// was killed after its refund has its unnuke logged first. The markers lie among `folders` (the
// folder wiped and every folder below it); those of a nuked folder record the charge that stands,
// unless an UNNUKE killed before its rename gave it back: that one is logged too, found by the record
// it keeps. False when a refund could not be given: then nothing is to be deleted.
bool giveBackOwedRefunds(SiteRun& run, const std::vector<std::string>& folders) {
  std::set<std::string> markerPaths, holdingMarkers, nukedHoldingRecords;
  for (const std::string& path : folders) {
    if (!platform::startsWithNoCase(platform::fs::nameOf(path), kMarkerStart)) continue;
    const std::string parent = platform::withoutTrailingSlash(platform::fs::folderOf(path));
    if (!isNukedName(platform::fs::nameOf(parent))) {
      markerPaths.insert(path);
      holdingMarkers.insert(parent);
    } else if (platform::fs::entryExists(path + "/" + kUnnukeRecordName)) {
      markerPaths.insert(path);
      nukedHoldingRecords.insert(parent);
    }
  }
  // Only the markers the wipe takes (a marker folder wiped alone leaves its release's others).
  const auto markersTakenIn = [&](const std::string& release) {
    std::vector<NukeMarker> markers = nukeMarkersIn(run, release);
    std::erase_if(markers, [&](const NukeMarker& marker) { return !markerPaths.contains(marker.path); });
    return markers;
  };
  for (const std::string& release : holdingMarkers) {
    std::vector<NukeMarker> markers = markersTakenIn(release);
    if (!giveBackOwedCredits(run, markers)) return false;
    logKilledUnnukesAndSpendMarkers(run, markers);
  }
  for (const std::string& release : nukedHoldingRecords) logKilledUnnukesOfWipedMarkers(run, markersTakenIn(release));
  return true;
}

// Deletes the folder and all it holds, a nuked folder's markers and its server's record last: a wipe
// killed part-way leaves a nuked folder a later WIPENUKES still takes (a marker of its nuke locked
// inside), never a half-deleted one it passes by.
bool removeWiped(const std::string& folder) {
  if (isNukedName(platform::fs::nameOf(folder))) {
    const std::vector<TreeEntry> entries = platform::fs::listEntries(folder).value_or(std::vector<TreeEntry>{});
    const auto isMarker = [](const TreeEntry& entry) {
      return entry.kind == TreeEntry::Kind::kFolder && platform::startsWithNoCase(entry.name, kMarkerStart);
    };
    for (const TreeEntry& entry : entries) {
      if (entry.name == records::AclFileServerControl::kRecordName || isMarker(entry)) continue;
      const std::string path = folder + "/" + entry.name;
      if (!(entry.kind == TreeEntry::Kind::kFolder ? platform::fs::removeTree(path) : platform::fs::removeFile(path))) {
        return false;
      }
    }
    // The markers' files before the markers: an emptied marker is still one, spent.
    for (const TreeEntry& entry : entries) {
      if (!isMarker(entry)) continue;
      for (const TreeEntry& inside : platform::fs::listEntries(folder + "/" + entry.name).value_or(std::vector<TreeEntry>{})) {
        const std::string path = folder + "/" + entry.name + "/" + inside.name;
        if (!(inside.kind == TreeEntry::Kind::kFolder ? platform::fs::removeTree(path) : platform::fs::removeFile(path))) {
          return false;
        }
      }
    }
  }
  return platform::fs::removeTree(folder);
}

// True where a wipe of this very folder was killed after it began (its journal of the removal is there).
bool wipeBegun(SiteRun& run, const std::string& folder) {
  const std::optional<records::CheckerFiles> checker = checkerFiles(run);
  if (!checker) return false;
  const std::optional<records::ReleaseJournal> journal = records::findReleaseJournal(*checker, folder);
  return journal && journal->from == folder && journal->to == folder &&
         platform::fs::folderIdentity(folder) == journal->folder;
}

// A wipe killed once a nuked folder was gone left the journal of its removal, and no folder by whose
// name a WIPENUKES could find it: the removals of nuked folders of `folder` (no closing "/") that such
// journals tell are finished by them (the checker's files, the row and the markers of the folder go).
void finishKilledRemovalsIn(SiteRun& run, const std::string& folder) {
  const std::optional<records::CheckerFiles> checker = checkerFiles(run);
  if (!checker) return;
  for (const records::ReleaseJournal& journal : records::findReleaseJournals(*checker)) {
    if (journal.from != journal.to || platform::fs::folderOf(journal.from) != folder + "/" ||
        !isNukedName(platform::fs::nameOf(journal.from)) || platform::fs::entryExists(journal.from)) {
      continue;
    }
    settleKilledChange(run, journal.from);
  }
}

enum class Wiped { kWiped, kNotRemoved, kRefundOwed };

// Deletes a folder for good, holding it and the releases in and around it after the checks running in
// them, and drops its entry from the server's record, and the upload checker's records and incomplete
// markers of the releases it held; the refunds their markers owe are given back first.
Wiped wipeFolder(SiteRun& run, const std::string& folder) {
  const std::optional<records::CheckerFiles> checker = checkerFiles(run);
  // All the holds within one wait.
  const auto deadline = std::chrono::steady_clock::now() + platform::kFolderLockWaitLimit;
  std::vector<std::unique_ptr<ReleaseHold>> holds;
  std::set<FolderIdentity> heldIdentities;
  const auto hold = [&](const std::string& path) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    holds.push_back(std::make_unique<ReleaseHold>(path, std::max(left, std::chrono::milliseconds{0})));
    if (!holds.back()->held()) return false;
    if (auto identity = identityOf(path)) heldIdentities.insert(*identity);
    return true;
  };
  for (const std::string& path : heldFolders(checker, folder)) {
    // A folder inside that went meanwhile needs no hold.
    if (!hold(path) && !(path != folder && holds.back()->gone())) return Wiped::kNotRemoved;
  }
  std::vector<std::string> folders;
  collectFolders(folder, folders);
  if (!giveBackOwedRefunds(run, folders)) return Wiped::kRefundOwed;
  // Journaled from before the first deletion to the last of the checker's files: a wipe killed once
  // the folder is gone leaves the journal by which the next run of its path (a repeated WIPE, a new
  // folder's first check) takes the files a race there would otherwise count on.
  // A journal a wipe of this folder killed before left (WIPENUKES took the folder by it) goes at the
  // end with this one's.
  std::optional<records::ReleaseJournal> removal;
  if (checker) {
    removal = records::ReleaseJournal{folder, folder, platform::fs::folderIdentity(folder).value_or(platform::fs::FolderIdentity{}),
                                       {}, std::vector<std::string>(folders.begin() + 1, folders.end()), {}};
    records::beginReleaseJournal(*checker, *removal);
  }
  const bool removed = removeWiped(folder);
  if (removed && run.services.serverControl) run.services.serverControl->forgetPath(folder);
  if (checker) {
    for (const std::string& path : folders) {
      // Stopped part-way (an upload arrived, a file was held): what was deleted is gone all the same,
      // and the record of a release that is left names only what is left, so that its race neither
      // counts files that are gone nor waits for them. The holds are still ours.
      if (platform::fs::isRealFolder(path)) {
        // A release the holds above do not cover is held now, before its record changes: its checks
        // append to that record holding it. One that cannot be held keeps its record as it is.
        const std::string release = checker->releaseFolderOf(path).value_or(path);
        auto identity = identityOf(release);
        if (!identity || (!heldIdentities.contains(*identity) && !hold(release))) continue;
        checker->keepRecordOfWhatIsLeft(path);
        continue;
      }
      // The marker is named while the folder's files still tell whose flat name it is.
      const std::optional<std::string> marker = checker->incompleteMarkerOf(path);
      checker->removeFilesOf(path);
      if (marker) checker->removeIncompleteMarker(*marker, run.services.serverControl);
    }
  }
  if (removal) records::endReleaseJournal(*checker, *removal);
  return removed ? Wiped::kWiped : Wiped::kNotRemoved;
}

}  // namespace

bool isWipeAllowed(const SiteConfig& config, const std::string& folder) {
  if (folder.empty()) return false;
  // Refusals compare without regard to case, so they refuse at least what the server would see as the
  // same folder; the admission is a prefix test on the path as it is.
  // A section folder itself, or a folder above one.
  if (isOrHoldsSectionFolder(config, folder)) return false;
  const std::string comparable = platform::upperCase(platform::withoutTrailingSlash(folder)) + "/";
  const std::vector<std::string> protectedNames = platform::splitText(config.protectedSubDirs, ",");
  for (const PathEntry& entry : config.pathEntries) {
    if (platform::isBlank(entry.sectionFolder)) continue;
    std::string section = platform::upperCase(platform::withTrailingSlash(entry.sectionFolder));
    for (const std::string& name : protectedNames) {
      if (!name.empty() && comparable == section + platform::upperCase(name) + "/") return false;
    }
  }
  for (const PathEntry& entry : config.pathEntries) {
    if (platform::isBlank(entry.sectionFolder)) continue;
    std::string section = platform::withTrailingSlash(entry.sectionFolder);
    if (folder.size() > section.size() && folder.compare(0, section.size(), section) == 0) return true;
  }
  return false;
}

void siteWipe(SiteRun& run) {
  if (!commandGate(run, run.config.wipeUserLevel, run.config.wipeAllowed)) return;
  const RunContext& context = run.context;
  if (context.commandWords.size() < 2) {
    run.reply(std::string(kWipeSyntax));
    return;
  }
  // The name as typed after the command word, blanks inside it kept.
  const std::string name = context.commandText.substr(context.commandWords[0].size() + 1);
  // A change of it a killed run left half done is settled first: a NUKE finished or undone, the
  // checker's files of a folder a killed wipe deleted taken.
  if (const std::optional<std::string> typed = userFolderPath(context.currentDir, name, false)) {
    settleKilledChange(run, *typed);
  }
  if (!platform::fs::folderExists(platform::fs::entryPath(context.currentDir + "/", name))) {
    run.reply(std::string(kMissingReply));
    return;
  }
  // Inside a section folder only, reached without "..", an absolute name or a link out of the site.
  std::optional<std::string> folder = userFolderPath(context.currentDir, name, false);
  if (!folder || !insideSection(run.config, *folder) || !isWipeAllowed(run.config, *folder)) {
    run.reply(std::string(kRefusedReply));
    return;
  }
  std::uint64_t bytes = 0;
  run.step([&] {
    auto size = platform::fs::treeBytes(*folder, records::AclFileServerControl::kRecordName);
    if (!size) throw StepFailure(76, "Path not found");
    bytes = *size;
  });
  std::string answer = " Wipe completed.\r\n" + kWipeRule + " Total bytes removed: " + megabytesText(megabytesOf(bytes)) +
                       "MB\r\n" + kWipeRule;
  const Wiped wiped = wipeFolder(run, *folder);
  if (wiped == Wiped::kRefundOwed) {
    answer = std::string(kOwedRefundReply);
  } else if (wiped == Wiped::kNotRemoved) {
    // Another wipe, or the server, took it first.
    answer = std::string(platform::fs::exists(*folder) ? kBusyReply : kMissingReply);
  }
  run.reply(answer);
}

void siteWipeNukes(SiteRun& run) {
  if (!commandGate(run, run.config.wipenukesUserLevel, run.config.wipenukesAllowed)) return;
  const std::string folder = platform::withoutTrailingSlash(run.context.currentDir);
  int count = 0;
  std::uint64_t bytes = 0;  // 64 bits: a few nuked releases pass 2 GiB
  std::string refused;  // the folders left for a refund owed inside them
  run.step([&] {
    finishKilledRemovalsIn(run, folder);
    // Only the nuked names are looked at: a section holds thousands of releases, and few of them nuked.
    auto entries = platform::fs::listEntriesWhere(folder, kNukedPrefix[0],
                                                  [](std::string_view name) { return isNukedName(std::string(name)); });
    if (!entries) throw StepFailure(76, "Path not found");
    for (const TreeEntry& entry : *entries) {
      // Real folders only: a link named like a nuked folder is not one, and is never followed.
      if (entry.kind != TreeEntry::Kind::kFolder) continue;
      const std::string path = folder + "/" + entry.name;
      // Only what a NUKE nuked: a user may rename his own release to a nuked name. A nuke leaves its
      // marker in the release, locked in the server's record (nukeMarkersIn); a folder without one
      // was never nuked, or its nuke never got so far as to log or charge.
      // A folder a killed wipe began to delete (its journal tells) is taken too.
      if (nukeMarkersIn(run, path).empty() && !wipeBegun(run, path)) continue;
      // A killed NUKE of it is finished or undone first: one undone leaves it unnuked.
      settleKilledChange(run, path);
      if (!platform::fs::isRealFolder(path)) continue;
      std::uint64_t size = platform::fs::treeBytes(path, records::AclFileServerControl::kRecordName).value_or(0);
      const Wiped wiped = wipeFolder(run, path);
      if (wiped == Wiped::kWiped) {
        bytes += size;
        ++count;
      } else if (wiped == Wiped::kRefundOwed) {
        refused += " " + entry.name + ": " + kOwedRefundLine + "\r\n";
      } else {
        // What was deleted before the failure is gone all the same.
        std::uint64_t left = platform::fs::treeBytes(path, records::AclFileServerControl::kRecordName).value_or(size);
        bytes += size > left ? size - left : 0;
      }
    }
  });
  std::string answer = " Wipenukes completed.\r\n" + kWipeRule;
  if (bytes != 0) {
    answer += " Nuked Directories: " + std::to_string(count) + " Total bytes:" + megabytesText(megabytesOf(bytes)) + "MB\r\n";
  } else {
    answer += " No directory to wipe\r\n";
  }
  answer += refused + kWipeRule;
  run.reply(answer);
}

}  // namespace tolmar
