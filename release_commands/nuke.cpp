#include "release_commands/nuke.h"

#include "platform/announce_file.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "records/checker_files.h"
#include "records/moved_file_rows.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "release_commands/killed_changes.h"
#include "release_commands/nuke_log.h"
#include "release_commands/nuke_markers.h"
#include "release_commands/release_hold.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"
#include "site_frame/folder_access.h"
#include "site_frame/section_paths.h"
#include "site_frame/site_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolmar {

namespace {

using platform::kColour;
using platform::fs::TreeEntry;

constexpr const char* kInvalidFactorReply = " Invalid Nuke Factor.";
constexpr const char* kSyntaxReply = " Syntax:  SITE NUKE <directory> <factor> <reason>";
constexpr const char* kRenameFailedReply = " Nuke incomplete.\r\n Still some activity in this directory...";
// Another folder has the nuked name (a user may rename any folder to it): that is no activity in the
// release, and the answer names the folder in the way.
std::string nukedNameTakenReply(const std::string& nukedPath) {
  return " Nuke incomplete.\r\n " + platform::fs::nameOf(nukedPath) + " is taken by another folder: nothing was charged.";
}
constexpr const char* kEmptyDirReason = "Empty dir";
constexpr const char* kNoMarkerReply =
    " Nuke incomplete.\r\n The credits file could not be written: nothing was charged.";
// Said in each nukee's reply and announce line in place of the credits lost when the user file did
// not take the charge.
constexpr const char* kNotTakenLabel = "Credit not taken: ";
constexpr const char* kUnjournaledReply =
    " Nuke incomplete.\r\n The journal of the nuke could not be written: nothing was charged.";
constexpr const char* kOwedRefundReply =
    " Nuke incomplete.\r\n The credits of an earlier nuke could not be given back: nothing was charged.";
// The bytes the two tags add to a release's name.
const std::size_t kNukedTags = std::strlen(kNukedPrefix) + std::strlen(kNukedSuffix);
// How many numbered names a marker tries when its name is taken in the release.
constexpr int kMarkerNameAttempts = 100;

// Files that are the release's own furniture, not uploads: never charged. The names the nuke and the
// unnuke give their own working files only inside a marker folder of theirs, where they write them: a
// user's upload of such a name anywhere else is charged like any other.
bool passedOver(const std::string& name, bool inMarker) {
  if (name == kCreditsFileName || name == records::AclFileServerControl::kRecordName || name == records::kMessageFileName) {
    return true;
  }
  if (inMarker && isCreditsFileName(name)) return true;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = platform::upperCase(name.substr(dot));
  return extension == ".NFO" || extension == ".DIZ";
}

// A release that a nuke has already renamed: nuking it again would charge its uploaders twice. (A
// marker folder inside proves nothing here: any uploader can make a folder of that name.)
bool alreadyNuked(const std::string& release) { return isNukedName(platform::fs::nameOf(release)); }

// Counts the release's files and those one folder down, by owner. `empty` stays true only when no
// file passes the name filter. Links are neither followed nor counted. Each folder's owners come from
// one look at the server's record: a release of thousands of files is sized in one pass. `markers`
// are the release's own marker folders (nukeMarkersIn).
void sizeRelease(SiteRun& run, const std::string& release, const std::vector<NukeMarker>& markers, CountedFiles& files,
                 bool& empty) {
  auto countIn = [&](const std::string& folder) {
    auto entries = platform::fs::listEntries(folder);
    if (!entries) throw StepFailure(76, "Path not found");
    const bool inMarker = std::any_of(markers.begin(), markers.end(),
                                      [&](const NukeMarker& marker) { return marker.path == folder; });
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
    for (const TreeEntry& entry : *entries) {
      if (entry.kind != TreeEntry::Kind::kFile || passedOver(entry.name, inMarker)) continue;
      empty = false;
      names.push_back(entry.name);
      sizes.push_back(entry.size);
    }
    records::ServerControl* server = run.services.serverControl;
    if (!server || names.empty()) return *entries;
    auto owners = server->ownersOfEntries(folder + "/", names);
    for (std::size_t index = 0; index < names.size() && index < owners.size(); ++index) {
      if (owners[index].first.empty()) continue;
      files.users.push_back(owners[index].first);
      files.groups.push_back(owners[index].second);
      files.sizes.push_back(sizes[index]);
    }
    return *entries;
  };
  for (const TreeEntry& entry : countIn(release)) {
    if (entry.kind == TreeEntry::Kind::kFolder) countIn(release + "/" + entry.name);
  }
}

// A check killed while it moved the files that waited for their SFV (in the release, or in a folder of
// it that races on its own) left their rows of the server's record under the names they had, and its
// mark of moving files says which: the rows follow the files before the nuke reads whose they are.
void settleMovingMarksOfTree(const SiteRun& run, const std::string& release) {
  records::ServerControl* server = run.services.serverControl;
  if (!server) return;
  const std::optional<records::CheckerFiles> checker = checkerFiles(run);
  if (!checker) return;
  std::vector<std::string> folders{release};
  for (const std::string& name : platform::fs::listFolders(release).value_or(std::vector<std::string>{})) {
    folders.push_back(release + "/" + name);
  }
  for (const std::string& folder : folders) {
    if (const std::optional<std::string> mark = checker->movingMarkOf(folder)) {
      records::settleMovedRowsAndApplyGathered(*server, folder + "/", *mark);
    }
  }
}

// The marker's name cut to fit the file system with `suffix` after it.
std::string fittedName(const std::string& name, const std::string& suffix) {
  const std::size_t room = platform::fs::kNameLimit > suffix.size() ? platform::fs::kNameLimit - suffix.size() : 0;
  // A cut inside a UTF-8 character would leave a name no listing shows as text.
  return platform::cutAtCharacterBoundary(name, room) + suffix;
}

// Makes a new marker folder in the nuked folder: its name, or when anything of that name is there
// already (an uploader's file or folder), the name numbered " (2)", " (3)" ... Its path; nothing when
// none could be made.
std::optional<std::string> makeMarker(const std::string& nuked, const std::string& name) {
  for (int attempt = 1; attempt <= kMarkerNameAttempts; ++attempt) {
    std::string path = nuked + "/" + fittedName(name, attempt == 1 ? "" : " (" + std::to_string(attempt) + ")");
    if (platform::fs::createOneFolder(path)) return path;
  }
  return std::nullopt;
}

std::string creditsFileText(int fileCount, const std::vector<Nukee>& nukees) {
  std::string text = std::to_string(fileCount) + "\r\n";
  for (const Nukee& nukee : nukees) text += nukee.user + "|" + nukee.group + "|" + std::to_string(nukee.bytes) + "\r\n";
  return text;
}

}  // namespace

std::string nukedFolderName(const std::string& release) {
  return kNukedPrefix + platform::cutAtCharacterBoundary(release, platform::fs::kNameLimit - kNukedTags) + kNukedSuffix;
}

bool isNukedName(const std::string& name) { return platform::startsWithNoCase(name, kNukedPrefix); }

bool nukedNameIsCut(const std::string& release) { return release.size() + kNukedTags > platform::fs::kNameLimit; }

std::string nukedFolderNameApart(const std::string& release) {
  return kNukedPrefix + records::cutWithDigest(release, platform::fs::kNameLimit - kNukedTags) + kNukedSuffix;
}

std::string markerFolderName(const std::string& factorText, const std::string& nuker, const std::string& reason) {
  std::string name = std::string(kMarkerStart) + " " + factorText + "x by " + nuker + " - " + reason;
  name = platform::blankedChars(name, "\t\r\n");
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  return fittedName(name, "");
}

std::string nukeeLine(const std::string& section, const std::string& text) {
  return std::string(1, kColour) + "14 -" + bold(section) + "- " + text + kColour + "1";
}

std::string nukeAnnounceHead(const SiteRun& run, const std::string& action, const std::string& actor,
                             const std::string& factorText, const std::string& section, const std::string& name,
                             const std::string& reason) {
  return run.config.FullName + " .:" + action + " " + bold(factorText) + "x:. -" + bold(section) + "- " + bold(name) +
         " [" + actor + ": " + bold(run.context.userName) + "/" + run.context.groupName + "][Reason: " + bold(reason) +
         "]";
}

std::string nukeReplyTop(const std::string& head, const std::string& countLabel, std::size_t count, int files,
                         std::uint64_t totalBytes) {
  return head + "\r\n" + kNukeRule + "\r\n " + countLabel + ": " + std::to_string(count) + " Files: " +
         std::to_string(files) + " Total bytes: " + megabytesText(megabytesOf(totalBytes)) + "MB\r\n" + kNukeRule +
         "\r\n";
}

std::uint64_t totalBytesOf(const std::vector<Nukee>& nukees) {
  std::uint64_t total = 0;
  for (const Nukee& nukee : nukees) total += nukee.bytes;
  return total;
}

std::pair<std::string, std::string> ownerOf(SiteRun& run, const std::string& path) {
  records::ServerControl* server = run.services.serverControl;
  if (!server) return {};
  server->selectPath(path);
  auto [owner, group] = server->pathOwnerAndGroup();
  if (owner.empty()) return {};
  return {owner, group};
}

std::optional<platform::qTimer> debugTimer(SiteRun& run) {
  std::optional<platform::qTimer> timer;
  if (run.config.debug) {
    timer.emplace(run.services.tick);
    timer->StartTimer();
  }
  return timer;
}

void finishNukeRun(SiteRun& run, std::optional<platform::qTimer>& timer, const std::string& label, std::string text,
                   bool announce, const std::vector<std::string>& lines) {
  if (timer) {
    run.step([&] {
      timer->StopTimer();
      text += label + " completed in " + commaToPoint(platform::format::shortest(timer->Elapsed() / 1000.0L)) + "s\r\n";
    });
  }
  run.reply(text);
  if (announce) platform::appendAnnounceLines(run.config.announceFile, lines);
}

bool nukeListsAdmit(const SiteRun& run) {
  return isInList(run.context.userName, run.config.nukeExtendUserList, ",") ||
         isInList(run.context.groupName, run.config.nukeExtendGroupList, ",");
}

std::string megabytesText(long double megabytes) { return platform::format::fixed(megabytes, 2); }

long double megabytesOf(std::uint64_t bytes) { return static_cast<long double>(bytes) / 1024.0L / 1024.0L; }

void quickSortTriple(CountedFiles& files, int lo, int hi) {
  // The positions ride along as the sort's companion list, then groups and sizes follow them: the same
  // order as swapping all three lists at every exchange.
  std::vector<std::string> positions(files.users.size());
  for (std::size_t index = 0; index < positions.size(); ++index) positions[index] = std::to_string(index);
  platform::quickSortPair(files.users, positions, lo, hi);
  CountedFiles before = files;
  for (std::size_t index = 0; index < positions.size(); ++index) {
    std::size_t from = std::stoul(positions[index]);
    files.groups[index] = before.groups[from];
    files.sizes[index] = before.sizes[from];
  }
}

std::vector<Nukee> groupByUser(const CountedFiles& files) {
  std::vector<Nukee> nukees;
  for (std::size_t index = 0; index < files.users.size(); ++index) {
    if (nukees.empty() || nukees.back().user != files.users[index]) {
      nukees.push_back({files.users[index], files.groups[index], files.sizes[index], 1});
    } else {
      nukees.back().bytes += files.sizes[index];
      ++nukees.back().files;
    }
  }
  return nukees;
}

long double nukePenalty(std::uint64_t bytes, std::int16_t factor) {
  // The megabytes as the reply shows them, so that what is shown, charged and given back is one amount.
  long double megabytes = platform::format::parseNumber(megabytesText(megabytesOf(bytes))).value_or(0);
  return megabytes * factor;
}

bool applyNukeCredits(const std::string& userFile, const std::vector<Nukee>& nukees, std::int16_t factor,
                      bool subtract, const std::optional<records::CreditFileStep>& step) {
  std::vector<records::CreditChange> changes;
  for (const Nukee& nukee : nukees) {
    long double penalty = nukePenalty(nukee.bytes, factor);
    changes.push_back({nukee.user, subtract ? -penalty : penalty});
  }
  if (step) return records::changeUserCreditsWith(userFile, changes, records::CreditText::kShortest, *step);
  return records::changeUserCredits(userFile, changes, records::CreditText::kShortest);
}

std::optional<std::int16_t> roundedFactor(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  long double whole = std::floor(value);
  long double rest = value - whole;
  if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  if (whole < std::numeric_limits<std::int16_t>::min() || whole > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(whole);
}

void siteNuke(SiteRun& run) {
  if (!commandGate(run, run.config.nukeUserLevel, run.config.nukeAllowed, nukeListsAdmit(run))) return;
  const std::vector<std::string>& words = run.context.commandWords;
  const SiteConfig& config = run.config;
  if (words.size() < 4) {
    run.reply(kInvalidFactorReply);
    return;
  }
  std::string directory = words[1];
  // Only a real folder directly inside the caller's folder: no "..", no absolute name, no link.
  std::optional<std::string> release = userFolderPath(run.context.currentDir, directory, true);
  std::optional<long double> factorValue = platform::format::parseNumber(words[2]);
  // What a killed run left of a change of the release (a NUKE killed after its rename) is settled
  // first: the release may be back under its name then.
  if (release && !holdsReleases(run, *release)) settleKilledChange(run, *release);
  // Never a section, day folder or one that holds one: a nuke takes one release, not all of theirs.
  if (!release || !platform::fs::isRealFolder(*release) || holdsReleases(run, *release)) {
    run.reply(" " + directory + ": Invalid directory.");
    return;
  }
  directory = platform::fs::nameOf(*release);  // as the disk spells it, whatever case was typed
  if (!factorValue) {
    run.reply(kSyntaxReply);
    return;
  }
  if (alreadyNuked(*release)) {
    run.reply(" " + directory + ": Already nuked.");
    return;
  }
  std::optional<platform::qTimer> timer = debugTimer(run);
  long double magnitude = std::fabs(*factorValue);
  if (magnitude > config.maxNukeFactor) {
    run.reply(kInvalidFactorReply);
    return;
  }
  // The factor charged is a whole number; shown, named and logged the same, so that the announce,
  // the marker and the credits given back by UNNUKE all agree with the charge.
  const std::int16_t factor = roundedFactor(magnitude).value_or(0);
  const std::string factorText = std::to_string(factor);
  std::vector<std::string> reasonWords(words.begin() + 3, words.end());
  const std::string reason = platform::joinText(reasonWords, " ");
  const std::string parent = platform::fs::folderOf(*release);
  std::string nuked = parent + nukedFolderName(directory);
  // Settled before anything changes: whatever the reason holds, the marker can be made.
  const std::string markerName = markerFolderName(factorText, run.context.userName, reason);

  // Sized, renamed and charged holding the release, after the checks running in it. A nuke that came
  // second finds the release gone and answers as a later one would.
  ReleaseHold hold(*release);
  if (hold.gone()) {
    run.reply(" " + directory + ": Invalid directory.");
    return;
  }
  if (!hold.held()) {
    run.reply(kRenameFailedReply);
    return;
  }
  // Another release that begins alike took the cut nuked name: this one takes the form of its own.
  if (nukedNameIsCut(directory) && platform::fs::entryExists(nuked)) nuked = parent + nukedFolderNameApart(directory);
  if (platform::fs::entryExists(nuked)) {
    run.reply(nukedNameTakenReply(nuked));
    return;
  }
  // A release unnuked while the user file refused its refund still holds the last nuke's credits owed
  // in that nuke's marker: they go back first, so that no release ever holds two nukes' charges; then
  // the spent markers go, so that the new one takes its own name.
  std::vector<NukeMarker> markers = nukeMarkersIn(run, *release);
  if (!giveBackOwedCredits(run, markers)) {
    run.reply(kOwedRefundReply);
    return;
  }
  removeSpentMarkers(run, markers);

  CountedFiles files;
  bool emptyFolder = true;
  run.step([&] { settleMovingMarksOfTree(run, *release); });
  run.step([&] { sizeRelease(run, *release, markers, files, emptyFolder); });
  std::string owner, group;
  expectReleaseRename(run, *release, nuked);
  run.step([&] { std::tie(owner, group) = ownerOf(run, *release); });

  std::vector<Nukee> nukees;
  int fileCount = 0;
  const std::uint64_t emptyBytes = config.emptyDirNukeBytes > 0 ? static_cast<std::uint64_t>(config.emptyDirNukeBytes) : 0;
  run.step([&] {
    if (emptyFolder) {
      nukees.push_back({owner, group, emptyBytes, 0});
      return;
    }
    fileCount = static_cast<int>(files.users.size());
    quickSortTriple(files, 0, fileCount - 1);
    nukees = groupByUser(files);
  });
  const std::uint64_t totalBytes = totalBytesOf(nukees);
  const NukeRecord record{run.context.userName, owner, factor, totalBytes, emptyFolder ? kEmptyDirReason : reason,
                          directory};
  const std::string logLine = nukeRecordLine(run, record);

  // The race goes on counting under the new name; UNNUKE gives it back. From the rename on, the nuke is
  // journaled: killed anywhere, the release's next NUKE, UNNUKE or WIPE finishes or undoes it.
  JournaledMove move(run, *release, nuked, nukeJournalFacts(owner, group, logLine));
  if (move.refused()) {
    run.reply(kUnjournaledReply);
    return;
  }
  if (!move.rename()) {
    move.end();
    // A user may have made a folder of that name meanwhile (users make folders without the hold).
    run.reply(platform::fs::entryExists(nuked) ? nukedNameTakenReply(nuked) : std::string(kRenameFailedReply));
    return;
  }

  platform::killPoint("nuke renamed");
  // The credits file is written before anyone is charged: a nuke that charges can always be undone.
  // Without it the rename is undone and nobody is charged. It is written aside and takes its name
  // together with the charge, so that a nuke killed at any moment leaves both or neither.
  std::optional<std::string> marker = makeMarker(nuked, markerName);
  const std::string creditsFile = marker ? *marker + "/" + kCreditsFileName : std::string();
  const std::string creditsAside = marker ? *marker + "/" + kCreditsAsideName : std::string();
  // Only a marker the server records as the nuke's own is trusted with credits (nukeMarkersIn): one it
  // could not record would pass for spent, and its charge could never be given back.
  if (!marker || !platform::fs::replaceByRename(creditsAside, creditsFileText(fileCount, nukees)) ||
      (run.services.serverControl &&
       !chmodFolder(run, *marker, run.context.userName, run.context.groupName, kMarkerMode))) {
    if (marker) platform::fs::removeTree(*marker);
    renameHeldRelease(run, nuked, *release);
    move.end();
    run.reply(kNoMarkerReply);
    return;
  }
  platform::killPoint("nuke credits written aside");
  const bool charged = applyNukeCredits(config.userFileName, nukees, factor, true,
                                        records::CreditFileStep{records::CreditFileStep::Kind::kPutInPlace,
                                                                 creditsFile, creditsAside});
  // Credits that were not taken must never be given back.
  if (!charged) {
    run.showError(kCreditsUnchangedError, config.userFileName + " could not be changed: nothing was charged.");
    platform::fs::removeFile(creditsAside);
    if (platform::fs::entryExists(creditsFile) && !platform::fs::removeFile(creditsFile)) platform::fs::removeTree(*marker);
  }
  platform::killPoint("nuke charged");
  if (!owner.empty()) chmodFolder(run, nuked, owner, group, "444");

  const std::string section = sectionNameOf(config, run.context.currentDir);
  std::vector<std::string> announce{nukeAnnounceHead(run, "NUKE", "Nuker", factorText, section, directory, reason)};
  const bool logged = appendNukeRecordLine(run, logLine, false);
  move.end();
  // A charge the user file did not take, or a record the log did not take, is not reported as done.
  auto head = [&](const std::string& done) {
    if (charged) return done + (logged ? "." : ", but the nuke could not be logged.");
    return done + (logged ? ", but the credits could not be charged." : ", but the credits could not be charged nor the nuke logged.");
  };
  // A charge the user file did not take is never shown as lost: each line says it was not taken.
  const std::string notTaken = charged ? "" : kNotTakenLabel;
  std::string text;
  if (emptyFolder) {
    const Nukee& nukee = nukees.front();
    std::string lost = megabytesText(nukePenalty(nukee.bytes, factor));
    const bool taken = charged && isUser(nukee);
    text = head(" Empty DIR Nuke") + "\r\n" + kNukeRule + "\r\n Nukee: " + nukee.user + "@" + nukee.group +
           "  Penalty:" + megabytesText(megabytesOf(nukee.bytes)) + "MB " + (taken ? "Credit Lost:" : kNotTakenLabel) +
           lost + "MB\r\n" + kNukeRule + "\r\n";
    announce.push_back(nukeeLine(section, ".:Lame nukee:."));
    announce.push_back(nukeeLine(section, "1. " + bold(nukee.user) + "/" + nukee.group + " [" + bold("0") + "F/" +
                                              (taken ? "" : kNotTakenLabel) + bold(lost) + "MB]"));
  } else {
    text = nukeReplyTop(head(" Nuke Completed"), "Nukee(s)", nukees.size(), fileCount, totalBytes);
    announce.push_back(nukeeLine(section, ".:Lame nukee(s):."));
    for (std::size_t index = 0; index < nukees.size(); ++index) {
      const Nukee& nukee = nukees[index];
      std::string lost = megabytesText(nukePenalty(nukee.bytes, factor));
      text += " Nukee: " + nukee.user + "@" + nukee.group + "  Bytes: " + megabytesText(megabytesOf(nukee.bytes)) +
              "MB " + (charged && isUser(nukee) ? "Credit Lost: " : kNotTakenLabel) + lost + "MB\r\n";
      if (!nukee.user.empty()) {
        announce.push_back(nukeeLine(section, std::to_string(index + 1) + ". " + bold(nukee.user) + "/" + nukee.group +
                                                  " [" + bold(std::to_string(nukee.files)) + "F/" + notTaken + bold(lost) +
                                                  "MB]"));
      }
    }
    text += kNukeRule + "\r\n";
  }
  finishNukeRun(run, timer, " Nuke", text, config.nukeAnnounce, announce);
}

}  // namespace tolmar
