#include "release_commands/nuke_markers.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "release_commands/nuke_log.h"
#include "release_commands/site_messages.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

namespace tolmar {

namespace {

using platform::fs::TreeEntry;

// A credits file is a few lines per uploader; a bigger one by that name is read only so far.
constexpr std::size_t kCreditsReadLimit = 1024 * 1024;
// A kept unnuke record is one line of seven fields, each cut to a kilobyte when it was made.
constexpr std::size_t kKeptRecordReadLimit = 64 * 1024;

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

// The unnuke record a marker keeps: one whole line ended by CR LF, as nukeRecordLine makes it.
std::optional<std::string> keptRecordIn(const std::string& marker) {
  std::optional<std::string> line = platform::fs::readPrefix(marker + "/" + kUnnukeRecordName, kKeptRecordReadLimit);
  if (!line || !line->ends_with("\r\n") || line->find_first_of("\r\n") != line->size() - 2) return std::nullopt;
  return line;
}

// A marker that holds nothing but what a nuke and an unnuke write in it.
bool holdsOnlyCreditsFiles(const std::string& marker) {
  auto entries = platform::fs::listEntries(marker);
  if (!entries) return false;
  return std::all_of(entries->begin(), entries->end(), [&](const TreeEntry& entry) {
    return entry.kind == TreeEntry::Kind::kFile && isCreditsFileName(entry.name);
  });
}

}  // namespace

bool isCreditsFileName(const std::string& name) {
  const std::string copy = std::string(".") + kCreditsAsideName + ".";
  const std::string recordCopy = std::string(".") + kUnnukeRecordName + ".";
  return name == kCreditsFileName || name == kCreditsAsideName || name == kCreditsGivenBackName ||
         name == kUnnukeRecordName || name.rfind(copy, 0) == 0 || name.rfind(recordCopy, 0) == 0;
}

std::vector<NukeMarker> nukeMarkersIn(SiteRun& run, const std::string& folder) {
  // What a killed change of credits left undone in a marker is done first (a credits file put in place
  // or set aside), so that the states read are those of the credits.
  records::settleCreditJournal(run.config.userFileName);
  std::vector<NukeMarker> markers;
  auto entries = platform::fs::listEntries(folder);
  if (!entries) return markers;
  records::ServerControl* server = run.services.serverControl;
  // The folder's record, read once when the first marker is met: a release may hold any number of
  // folders by a marker's name, and the record a row per upload.
  struct Rows {
    std::unordered_map<std::string, std::string> modes;
    std::unordered_set<std::string> lowered;  // their names lower-cased
  };
  std::optional<std::optional<Rows>> recorded;
  auto rows = [&]() -> const std::optional<Rows>& {
    if (!recorded) {
      recorded.emplace();
      if (auto modes = server->recordedModes(folder + "/")) {
        Rows read{std::move(*modes), {}};
        for (const auto& row : read.modes) read.lowered.insert(platform::lowerCase(row.first));
        recorded->emplace(std::move(read));
      }
    }
    return *recorded;
  };
  for (const TreeEntry& entry : *entries) {
    if (entry.kind != TreeEntry::Kind::kFolder) continue;
    if (!platform::startsWithNoCase(entry.name, kMarkerStart)) continue;
    NukeMarker marker;
    marker.path = folder + "/" + entry.name;
    if (server) {
      // No record that can be read: no folder is known to be a nuke's own marker, nor to be none.
      const std::optional<Rows>& record = rows();
      if (!record) continue;
      auto row = record->modes.find(entry.name);
      if (row == record->modes.end() || row->second != kMarkerMode) {
        if (!record->lowered.contains(platform::lowerCase(entry.name))) markers.push_back(std::move(marker));
        continue;
      }
    }
    if (auto text = platform::fs::readPrefix(marker.path + "/" + kCreditsFileName, kCreditsReadLimit)) {
      marker.state = NukeMarker::State::kToGiveBack;
      marker.credits = readCredits(entry.name, *text);
    } else if (auto given = platform::fs::readPrefix(marker.path + "/" + kCreditsGivenBackName, kCreditsReadLimit)) {
      marker.state = NukeMarker::State::kGivenBack;
      marker.credits = readCredits(entry.name, *given);
      marker.unnukeRecord = keptRecordIn(marker.path);
    }
    markers.push_back(std::move(marker));
  }
  return markers;
}

std::optional<NukeMarker> creditsMarker(std::vector<NukeMarker> markers) {
  // One whose credits are still owed first: a marker already given back that could not be removed
  // must not stand for a later nuke's charge.
  for (NukeMarker::State state : {NukeMarker::State::kToGiveBack, NukeMarker::State::kGivenBack}) {
    for (NukeMarker& marker : markers) {
      if (marker.state == state) return std::move(marker);
    }
  }
  return std::nullopt;
}

std::optional<NukeMarker> creditsMarkerIn(SiteRun& run, const std::string& folder) {
  return creditsMarker(nukeMarkersIn(run, folder));
}

namespace {

// The one journaled change of a marker's refund: made (credits given back, the credits file set aside
// as given back) or undone (charged again, the credits file given its name back).
bool changeRefund(SiteRun& run, NukeMarker& marker, bool giveBack) {
  const std::string owed = marker.path + "/" + kCreditsFileName;
  const std::string given = marker.path + "/" + kCreditsGivenBackName;
  const bool changed = applyNukeCredits(
      run.config.userFileName, marker.credits.nukees, marker.credits.factor, !giveBack,
      records::CreditFileStep{records::CreditFileStep::Kind::kSetAside, giveBack ? given : owed, giveBack ? owed : given});
  if (changed) {
    marker.state = giveBack ? NukeMarker::State::kGivenBack : NukeMarker::State::kToGiveBack;
  } else {
    run.showError(kCreditsUnchangedError,
                  run.config.userFileName + (giveBack ? " could not be changed: nothing was given back."
                                                      : " could not be changed: the credits given back were not taken again."));
  }
  return changed;
}

}  // namespace

bool giveBackCredits(SiteRun& run, NukeMarker& marker) {
  if (marker.state != NukeMarker::State::kToGiveBack) return marker.state == NukeMarker::State::kGivenBack;
  return changeRefund(run, marker, true);
}

bool takeBackCredits(SiteRun& run, NukeMarker& marker) {
  if (marker.state != NukeMarker::State::kGivenBack || !changeRefund(run, marker, false)) return false;
  // That unnuke did not happen. Only now: while the refund stands, so does its record.
  dropUnnukeRecord(marker);
  return true;
}

bool giveBackOwedCredits(SiteRun& run, std::vector<NukeMarker>& markers) {
  for (NukeMarker& marker : markers) {
    if (marker.state != NukeMarker::State::kToGiveBack) continue;
    // The unnuke that owes this refund logged its record already; one whose refund was taken back
    // never unnuked the release.
    dropUnnukeRecord(marker);
    if (!giveBackCredits(run, marker)) return false;
  }
  return true;
}

bool keepUnnukeRecord(NukeMarker& marker, const std::string& line) {
  marker.unnukeRecord = line;
  if (platform::fs::replaceByRename(marker.path + "/" + kUnnukeRecordName, line)) return true;
  // A record an earlier run left there must not stand for this one's refund.
  platform::fs::removeFile(marker.path + "/" + kUnnukeRecordName);
  return false;
}

void dropUnnukeRecord(NukeMarker& marker) {
  platform::fs::removeFile(marker.path + "/" + kUnnukeRecordName);
  marker.unnukeRecord.reset();
}

bool logUnnuke(SiteRun& run, NukeMarker& marker, bool unlessLogged) {
  const bool logged = marker.unnukeRecord && appendUnnukeRecordLine(run, *marker.unnukeRecord, unlessLogged);
  platform::killPoint("unnuke logged");
  if (marker.state == NukeMarker::State::kGivenBack &&
      platform::fs::removeFile(marker.path + "/" + kCreditsGivenBackName)) {
    marker.state = NukeMarker::State::kNoCredits;
    marker.unnukeRecord.reset();
    platform::killPoint("unnuke marker spent");
  } else if (marker.state == NukeMarker::State::kToGiveBack) {
    // The refund the user file refused: the record is logged, and the refund given later is no unnuke.
    dropUnnukeRecord(marker);
  }
  return logged;
}

bool keepsKilledUnnukesRecord(const NukeMarker& marker) {
  return marker.state == NukeMarker::State::kGivenBack && marker.unnukeRecord.has_value();
}

void logKilledUnnukesAndSpendMarkers(SiteRun& run, std::vector<NukeMarker>& markers) {
  for (NukeMarker& marker : markers) {
    if (keepsKilledUnnukesRecord(marker)) logUnnuke(run, marker, true);
  }
}

void logKilledUnnukesOfWipedMarkers(SiteRun& run, const std::vector<NukeMarker>& markers) {
  for (const NukeMarker& marker : markers) {
    if (keepsKilledUnnukesRecord(marker)) appendUnnukeRecordLine(run, *marker.unnukeRecord, true);
  }
}

void removeSpentMarkers(SiteRun& run, std::vector<NukeMarker> markers) {
  // A journal left might still put a credits file in place in one of them.
  if (!records::settleCreditJournal(run.config.userFileName)) return;
  logKilledUnnukesAndSpendMarkers(run, markers);
  for (const NukeMarker& marker : markers) {
    if (marker.state == NukeMarker::State::kToGiveBack || !holdsOnlyCreditsFiles(marker.path)) continue;
    if (platform::fs::removeTree(marker.path) && run.services.serverControl) {
      run.services.serverControl->forgetPath(marker.path);
    }
  }
}

}  // namespace tolmar
