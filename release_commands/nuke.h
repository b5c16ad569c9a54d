#pragma once

#include "platform/announce_file.h"
#include "records/reserved_names.h"
#include "records/server_user_file.h"
#include "site_frame/site_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolmar {

// NUKE <directory> <factor> <reason...>: sizes the release, charges every uploader his megabytes times
// the factor, renames it "[NUKED]-<directory>-[NUKED]", leaves the marker folder with the credits file
// that UNNUKE gives the credits back from, logs, answers and announces.
void siteNuke(SiteRun& run);

// The NUKE section's extend lists admit the users and groups they name to NUKE and UNNUKE whatever
// their level: nukeExtendUserList and nukeExtendGroupList, names joined by ",".
bool nukeListsAdmit(const SiteRun& run);

// The tags of a nuked folder's name, and the name of the credits file in its marker folder.
// (The names of the suite's marks are told in records/reserved_names.h.)
using records::kNukedPrefix;
using records::kNukedSuffix;
using records::kCreditsFileName;
// The credits file as a nuke writes it before the charge; it takes its name together with the charge.
using records::kCreditsAsideName;
// The nuked folder's name: "[NUKED]-<release>-[NUKED]", the release's name cut (on a character
// boundary) so that the whole stays within the file system's name limit. UNNUKE forms it alike from
// the name typed, and so finds a cut one again.
std::string nukedFolderName(const std::string& release);
// A folder a nuke renamed: its name begins with "[NUKED]-" in any letter case.
bool isNukedName(const std::string& name);
// True when that name had to be cut: two releases that begin alike past the cut would share it.
bool nukedNameIsCut(const std::string& release);
// The nuked name of such a release when its cut name is taken: "[NUKED]-<cut>~<digest>-[NUKED]", the
// cut name and a digest of the whole (records::cutWithDigest), which no other release shares.
std::string nukedFolderNameApart(const std::string& release);
// A marker folder's name begins so, upper-cased: "NUKED 3x by joe - bad.rip".
using records::kMarkerStart;
// The marker folder's name: "NUKED <factor>x by <nuker> - <reason>", made a name any folder can have:
// TAB, CR and LF become blanks, "/" and "\" become "-", and it is cut to the file system's name limit.
std::string markerFolderName(const std::string& factorText, const std::string& nuker, const std::string& reason);
// The server mode of a marker folder: locked to all, which also tells it from a folder an uploader made.
inline constexpr const char* kMarkerMode = "000";

// The frame line of the NUKE and UNNUKE replies: a blank and 73 "-".
inline const std::string kNukeRule = " " + std::string(73, '-');

// Megabytes with two decimals: "50.00", "1228.80". No digit grouping, so a thousands mark can never be
// read as the decimal point.
std::string megabytesText(long double megabytes);
long double megabytesOf(std::uint64_t bytes);

// One uploader of a nuked release: his files' bytes and how many files.
struct Nukee {
  std::string user, group;
  std::uint64_t bytes = 0;
  int files = 0;
};
// A nukee the server's record names no owner for (an empty folder without an owner, a file without
// its row) is nobody in the user file: nothing is taken from or given back to him, and the answers
// say so rather than show a loss or a gain.
inline bool isUser(const Nukee& nukee) { return !nukee.user.empty(); }

// The files counted in a release, one entry each, in the order they were met.
struct CountedFiles {
  std::vector<std::string> users, groups;
  std::vector<std::uint64_t> sizes;
};

// Sorts entries lo..hi by upper-cased user with the quicksort of the race lists; groups and sizes move
// with their user.
void quickSortTriple(CountedFiles& files, int lo, int hi);
// Merges neighbouring entries of the same user (letter case counts): bytes added, files counted.
std::vector<Nukee> groupByUser(const CountedFiles& files);

// The credits a nuke of `bytes` at `factor` takes: the megabytes rounded to hundredths, times the
// factor. UNNUKE gives back the same amount.
long double nukePenalty(std::uint64_t bytes, std::int16_t factor);

// Takes (subtract) or gives back each nukee's penalty in the server user file, in one change under the
// user file's lock, credits written as the shortest decimal text. A user named twice (any case) is
// charged for both. False when the file exists but was left unchanged.
// With a step, the credits change together with the credits file that records them
// (records::changeUserCreditsWith): a run killed at any moment leaves both or neither.
bool applyNukeCredits(const std::string& userFile, const std::vector<Nukee>& nukees, std::int16_t factor,
                      bool subtract, const std::optional<records::CreditFileStep>& step = std::nullopt);
// The error box's number when that change was not made (a file access error), told on stderr besides
// the answer, so that the administrator learns of a user file that cannot be changed (a link that
// leads nowhere).
inline constexpr int kCreditsUnchangedError = 75;

// The owner and group the server records for a path; both empty when it records none.
std::pair<std::string, std::string> ownerOf(SiteRun& run, const std::string& path);

// Announce pieces: the text between two IRC bold codes (platform::bold); a nukee line (colour 14, the
// section in bold, the text, colour 1).
using platform::bold;
std::string nukeeLine(const std::string& section, const std::string& text);
// The announce head line of NUKE and UNNUKE: "<FullName> .:<action> <factor>x:. -<section>- <name>
// [<actor>: <user>/<group>][Reason: <reason>]", the factor, section, name, reason and user in bold.
std::string nukeAnnounceHead(const SiteRun& run, const std::string& action, const std::string& actor,
                             const std::string& factorText, const std::string& section, const std::string& name,
                             const std::string& reason);

// The top of the NUKE and UNNUKE replies: the head line, then between two rule lines
// "<countLabel>: <count> Files: <files> Total bytes: <megabytes>MB" (all lines ended by CR LF).
std::string nukeReplyTop(const std::string& head, const std::string& countLabel, std::size_t count, int files,
                         std::uint64_t totalBytes);
// The bytes of all nukees together.
std::uint64_t totalBytesOf(const std::vector<Nukee>& nukees);

// The stopwatch of a debug run, started; none otherwise.
std::optional<platform::qTimer> debugTimer(SiteRun& run);
// The end of NUKE and UNNUKE: the reply, on a debug run with "<label> completed in 0.532s" after it,
// then the announce lines when `announce` is on.
void finishNukeRun(SiteRun& run, std::optional<platform::qTimer>& timer, const std::string& label, std::string text,
                   bool announce, const std::vector<std::string>& lines);

// The nearest whole number, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4); nothing
// outside the 16-bit range.
std::optional<std::int16_t> roundedFactor(long double value);

}  // namespace tolmar
