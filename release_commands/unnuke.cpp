#include "release_commands/unnuke.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "release_commands/killed_changes.h"
#include "release_commands/nuke.h"
#include "release_commands/nuke_log.h"
#include "release_commands/nuke_markers.h"
#include "release_commands/release_hold.h"
#include "release_commands/site_messages.h"
#include "site_frame/command_gate.h"
#include "site_frame/folder_access.h"
#include "site_frame/section_paths.h"

#include <algorithm>
#include <cstring>

namespace tolmar {

namespace {

constexpr const char* kSyntaxReply = " Syntax:  SITE UNNUKE <directory> <comment>";
constexpr const char* kRenameFailedReply = " UnNuke incomplete.\r\n Still some activity in this directory...";
// The head of the answer by what was done besides the rename: [credits given back][unnuke logged]. A
// refund the user file did not take, or a record the log did not take, is not reported as done.
constexpr const char* kCompletedHeads[2][2] = {
    {" UnNuke Completed, but the credits could not be given back nor the unnuke logged.",
     " UnNuke Completed, but the credits could not be given back."},
    {" UnNuke Completed, but the unnuke could not be logged.", " UnNuke Completed."}};
// The rename failed after a refund, and the user file did not take the refund back: the release
// stays nuked with its credits given back, which the next UNNUKE finishes by renaming it.
constexpr const char* kGivenBackNotRenamedReply =
    " UnNuke incomplete.\r\n Still some activity in this directory, but the credits were given back: the next UNNUKE "
    "renames it.";
// Another folder has the release's name (a user may rename any folder to it): that is no activity in
// the nuked release, and the answer names the folder in the way.
std::string restoredNameTakenReply(const std::string& restoredPath) {
  return " UnNuke incomplete.\r\n " + platform::fs::nameOf(restoredPath) +
         " is taken by another folder: nothing was given back.";
}
constexpr const char* kNoCreditsReply = " Directory unnuked, but cannot rollback credits.\r\n";
// A nuked name that was cut ends this close to the name limit: the cut backs off over a character.
constexpr std::size_t kMostCutBytes = 3;

// The credits lines of the reply and the announce: what each old nukee was given back, or, when the
// user file did not take the refund, that his credits were not given back.
struct CreditLines {
  std::string reply;
  std::vector<std::string> announce;
};
CreditLines creditLines(const std::string& section, const NukeCredits& credits, bool givenBack) {
  CreditLines lines;
  for (std::size_t index = 0; index < credits.nukees.size(); ++index) {
    const Nukee& nukee = credits.nukees[index];
    const std::string label = givenBack && isUser(nukee) ? "Credit Gain: " : "Credit not given back: ";
    std::string amount = megabytesText(nukePenalty(nukee.bytes, credits.factor));
    lines.reply += " User: " + nukee.user + "@" + nukee.group + "  Bytes: " + megabytesText(megabytesOf(nukee.bytes)) +
                   "MB " + label + amount + "MB\r\n";
    lines.announce.push_back(nukeeLine(section, std::to_string(index + 1) + ". " + bold(nukee.user) + "/" + nukee.group +
                                                    " [" + label + bold(amount) + "MB]"));
  }
  return lines;
}

// Keeps this unnuke's record in the marker whose credits it is about to give back, before it does, so
// that a refund never stands without it until the log holds it. For a marker that keeps no killed
// unnuke's record (keepsKilledUnnukesRecord), also one given back whose record could not be kept.
void keepThisUnnukesRecord(SiteRun& run, NukeMarker& marker, const std::string& owner, const std::string& comment,
                           const std::string& release) {
  const NukeCredits& credits = marker.credits;
  // Exactly what the nuke recorded is given back, also for an empty folder whose setting changed since.
  keepUnnukeRecord(marker, nukeRecordLine(run, {run.context.userName, owner, credits.factor,
                                                totalBytesOf(credits.nukees), comment, release}));
  platform::killPoint("unnuke record kept");
}

// The release under its name again: its marker's credits given back (or found given back by the run
// that was killed before it could answer), the unnuke logged, then the markers that are spent go;
// answered and announced. Credits not given back stay in the marker, for the next UNNUKE or NUKE of
// the release. `recordLeft`: the record the marker carries is a killed run's (keepsKilledUnnukesRecord).
// `move`, the journal of this run's rename, ends once the spent markers are gone; none when resuming.
void finishUnnuke(SiteRun& run, std::optional<platform::qTimer>& timer, const std::string& restored,
                  std::optional<NukeMarker>& marker, bool givenBack, bool recordLeft, const std::string& release,
                  const std::string& comment, JournaledMove* move) {
  const SiteConfig& config = run.config;
  if (!marker) {
    removeSpentMarkers(run, nukeMarkersIn(run, restored));
    if (move) move->end();
    run.reply(kNoCreditsReply);
    return;
  }
  const bool logged = logUnnuke(run, *marker, recordLeft);
  removeSpentMarkers(run, nukeMarkersIn(run, restored));
  if (move) move->end();
  const NukeCredits& credits = marker->credits;
  const std::uint64_t totalBytes = totalBytesOf(credits.nukees);

  const std::string section = sectionNameOf(config, run.context.currentDir);
  const std::string factorText = std::to_string(credits.factor);
  std::vector<std::string> announce{nukeAnnounceHead(run, "UNNUKE", "UnNuker", factorText, section, release, comment),
                                    nukeeLine(section, ".:Old nukee(s):.")};
  std::string text =
      nukeReplyTop(kCompletedHeads[givenBack][logged], "User(s)", credits.nukees.size(), credits.fileCount, totalBytes);
  CreditLines lines = creditLines(section, credits, givenBack);
  text += lines.reply + kNukeRule + "\r\n";
  announce.insert(announce.end(), lines.announce.begin(), lines.announce.end());
  finishNukeRun(run, timer, " UnNuke", text, config.unnukeAnnounce, announce);
}

// An UNNUKE killed after its rename (its credits given back), or one whose refund the user file
// refused (its credits still owed), left the release under its own name with the nuke's marker: it is
// finished now, the credits given back once.
void resumeUnnuke(SiteRun& run, const std::string& restored, const std::string& comment) {
  ReleaseHold hold(restored);
  if (!hold.held()) {
    run.reply(hold.gone() ? kSyntaxReply : kRenameFailedReply);
    return;
  }
  // An UNNUKE still running when this one looked has finished it meanwhile: nothing is left to do.
  std::optional<NukeMarker> marker = creditsMarkerIn(run, restored);
  if (!marker) {
    run.reply(kSyntaxReply);
    return;
  }
  std::optional<platform::qTimer> timer = debugTimer(run);
  std::string owner, group;
  run.step([&] { std::tie(owner, group) = ownerOf(run, restored); });
  chmodFolder(run, restored, owner, group, "776");
  const std::string release = platform::fs::nameOf(restored);
  // A record the marker keeps is a killed unnuke's, logged as it stands (the log may hold it already).
  const bool recordLeft = keepsKilledUnnukesRecord(*marker);
  if (!recordLeft) keepThisUnnukesRecord(run, *marker, owner, comment, release);
  const bool givenBack = giveBackCredits(run, *marker);
  platform::killPoint("unnuke given back");
  finishUnnuke(run, timer, restored, marker, givenBack, recordLeft, release, comment, nullptr);
}

// A release under its own name that owes no refund: the markers an unnuke killed after its rename left
// (of a nuke killed before its charge) go, holding the release, so that no marker stands in a release
// that is not nuked.
void removeLeftMarkers(SiteRun& run, const std::string& restored) {
  ReleaseHold hold(restored);
  if (hold.held()) removeSpentMarkers(run, nukeMarkersIn(run, restored));
}

// The release stays nuked, its name taken: the credits come back only with the rename, so a refund
// made for it (by this run, or by one killed before its rename) is taken back, and "incomplete" leaves
// the release nuked and charged, as a WIPENUKES finds it, and `reply` says why. When the user file
// refuses, the answer says that the credits were given back.
void answerNotRenamed(SiteRun& run, std::optional<NukeMarker>& marker, const std::string& reply) {
  if (marker && marker->state == NukeMarker::State::kGivenBack) {
    if (!takeBackCredits(run, *marker)) {
      run.reply(kGivenBackNotRenamedReply);
      return;
    }
    platform::killPoint("unnuke taken back");
  } else if (marker) {
    // Its refund refused or never made: no unnuke happened, whatever record a run kept for one.
    dropUnnukeRecord(*marker);
  }
  run.reply(reply);
}

std::string withoutTags(std::string name) {
  for (const char* tag : {kNukedPrefix, kNukedSuffix}) name = platform::replaceAll(name, tag, "");
  return name;
}

}  // namespace

void siteUnnuke(SiteRun& run) {
  if (!commandGate(run, run.config.unnukeUserLevel, run.config.unnukeAllowed, nukeListsAdmit(run))) return;
  const std::vector<std::string>& words = run.context.commandWords;
  const SiteConfig& config = run.config;
  if (words.size() < 3) {
    run.reply(kSyntaxReply);
    return;
  }
  std::string release = withoutTags(words[1]);
  // A name longer than any folder's was never a release: the nuked name it cuts to is another's.
  if (release.size() > platform::fs::kNameLimit) {
    run.reply(kSyntaxReply);
    return;
  }
  // Both names lie directly inside the caller's folder, the nuked one a real folder: no "..", no
  // absolute name, no link.
  std::optional<std::string> nuked = userFolderPath(run.context.currentDir, nukedFolderName(release), true);
  // A release nuked while another that begins alike held the cut nuked name has the form of its own.
  if (nukedNameIsCut(release)) {
    std::optional<std::string> apart = userFolderPath(run.context.currentDir, nukedFolderNameApart(release), true);
    if (apart && platform::fs::isRealFolder(*apart)) nuked = apart;
  }
  // The release's own folder is looked for in any letter case only where no nuked folder stands (a
  // killed run may have renamed it back): where one stands the name is taken from it below, and the
  // look would list the whole section.
  std::optional<std::string> restored = nuked && platform::fs::entryExists(*nuked)
                                            ? typedFolderPath(run.context.currentDir, release, true)
                                            : userFolderPath(run.context.currentDir, release, true);
  // What a killed run left is put right before anything is looked at: a change of the release it
  // journaled (a NUKE or UNNUKE killed between its steps), and a change of credits.
  for (const std::optional<std::string>& folder : {nuked, restored}) {
    if (folder && !holdsReleases(run, *folder)) settleKilledChange(run, *folder);
  }
  records::settleCreditJournal(config.userFileName);
  std::vector<std::string> commentWords(words.begin() + 2, words.end());
  const std::string comment = platform::joinText(commentWords, " ");
  if (restored && nuked && !platform::fs::entryExists(*nuked) && platform::fs::isRealFolder(*restored) &&
      !holdsReleases(run, *restored)) {
    std::vector<NukeMarker> markers = nukeMarkersIn(run, *restored);
    if (creditsMarker(markers)) {
      resumeUnnuke(run, *restored, comment);
      return;
    }
    if (!markers.empty()) removeLeftMarkers(run, *restored);
  }
  // Never a section, day folder or one that holds one.
  if (!restored || !nuked || !platform::fs::isRealFolder(*nuked) || holdsReleases(run, *nuked)) {
    run.reply(kSyntaxReply);
    return;
  }
  // Renamed holding the release; an unnuke that came second finds it gone and answers as a later one would.
  ReleaseHold hold(*nuked);
  if (hold.gone()) {
    run.reply(kSyntaxReply);
    return;
  }
  if (!hold.held()) {
    run.reply(kRenameFailedReply);
    return;
  }
  // The release takes the letter case of the nuked folder on disk: its name less the two tags. A name
  // the nuke had to cut gets back the rest of it as typed, or else as the nuke logged it.
  const std::string nukedName = platform::fs::nameOf(*nuked);
  const std::size_t tags = std::strlen(kNukedPrefix) + std::strlen(kNukedSuffix);
  const std::string onDisk = nukedName.substr(std::strlen(kNukedPrefix), nukedName.size() - tags);
  const std::string parent = platform::fs::folderOf(*nuked);
  if (nukedNameIsCut(release) && nukedFolderNameApart(release) == nukedName) {
    // Its own form, named by the whole name typed.
  } else if (release.size() > onDisk.size()) {
    // The whole name typed: the cut nuked folder is another release's when the log says so.
    std::optional<std::string> logged = nukedReleaseName(nukedName, parent);
    if (logged && !platform::equalsNoCase(*logged, release)) {
      run.reply(kSyntaxReply);
      return;
    }
    release = onDisk + release.substr(onDisk.size());
  } else if (nukedName.size() + kMostCutBytes >= platform::fs::kNameLimit) {
    release = nukedReleaseName(nukedName, parent).value_or(onDisk);
  } else {
    release = onDisk;
  }
  restored = parent + release;
  // Another folder has the release's name: the rename would fail, so no refund is made (one a killed
  // run made is taken back).
  if (platform::fs::entryExists(*restored)) {
    std::optional<NukeMarker> marker = creditsMarkerIn(run, *nuked);
    answerNotRenamed(run, marker, restoredNameTakenReply(*restored));
    return;
  }
  std::optional<platform::qTimer> timer = debugTimer(run);
  std::string owner, group;
  expectReleaseRename(run, *nuked, *restored);
  run.step([&] { std::tie(owner, group) = ownerOf(run, *nuked); });

  // The credits go back while the release is still nuked, and it is renamed only then: a run killed
  // before the refund leaves a nuked release for the next UNNUKE, one killed after it a marker that
  // says the credits were given back, so that no run of the release ever charges or gives back twice.
  // The name was found free under the hold just before.
  std::optional<NukeMarker> marker = creditsMarkerIn(run, *nuked);
  const bool recordLeft = marker && keepsKilledUnnukesRecord(*marker);
  if (marker && !recordLeft) keepThisUnnukesRecord(run, *marker, owner, comment, release);
  const bool givenBack = marker && giveBackCredits(run, *marker);
  platform::killPoint("unnuke given back");
  // The race the nuke stopped counts on under the release's name. A user may have made a folder of
  // that name while the refund waited for the user file (users make folders without the hold).
  // Journaled from its first step to the removal of the spent markers: killed between, the release's
  // next run puts its checker files and its row where the folder is, and forgets the rows of the
  // markers that are gone.
  std::vector<std::string> markerNames;
  for (const std::string& name : platform::fs::listFolders(*nuked).value_or(std::vector<std::string>{})) {
    if (platform::startsWithNoCase(name, kMarkerStart)) markerNames.push_back(name);
  }
  JournaledMove move(run, *nuked, *restored, {}, std::move(markerNames));
  if (move.refused() || !move.rename()) {
    move.end();
    answerNotRenamed(run, marker,
                     platform::fs::entryExists(*restored) ? restoredNameTakenReply(*restored) : std::string(kRenameFailedReply));
    return;
  }
  chmodFolder(run, *restored, owner, group, "776");
  // The marker moved with the release.
  if (marker) marker->path = *restored + "/" + platform::fs::nameOf(marker->path);
  platform::killPoint("unnuke renamed");
  finishUnnuke(run, timer, *restored, marker, givenBack, recordLeft, release, comment, &move);
}

}  // namespace tolmar
