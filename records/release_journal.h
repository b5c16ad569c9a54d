#pragma once

#include "platform/file_system.h"
#include "records/checker_files.h"

#include <optional>
#include <string>
#include <vector>

// A change of a release that takes several steps in several files is journaled, as a database
// journals a transaction: NUKE and UNNUKE rename the release folder, move its checker files (record,
// NFO excerpt cache, announce list, marks) to the new name's and its row in its section's record, and
// NUKE then makes its marker, charges and logs. Before its first step the run writes the journal: the
// folder it moves (which folder, by its identity, and its two paths) and what else its command needs
// to finish, under the checker files' names of both paths (`<names>.journal`: one file, linked under
// both, so a run at either path finds it). It removes the journal after its last step.
//
// Any run that holds the release at either path settles a journal it finds before it reads anything
// of the release (settleReleaseJournal): the checker files and the row follow the folder to wherever
// it is now (back where the rename was not made, on where it was), and go where the folder is gone.
//
// A removal of a release folder (WIPE, Sundrel after the server deleted it) is journaled the same way,
// from and to its one path: killed before it has removed the checker files, its journal makes the
// next run of that path (a new folder's first check among them) remove them, where the folder is gone.
// What else the command left half done is its own to settle: the journal keeps its facts for it
// (ReleaseJournal::facts), and only a run of that command reads them.
//
// A journal spans every change its command makes of the release's rows and marks outside the folder,
// so what a kill between two of them leaves is the settling run's to finish, whichever run that is:
// the row of a folder that is gone and the incomplete markers of a path that is gone (with their
// rows, also where the marker went and its row not yet), the rows of the entries of the folder the
// change removes (ReleaseJournal::removed) that are gone, and the copies the killed run's rewrites of
// those records left (ServerControl::sweepLeftCopies). A WIPENUKES finds the journals of the nuked
// folders it was killed removing in the check folder (findReleaseJournals): no folder is left by whose
// name it could find them.
namespace records {

class ServerControl;

inline constexpr const char* kJournalExtension = ".journal";

struct ReleaseJournal {
  std::string from, to;  // the release folder's paths, without a closing "/"; one path for a removal
  platform::fs::FolderIdentity folder;  // all 0 for a folder already gone
  // The command's own lines ("<word> TAB ..."): what it needs to finish or undo its other steps.
  std::vector<std::string> facts;
  // For a removal: the folders inside it (releases of a day folder, a release's CD1), whose files go
  // with it.
  std::vector<std::string> inside;
  // Names of entries of the release folder the change removes (the spent marker folders of an UNNUKE):
  // the rows of those that are gone go, in the folder where it is now.
  std::vector<std::string> removed;
};

// Where the release folder of a journal is now.
enum class JournaledFolder { kAtFrom, kAtTo, kGone };
JournaledFolder whereIs(const ReleaseJournal& journal);

// The journal's text and the journal read back (nothing for a text of another form). A path or fact
// holding a TAB, CR or LF cannot be journaled.
std::optional<std::string> releaseJournalText(const ReleaseJournal& journal);
std::optional<ReleaseJournal> parseReleaseJournal(const std::string& text);

// Writes the journal of moving the release folder at `journal.from` (of identity journal.folder) to
// `journal.to`, under the names of both paths, before the move's first step. False (nothing left)
// where it cannot be written: the move must then not begin.
bool beginReleaseJournal(const CheckerFiles& checker, const ReleaseJournal& journal);
// The same for a change of one release folder in place (journal.from == journal.to) by a run that has
// its checker files' names already (the upload checker's own steps).
bool beginFolderJournal(const ReleaseFileNames& names, const ReleaseJournal& journal);
// The journal found under the checker files' names of `folder` (a release folder, there or not);
// nothing where none is there. Reads only.
std::optional<ReleaseJournal> findReleaseJournal(const CheckerFiles& checker, const std::string& folder);
// The journals in the check folder that can be read, in no set order: one of two paths once under each
// name. Reads only.
std::vector<ReleaseJournal> findReleaseJournals(const CheckerFiles& checker);
// Settles the move a killed run left journaled under `folder`'s names (called holding the release):
// the checker files and the section's row follow the folder to where it is, or go with it where it
// is gone. The journal goes (under both names) unless it holds its command's facts: those stay for the
// command's next run, which ends it (endReleaseJournal). The journal as it was; nothing where none was
// there (the ordinary road: one failed open).
std::optional<ReleaseJournal> settleReleaseJournal(const CheckerFiles& checker, ServerControl* server,
                                                   const std::string& folder);
// Removes the journal under both names: the change is done.
void endReleaseJournal(const CheckerFiles& checker, const ReleaseJournal& journal);

}  // namespace records
