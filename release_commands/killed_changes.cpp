#include "release_commands/killed_changes.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "records/release_journal.h"
#include "release_commands/nuke.h"
#include "release_commands/nuke_log.h"
#include "release_commands/nuke_markers.h"
#include "release_commands/release_hold.h"
#include "site_frame/folder_access.h"

#include <algorithm>
#include <optional>

namespace tolmar {

namespace {

constexpr const char* kNukeFact = "nuke";
constexpr const char* kNukeLogFact = "nukelog";

struct NukeFacts {
  std::string owner, group, logLine;
};

std::optional<NukeFacts> nukeFactsOf(const records::ReleaseJournal& journal) {
  NukeFacts facts;
  bool nuke = false, log = false;
  for (const std::string& line : journal.facts) {
    const std::size_t tab = line.find('\t');
    const std::string word = line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (word == kNukeFact) {
      const std::vector<std::string> fields = platform::splitText(rest, "\t");
      if (fields.size() != 2) return std::nullopt;
      facts.owner = fields[0];
      facts.group = fields[1];
      nuke = true;
    } else if (word == kNukeLogFact) {
      facts.logLine = rest;
      log = true;
    }
  }
  if (!nuke || !log) return std::nullopt;
  return facts;
}

// The nuke's own steps after the move, as far as the killed run got: a marker of its in the nuked
// folder with its credits file in place means the user file took the charge with it (one journaled
// change), and the nuke is finished; otherwise nobody was charged, and it is undone. The release's
// markers of earlier nukes that still held credits were given back before the killed nuke renamed it.
void settleKilledNuke(SiteRun& run, const records::ReleaseJournal& journal, const NukeFacts& facts) {
  std::vector<NukeMarker> markers = nukeMarkersIn(run, journal.to);
  const bool charged = std::any_of(markers.begin(), markers.end(), [](const NukeMarker& marker) {
    return marker.state == NukeMarker::State::kToGiveBack;
  });
  if (charged) {
    if (!facts.owner.empty()) chmodFolder(run, journal.to, facts.owner, facts.group, "444");
    appendNukeRecordLine(run, facts.logLine + "\r\n", true);
    return;
  }
  removeSpentMarkers(run, std::move(markers));
  // Back under its name, within the same journal: killed again, the next run finds the folder where
  // this left it and settles the move as it is.
  if (!platform::fs::entryExists(journal.from)) renameHeldRelease(run, journal.to, journal.from);
}

void settleJournal(SiteRun& run, const records::CheckerFiles& checker, const std::string& folder) {
  const std::optional<records::ReleaseJournal> found = records::findReleaseJournal(checker, folder);
  if (!found) {
    // One a run killed while it wrote it, which made no step: it goes.
    records::settleReleaseJournal(checker, run.services.serverControl, folder);
    return;
  }
  // Held where the folder is now, once the checks running in it are done; a folder gone needs no hold.
  const records::JournaledFolder where = records::whereIs(*found);
  std::optional<ReleaseHold> hold;
  if (where != records::JournaledFolder::kGone) {
    hold.emplace(where == records::JournaledFolder::kAtTo ? found->to : found->from);
    if (!hold->held()) return;
  }
  const std::optional<records::ReleaseJournal> journal =
      records::settleReleaseJournal(checker, run.services.serverControl, folder);
  if (!journal || journal->facts.empty()) return;
  if (const std::optional<NukeFacts> facts = nukeFactsOf(*journal); facts && where == records::JournaledFolder::kAtTo) {
    settleKilledNuke(run, *journal, *facts);
  }
  records::endReleaseJournal(checker, *journal);
}

}  // namespace

std::vector<std::string> nukeJournalFacts(const std::string& owner, const std::string& group,
                                          const std::string& logLine) {
  return {std::string(kNukeFact) + "\t" + owner + "\t" + group,
          std::string(kNukeLogFact) + "\t" + platform::stripNewlines(logLine)};
}

void settleKilledChange(SiteRun& run, const std::string& folder) {
  const std::optional<records::CheckerFiles> checker = checkerFiles(run);
  if (!checker) return;
  settleJournal(run, *checker, folder);
}

}  // namespace tolmar
