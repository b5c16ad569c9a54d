#include "platform/release_journal.h"

#include "platform/server_control.h"
#include "platform/text_helpers.h"

#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kReleaseWord = "release";
constexpr const char* kInsideWord = "inside";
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
  ReleaseJournal journal{head[1], head[2], *folder, {}, {}};
  const std::string inside = std::string(kInsideWord) + "\t";
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    if (line->starts_with(inside)) {
      journal.inside.push_back(line->substr(inside.size()));
    } else {
      journal.facts.push_back(*line);
    }
  }
  return journal;
}

bool beginReleaseJournal(const CheckerFiles& checker, const ReleaseJournal& journal) {
  const std::optional<std::string> text = releaseJournalText(journal);
  const std::optional<ReleaseFileNames> fromNames = namesOf(checker, journal.from);
  const std::optional<std::string> atTo = journalPathOf(checker, journal.to);
  if (!text || !fromNames || !atTo) return false;
  const std::string atFrom = fromNames->file(kJournalExtension);
  // Written in full under the first name, which nothing else takes (a run that held the release before
  // settled any journal of it), then linked under the second: a run killed while it writes leaves a
  // journal the next cannot read, which it removes, and one killed before the link a journal under the
  // first name alone: no step was made in either case.
  if (!fs::createExclusive(atFrom, *text)) return false;
  if (*atTo == atFrom || ::link(atFrom.c_str(), atTo->c_str()) == 0) return true;
  ::unlink(atFrom.c_str());
  return false;
}

std::optional<ReleaseJournal> findReleaseJournal(const CheckerFiles& checker, const std::string& folder) {
  const std::optional<std::string> path = journalPathOf(checker, folder);
  if (!path) return std::nullopt;
  const std::optional<std::string> text = fs::readPrefix(*path, kJournalLimit);
  return text ? parseReleaseJournal(*text) : std::nullopt;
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
      checker.removeFilesOf(journal->from);
      for (const std::string& folder : journal->inside) {
        if (!fs::entryExists(folder)) checker.removeFilesOf(folder);
      }
    }
  } else if (where == JournaledFolder::kAtTo) {
    // The rename was made: what had not followed the folder yet follows it now.
    const std::vector<std::string> left = checker.moveFilesOf(journal->from, journal->to);
    checker.removeFilesLeftBehind(journal->from, journal->to, left);
    // The row and the old path's markers follow only while nothing stands at the old path (whose row
    // and marker would be its own).
    if (!fs::entryExists(journal->from)) {
      if (server) server->movePath(journal->from, journal->to);
      for (const std::string& marker : checker.incompleteMarkersOf(journal->from)) {
        checker.removeIncompleteMarker(marker, server);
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

}  // namespace platform
