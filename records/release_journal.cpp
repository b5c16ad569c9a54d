#include "records/release_journal.h"

#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <algorithm>

#include <unistd.h>

namespace records {

namespace fs = platform::fs;
using platform::splitText;
using platform::stripNewlines;
using platform::withTrailingSlash;

namespace {

constexpr const char* kReleaseWord = "release";
constexpr const char* kInsideWord = "inside";
constexpr const char* kRemovedWord = "removed";
// The most of a journal read: two paths, an identity and a command's facts.
constexpr std::size_t kJournalLimit = 256 * 1024;

bool journalable(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

// The checker files' names of `folder`; nothing where the checker keeps no files of it.
std::optional<ReleaseFileNames> namesOf(const CheckerFiles& checker, const std::string& folder) {
  std::optional<ReleaseFileNames> names = checker.fileNamesOf(folder);
  if (!names || names->checkFolder.empty()) return std::nullopt;
  return names;
}

// The journal's name under them.
std::optional<std::string> journalPathOf(const CheckerFiles& checker, const std::string& folder) {
  const std::optional<ReleaseFileNames> names = namesOf(checker, folder);
  if (!names) return std::nullopt;
  return names->file(kJournalExtension);
}

// Removes the marker (the kind the checker makes), and its row wherever nothing stands at its path any
// more: a run killed between the two left the row of a marker that is gone.
void removeMarkerAndRow(const CheckerFiles& checker, ServerControl* server, const std::string& marker) {
  if (checker.removeIncompleteMarker(marker, server)) return;
  if (server && !fs::entryExists(marker)) server->forgetPath(marker);
}

// The incomplete markers of the old path of a folder now at `to`: its own and those of the folders
// inside it, named as they are there.
std::vector<std::string> markersOfOldPath(const CheckerFiles& checker, const std::string& from, const std::string& to) {
  std::vector<std::string> markers = checker.incompleteMarkersOf(from);
  for (const std::string& name : fs::listFolders(to).value_or(std::vector<std::string>{})) {
    const std::optional<std::string> marker = checker.incompleteMarkerOf(withTrailingSlash(from) + name);
    if (marker && std::find(markers.begin(), markers.end(), *marker) == markers.end()) markers.push_back(*marker);
  }
  return markers;
}

// The markers of a removed folder and of the folders it held, named while their files still tell
// whose flat names they are.
std::vector<std::string> markersOfRemoved(const CheckerFiles& checker, const ReleaseJournal& journal) {
  std::vector<std::string> markers;
  for (const std::string& folder : journal.inside) {
    if (!fs::entryExists(folder)) {
      if (const std::optional<std::string> marker = checker.incompleteMarkerOf(folder)) markers.push_back(*marker);
    }
  }
  if (const std::optional<std::string> marker = checker.incompleteMarkerOf(journal.from)) markers.push_back(*marker);
  return markers;
}

// The records the journaled change rewrites: the folder's where it stands and its parents' (the
// section's); their copies a killed rewrite left go.
void sweepRecordsOf(ServerControl& server, const ReleaseJournal& journal, JournaledFolder where) {
  std::vector<std::string> folders{fs::folderOf(journal.from)};
  if (fs::folderOf(journal.to) != folders.front()) folders.push_back(fs::folderOf(journal.to));
  if (where == JournaledFolder::kAtTo) folders.push_back(withTrailingSlash(journal.to));
  if (where == JournaledFolder::kAtFrom) folders.push_back(withTrailingSlash(journal.from));
  for (const std::string& folder : folders) server.sweepLeftCopies(folder);
}

}  // namespace

JournaledFolder whereIs(const ReleaseJournal& journal) {
  if (fs::folderIdentity(journal.to) == journal.folder) return JournaledFolder::kAtTo;
  if (fs::folderIdentity(journal.from) == journal.folder) return JournaledFolder::kAtFrom;
  return JournaledFolder::kGone;
}

std::optional<std::string> releaseJournalText(const ReleaseJournal& journal) {
  if (journal.from.empty() || journal.to.empty() || !journalable(journal.from) || !journalable(journal.to)) {
    return std::nullopt;
  }
  std::string text = std::string(kReleaseWord) + "\t" + journal.from + "\t" + journal.to + "\t" +
                     fs::folderIdentityText(journal.folder) + "\r\n";
  for (const std::string& folder : journal.inside) {
    if (!journalable(folder)) return std::nullopt;
    text += std::string(kInsideWord) + "\t" + folder + "\r\n";
  }
  for (const std::string& name : journal.removed) {
    if (!journalable(name)) return std::nullopt;
    text += std::string(kRemovedWord) + "\t" + name + "\r\n";
  }
  for (const std::string& fact : journal.facts) {
    if (fact.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    text += fact + "\r\n";
  }
  return text;
}

std::optional<ReleaseJournal> parseReleaseJournal(const std::string& text) {
  std::vector<std::string> lines = splitText(text, "\n");
  for (std::string& line : lines) line = stripNewlines(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;
  const std::vector<std::string> head = splitText(lines.front(), "\t");
  if (head.size() != 4 || head[0] != kReleaseWord || head[1].empty() || head[2].empty()) return std::nullopt;
  const std::optional<fs::FolderIdentity> folder = fs::parseFolderIdentity(head[3]);
  if (!folder) return std::nullopt;
  ReleaseJournal journal{head[1], head[2], *folder, {}, {}, {}};
  const std::string inside = std::string(kInsideWord) + "\t";
  const std::string removed = std::string(kRemovedWord) + "\t";
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    if (line->starts_with(inside)) {
      journal.inside.push_back(line->substr(inside.size()));
    } else if (line->starts_with(removed)) {
      journal.removed.push_back(line->substr(removed.size()));
    } else {
      journal.facts.push_back(*line);
    }
  }
  return journal;
}

namespace {

// Written in full under the first name, which nothing else takes (a run that held the release before
// settled any journal of it), then linked under the second: a run killed while it writes leaves a
// journal the next cannot read, which it removes, and one killed before the link a journal under the
// first name alone: no step was made in either case.
bool writeJournal(const std::string& atFrom, const std::string& atTo, const ReleaseJournal& journal) {
  const std::optional<std::string> text = releaseJournalText(journal);
  if (!text || !fs::createExclusive(atFrom, *text)) return false;
  if (atTo == atFrom || ::link(atFrom.c_str(), atTo.c_str()) == 0) return true;
  ::unlink(atFrom.c_str());
  return false;
}

}  // namespace

bool beginReleaseJournal(const CheckerFiles& checker, const ReleaseJournal& journal) {
  const std::optional<std::string> atFrom = journalPathOf(checker, journal.from);
  const std::optional<std::string> atTo = journalPathOf(checker, journal.to);
  return atFrom && atTo && writeJournal(*atFrom, *atTo, journal);
}

bool beginFolderJournal(const ReleaseFileNames& names, const ReleaseJournal& journal) {
  if (names.checkFolder.empty() || journal.from != journal.to) return false;
  const std::string path = names.file(kJournalExtension);
  return writeJournal(path, path, journal);
}

std::optional<ReleaseJournal> findReleaseJournal(const CheckerFiles& checker, const std::string& folder) {
  const std::optional<std::string> path = journalPathOf(checker, folder);
  if (!path) return std::nullopt;
  const std::optional<std::string> text = fs::readPrefix(*path, kJournalLimit);
  return text ? parseReleaseJournal(*text) : std::nullopt;
}

std::vector<ReleaseJournal> findReleaseJournals(const CheckerFiles& checker) {
  std::vector<ReleaseJournal> journals;
  if (checker.checkFolder().empty()) return journals;
  // Only the releases in progress keep files there: a short listing.
  for (const std::string& name : fs::listFiles(checker.checkFolder()).value_or(std::vector<std::string>{})) {
    if (!name.ends_with(kJournalExtension)) continue;
    const std::optional<std::string> text = fs::readPrefix(checker.checkFolder() + name, kJournalLimit);
    if (std::optional<ReleaseJournal> journal = text ? parseReleaseJournal(*text) : std::nullopt) {
      journals.push_back(std::move(*journal));
    }
  }
  return journals;
}

std::optional<ReleaseJournal> settleReleaseJournal(const CheckerFiles& checker, ServerControl* server,
                                                   const std::string& folder) {
  std::optional<ReleaseJournal> journal = findReleaseJournal(checker, folder);
  if (!journal) {
    // One that cannot be read is no journal of this version's: it goes, as nothing can settle it.
    if (const std::optional<std::string> path = journalPathOf(checker, folder); path && fs::entryExists(*path)) {
      fs::removeFile(*path);
    }
    return std::nullopt;
  }
  const JournaledFolder where = whereIs(*journal);
  if (journal->from == journal->to) {
    // A removal: the files go once the folder has; a folder still there keeps them (its removal
    // stopped before it, and its command takes them when it takes the folder).
    if (where == JournaledFolder::kGone) {
      // Where nothing stands at the path any more, its row and its markers go with it too; a new
      // folder of the name (its first check settles this) keeps them, they are its own.
      const bool pathFree = !fs::entryExists(journal->from);
      const std::vector<std::string> markers = pathFree ? markersOfRemoved(checker, *journal) : std::vector<std::string>{};
      checker.removeFilesOf(journal->from);
      for (const std::string& folder : journal->inside) {
        if (!fs::entryExists(folder)) checker.removeFilesOf(folder);
      }
      if (pathFree && server) server->forgetPath(journal->from);
      for (const std::string& marker : markers) removeMarkerAndRow(checker, server, marker);
    }
  } else if (where == JournaledFolder::kAtTo) {
    // The rename was made: what had not followed the folder yet follows it now.
    const std::vector<std::string> left = checker.moveFilesOf(journal->from, journal->to);
    checker.removeFilesLeftBehind(journal->from, journal->to, left);
    // The row and the old path's markers follow only while nothing stands at the old path (whose row
    // and marker would be its own).
    if (!fs::entryExists(journal->from)) {
      if (server) server->movePath(journal->from, journal->to);
      for (const std::string& marker : markersOfOldPath(checker, journal->from, journal->to)) {
        removeMarkerAndRow(checker, server, marker);
      }
    }
  } else if (where == JournaledFolder::kAtFrom) {
    // The rename was not made: what had moved goes back.
    checker.moveFilesOf(journal->to, journal->from);
  } else {
    // Deleted meanwhile: its files go under both names, as a deleted release's do.
    checker.removeFilesOf(journal->from);
    checker.removeFilesOf(journal->to);
  }
  if (server) {
    if (where != JournaledFolder::kGone && !journal->removed.empty()) {
      const std::string folder = withTrailingSlash(where == JournaledFolder::kAtTo ? journal->to : journal->from);
      std::vector<std::string> gone;
      for (const std::string& name : journal->removed) {
        if (!fs::entryExists(folder + name)) gone.push_back(name);
      }
      server->forgetEntries(folder, gone);
    }
    sweepRecordsOf(*server, *journal, where);
  }
  // A journal with its command's facts stays for that command's next run, which settles them and ends
  // it; settled again meanwhile, the move finds nothing more to do.
  if (journal->facts.empty()) endReleaseJournal(checker, *journal);
  return journal;
}

void endReleaseJournal(const CheckerFiles& checker, const ReleaseJournal& journal) {
  // The old path's last: a command run again by the name it was given (a NUKE repeated after no
  // answer) still finds one killed between the two.
  for (const std::string& folder : {journal.to, journal.from}) {
    if (const std::optional<std::string> path = journalPathOf(checker, folder)) fs::removeFile(*path);
  }
}

}  // namespace records
