#pragma once

#include "platform/file_system.h"
#include "platform/locked_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The FTP server's user file: one user a line, fields joined by ":". Field 0 is the user name,
// field 7 the ratio text, field 15 the credits in megabytes. The upload checker and Tolmar change
// credits in it; Tolmar and the hooks read names, groups and ratios. Reading lives here once.
namespace records {

inline constexpr std::size_t kUserNameField = 0;
inline constexpr std::size_t kUserRatioField = 7;
inline constexpr std::size_t kUserCreditsField = 15;
// The user file is the server's, but a huge file by that name is still not loaded whole.
inline constexpr std::size_t kUserFileReadLimit = 16 * 1024 * 1024;

// The file's lines, LF or CR LF ended, without their line ends; empty lines dropped.
std::vector<std::string> splitUserLines(const std::string& text);
// The lines of the user file (through a link, of the file it leads to), read up to kUserFileReadLimit;
// nothing when it cannot be read.
std::optional<std::vector<std::string>> readUserLines(const std::string& userFile);
// The text before the first ":" of a line; empty for a line without ":" (no user).
std::string userNameOf(const std::string& line);
// Field `index` of a line (fields joined by ":"); empty when the line has fewer fields.
std::string userField(const std::string& line, std::size_t index);
// The first line whose user name equals `user` without regard to case.
std::optional<std::string> findUserLine(const std::vector<std::string>& lines, const std::string& user);
// A line belongs to a group when it holds ":" group ":" anywhere, compared upper-cased.
bool userLineInGroup(const std::string& line, const std::string& group);

// Credits. The upload checker and NUKE/UNNUKE change field 15 through the one call below, so both
// programs take the same lock and keep the same line rules; only the text of the new value differs.

// NUKE and UNNUKE write credits with 15 significant digits: from this many megabytes on, that text
// would no longer hold every whole megabyte, so a change that reaches it (or an old value too large
// to read) is refused, as a line without credits is.
inline constexpr long double kMostCredits = 1e15L;

// How a changed credits value is written: the upload checker writes two decimals ("9.50"), NUKE and
// UNNUKE the shortest text ("9.5", "100").
enum class CreditText { kTwoDecimals, kShortest };

// A change of one user's credits in megabytes: added, or taken when negative.
struct CreditChange {
  std::string user;
  long double megabytes = 0;
};

// Changes field 15 of every line whose user (field 0, any letter case) a change names, by the sum of
// the changes naming that user (changes of an empty user name nothing), and writes the new value in
// `form`; the old value is read as its leading decimal number (0 when there is none). The file is
// rewritten under its lock through a temporary file renamed into place: empty lines dropped, every
// line ended by CR LF, every other byte of the other lines kept. A missing file is left missing
// (true). False when the file exists but was left as it was, byte for byte: its lock was not had
// within the lock wait, it could not be read or replaced, a line of a named user has no field 15, or
// its new credits would reach kMostCredits either way. The file lies in the server's own folder, where
// no user uploads: by default the rewrite also removes the copies of it that killed rewrites left
// (platform::LeftCopies), which takes a read of that folder.
bool changeUserCredits(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                       platform::LeftCopies leftCopies = platform::LeftCopies::kSwept);

// A change of a file elsewhere that belongs with a change of credits: a nuke's credits file put in
// place (written beside it as `from`, then renamed to `path`); an unnuke's set aside (renamed from
// `from` to `path`, where it tells that its credits were given back, and renamed back when the change
// is undone), as is a bad upload renamed "-bad"; or a file removed (a bad upload deleted).
struct CreditFileStep {
  enum class Kind { kPutInPlace, kSetAside, kRemove };
  Kind kind = Kind::kRemove;
  std::string path, from;
  // An upload's own file, which users upload again under its name: the file as it was when the change
  // began. The step is made only to that very file, so a new upload by its name is never renamed or
  // removed for another's credits; a killed run's step counts as made once that file is no longer
  // under its name (`from`, or `path` for a removal).
  std::optional<platform::fs::FileStamp> file = std::nullopt;
};

// changeUserCredits together with `step`, so that the credits and the file that records them agree
// wherever the run is killed. Under the user file's lock the new user file is written, then a journal
// beside it (creditJournalPath) naming that file, the changes and the step; the step is made, the new
// file renamed into place and the journal removed. A run killed between leaves the journal, and the
// next change of credits of any program first settles it (settleCreditJournal). A missing user file:
// only the step is made. False when nothing was changed: as changeUserCredits, or the step could not
// be made. The copies that killed writers left of the journal go with those of the user file
// (platform::LeftCopies as for changeUserCredits).
bool changeUserCreditsWith(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                           const CreditFileStep& step, platform::LeftCopies leftCopies = platform::LeftCopies::kSwept);

// The step alone, where no credits change with it (an upload that earned none) or the user file
// refused the change: true when this call made it.
bool makeCreditFileStep(const CreditFileStep& step);

// The journal of a change in progress: "." + the user file's name + ".journal", beside it (beside the
// file a link by the name leads to).
std::string creditJournalPath(const std::string& userFile);

// Finishes or undoes the change whose run was killed, when its journal is there (nothing else is
// looked at). The change went into the user file when, and only when, its new file was renamed into
// place, and the new file's temporary name tells whether it was (see whereIsNewFile in the source):
// when it was, only the journal goes, whatever the file holds now; otherwise the step is made and the
// changes applied to the user file as it is now, keeping what the server changed meanwhile, together,
// or neither when the step can no longer be made. A change whose run is still at work (its new file
// still marked as being written: the server replaced the user file under that run's lock) is left to
// that run; a change that meets its journal waits for it, a while. True when no journal is left.
bool settleCreditJournal(const std::string& userFile);

// The upload checker's change: size * factor / 1024 / 1024 megabytes (size in bytes) rounded to
// hundredths, halves away from zero, taken from every line of `user` or, with `add`, added; written
// with two decimals. Exact for any size and factor. Results as changeUserCredits. Checks make this
// change for the uploads they refuse, so it leaves the copies killed rewrites left to the next site
// command that changes credits: a check reads no folder for them. With a step, the change is made
// together with it (changeUserCreditsWith).
bool adjustUserCredits(const std::string& userFile, const std::string& user, std::uint64_t size, std::int16_t factor,
                       bool add, const std::optional<CreditFileStep>& step = std::nullopt);

}  // namespace records
