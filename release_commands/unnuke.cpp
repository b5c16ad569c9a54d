#include "release_commands/unnuke.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/server_control.h"
#include "platform/text_helpers.h"
#include "release_commands/nuke.h"
#include "release_commands/nuke_log.h"
#include "release_commands/release_hold.h"
#include "release_commands/site_messages.h"
#include "site_frame/command_gate.h"
#include "site_frame/folder_access.h"
#include "site_frame/section_paths.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolmar {

namespace {

using platform::fs::TreeEntry;

constexpr const char* kSyntaxReply = " Syntax:  SITE UNNUKE <directory> <comment>";
constexpr const char* kRenameFailedReply = " UnNuke incomplete.\r\n Still some activity in this directory...";
constexpr const char* kNotGivenBackHead = " UnNuke Completed, but the credits could not be given back.";
constexpr const char* kNoCreditsReply = " Directory unnuked, but cannot rollback credits.\r\n";
// A nuked name that was cut ends this close to the name limit: the cut backs off over a character.
constexpr std::size_t kMostCutBytes = 3;
// A credits file is a few lines per uploader; a bigger one by that name is read only so far.
constexpr std::size_t kCreditsReadLimit = 1024 * 1024;

// What a nuke left in its marker folder.
struct NukeCredits {
  int fileCount = 0;
  std::int16_t factor = 0;
  std::vector<Nukee> nukees;
};

std::uint64_t bytesOf(const std::string& text) {
  long double value = platform::format::leadingNumber(text);
  if (!(value > 0)) return 0;
  if (value >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

NukeCredits readCredits(const std::string& markerName, const std::string& text) {
  NukeCredits credits;
  std::vector<std::string> lines = recordFileLines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string line = platform::trimBlanks(lines[index]);
    if (index == 0) {
      // Not a number: counted as the nuke of an empty folder.
      auto count = platform::format::parseNumber(line);
      credits.fileCount = count ? roundedFactor(*count).value_or(0) : 0;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> pieces = platform::splitText(line, "|");
    pieces.resize(std::max<std::size_t>(pieces.size(), 3));
    credits.nukees.push_back({pieces[0], pieces[1], bytesOf(pieces[2]), 0});
  }
  // "NUKED 3x by joe - bad.rip": the number between the first blank and the first "x". A nuke never
  // writes a negative factor, and giving back a negative amount would charge the users again.
  std::size_t blank = markerName.find(' ');
  std::string factorText = blank == std::string::npos ? std::string() : markerName.substr(blank + 1);
  factorText = factorText.substr(0, factorText.find('x'));
  credits.factor = std::max<std::int16_t>(0, roundedFactor(platform::format::leadingNumber(factorText)).value_or(0));
  return credits;
}

// The marker folder of the nuke: the first folder, in listing order, whose name begins with "NUKED"
// in any case, that holds a credits file and that the server records with the mode "000" a nuke gives
// its marker (any uploader can make a folder of that name, with a credits file of his own making, in
// his release). Its path and its credits, read; nothing when no marker qualifies.
struct FoundCredits {
  std::string marker;
  NukeCredits credits;
};
std::optional<FoundCredits> findCredits(SiteRun& run, const std::string& folder) {
  auto entries = platform::fs::listEntries(folder);
  if (!entries) return std::nullopt;
  for (const TreeEntry& entry : *entries) {
    if (entry.kind != TreeEntry::Kind::kFolder) continue;
    if (platform::upperCase(entry.name).rfind(kMarkerStart, 0) != 0) continue;
    const std::string marker = folder + "/" + entry.name;
    if (platform::ServerControl* server = run.services.serverControl) {
      server->selectPath(marker);
      if (server->pathMode() != std::optional<std::string>(kMarkerMode)) continue;
    }
    std::optional<std::string> text = platform::fs::readPrefix(marker + "/" + kCreditsFileName, kCreditsReadLimit);
    if (!text) continue;
    return FoundCredits{marker, readCredits(entry.name, *text)};
  }
  return std::nullopt;
}

// The release back under its name, its marker and credits file still there: the credits go back
// together with the credits file's removal (a run killed at any moment leaves both or neither), then
// the marker goes; recorded, answered and announced.
void finishUnnuke(SiteRun& run, std::optional<platform::qTimer>& timer, const std::string& restored,
                  const std::string& release, const std::string& owner, const std::string& comment) {
  const SiteConfig& config = run.config;
  std::optional<FoundCredits> found = findCredits(run, restored);
  if (!found) {
    run.reply(kNoCreditsReply);
    return;
  }
  const NukeCredits& credits = found->credits;
  // Exactly what the nuke recorded is given back, also for an empty folder whose setting changed since.
  const std::uint64_t totalBytes = totalBytesOf(credits.nukees);
  const bool givenBack = applyNukeCredits(
      config.userFileName, credits.nukees, credits.factor, false,
      platform::CreditFileStep{platform::CreditFileStep::Kind::kRemove, found->marker + "/" + kCreditsFileName, ""});
  platform::killPoint("unnuke given back");
  if (!givenBack) {
    run.showError(kCreditsUnchangedError, config.userFileName + " could not be changed: nothing was given back.");
  }
  // Credits not given back stay in the marker, for the next UNNUKE of the release.
  if (givenBack && platform::fs::removeTree(found->marker) && run.services.serverControl) {
    run.services.serverControl->forgetPath(found->marker);
  }
  appendUnnukeRecord(run, {run.context.userName, owner, credits.factor, totalBytes, comment, release});

  const std::string section = sectionNameOf(config, run.context.currentDir);
  const std::string factorText = std::to_string(credits.factor);
  std::vector<std::string> announce{nukeAnnounceHead(run, "UNNUKE", "UnNuker", factorText, section, release, comment),
                                    nukeeLine(section, ".:Old nukee(s):.")};
  // A refund the user file did not take is not reported as done.
  std::string text = nukeReplyTop(givenBack ? " UnNuke Completed." : kNotGivenBackHead, "User(s)",
                                  credits.nukees.size(), credits.fileCount, totalBytes);
  for (std::size_t index = 0; index < credits.nukees.size(); ++index) {
    const Nukee& nukee = credits.nukees[index];
    std::string gain = megabytesText(nukePenalty(nukee.bytes, credits.factor));
    text += " User: " + nukee.user + "@" + nukee.group + "  Bytes: " + megabytesText(megabytesOf(nukee.bytes)) +
            "MB Credit Gain: " + gain + "MB\r\n";
    announce.push_back(nukeeLine(section, std::to_string(index + 1) + ". " + bold(nukee.user) + "/" + nukee.group +
                                              " [Credit Gain: " + bold(gain) + "MB]"));
  }
  text += kNukeRule + "\r\n";
  finishNukeRun(run, timer, " UnNuke", text, config.unnukeAnnounce, announce);
}

// An UNNUKE that was killed (or could not give the credits back) after its rename left the release
// under its own name with the nuke's marker and credits file: it is finished now.
void resumeUnnuke(SiteRun& run, const std::string& restored, const std::string& comment) {
  ReleaseHold hold(restored);
  if (!hold.held()) {
    run.reply(hold.gone() ? kSyntaxReply : kRenameFailedReply);
    return;
  }
  // An UNNUKE still running when this one looked has finished it meanwhile: nothing is left to do.
  if (!findCredits(run, restored)) {
    run.reply(kSyntaxReply);
    return;
  }
  std::optional<platform::qTimer> timer = debugTimer(run);
  std::string owner, group;
  run.step([&] { std::tie(owner, group) = ownerOf(run, restored); });
  chmodFolder(run, restored, owner, group, "776");
  finishUnnuke(run, timer, restored, platform::fs::nameOf(restored), owner, comment);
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
  std::optional<std::string> restored = userFolderPath(run.context.currentDir, release, true);
  std::optional<std::string> nuked = userFolderPath(run.context.currentDir, nukedFolderName(release), true);
  // A release nuked while another that begins alike held the cut nuked name has the form of its own.
  if (nukedNameIsCut(release)) {
    std::optional<std::string> apart = userFolderPath(run.context.currentDir, nukedFolderNameApart(release), true);
    if (apart && platform::fs::isRealFolder(*apart)) nuked = apart;
  }
  // What a killed run left is put right before anything is looked at.
  platform::settleCreditJournal(config.userFileName);
  std::vector<std::string> commentWords(words.begin() + 2, words.end());
  const std::string comment = platform::joinText(commentWords, " ");
  if (restored && nuked && !platform::fs::entryExists(*nuked) && platform::fs::isRealFolder(*restored) &&
      !holdsReleases(run, *restored) && findCredits(run, *restored)) {
    resumeUnnuke(run, *restored, comment);
    return;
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
  std::optional<platform::qTimer> timer = debugTimer(run);
  std::string owner, group;
  run.step([&] { std::tie(owner, group) = ownerOf(run, *nuked); });

  // The race the nuke stopped counts on under the release's name.
  if (!renameHeldRelease(run, *nuked, *restored)) {
    run.reply(kRenameFailedReply);
    return;
  }
  chmodFolder(run, *restored, owner, group, "776");
  platform::killPoint("unnuke renamed");
  finishUnnuke(run, timer, *restored, release, owner, comment);
}

}  // namespace tolmar
