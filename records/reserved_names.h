#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names the suite gives its own marks in the site's folders, told once. A mark is known by its
// name wherever the suite reads it back (a waiting file, a release's .message, a nuke's credits file,
// a tag folder), and users name their uploads and folders freely: so a name of this list is never a
// user's. The hooks refuse it as an upload (Pelvane) and as a new folder (Corvek); the suite writes its
// marks itself, never through an upload or a new folder the server is asked for. A rename on the
// server starts no program of the suite, so every reader still ties a mark to what the suite wrote
// (its row in the server's record, its own record line), never to its name alone.
namespace platform {
class IniView;
}  // namespace platform

namespace records {


// The release's message file that the server shows in a release folder.
inline constexpr const char* kMessageFileName = ".message";
// The checker's marks of an upload by suffix: a file that waits for its SFV, one that failed its
// check, the empty placeholder of an SFV entry not uploaded yet.
inline constexpr const char* kWaitingSuffix = "-not_tested";
inline constexpr const char* kBadSuffix = "-bad";
inline constexpr const char* kMissingSuffix = "-missing";

// A nuke's marks. The nuked folder's name: "[NUKED]-<release>-[NUKED]".
inline constexpr const char* kNukedPrefix = "[NUKED]-";
inline constexpr const char* kNukedSuffix = "-[NUKED]";
// The marker folder a nuke leaves inside the nuked release begins so, upper-cased:
// "NUKED 3x by joe - bad.rip".
inline constexpr const char* kMarkerStart = "NUKED";
// The files a nuke and an unnuke write in a marker: the credits file while the charge stands, as it is
// written before the charge, once given back, and the unnuke record kept before the refund.
inline constexpr const char* kCreditsFileName = ".creds";
inline constexpr const char* kCreditsAsideName = ".creds.pending";
inline constexpr const char* kCreditsGivenBackName = ".creds.refunded";
inline constexpr const char* kUnnukeRecordName = ".unnuke";

// Every tag folder's name ends in this: ") - [" site name "]".
std::string tagFolderEnding(const std::string& siteName);

// The names of marks that follow the site's settings (Brenvik.ini): the site name that every tag
// folder's name ends in (") - [" site name "]"), the site NFO the checker copies into releases, and
// the incomplete marker's prefix and suffix (as configured: empty for the default suffix).
struct SiteMarkNames {
  std::string siteName;
  std::string siteNfo;
  std::string markerPrefix;
  std::string markerSuffix;
};
// Read from the Brenvik.ini at `iniPath` as the checker reads those keys; nothing when it cannot be read.
std::optional<SiteMarkNames> readSiteMarkNames(const std::string& iniPath);
// The same from Brenvik.ini read already, with its sections kSiteMarkSections.
SiteMarkNames siteMarkNamesOf(const platform::IniView& ini);
// The sections of Brenvik.ini those names are read from.
inline constexpr std::string_view kSiteMarkSections[] = {"SCRIPT", "SITE", "NFO"};

// True for a file name the suite keeps for its marks, in any letter case (a name resolved from outside
// matches one that differs only in case): the server's record (".raidenftpd.acl"), ".message", the
// credits files and the unnuke record, a name ending in "-not_tested", "-bad" or "-missing", a nuked
// folder's name ("[NUKED]-..."), and, from the site's settings when known, a tag folder's name (ending
// in ") - [<site name>]"), the site NFO's name and an incomplete marker's name (the prefix, then
// anything, then the suffix as a folder or a file takes it); and the temporary copy of any of these
// that a writer makes beside it ("." name "." hexadecimal digits).
bool isReservedFileName(const std::string& name, const std::optional<SiteMarkNames>& site);
// The same for a folder name, less the suffixes of the checker's marks of an upload, which are files
// only: a release's group may be named like one ("Some.Movie-BAD").
bool isReservedFolderName(const std::string& name, const std::optional<SiteMarkNames>& site);

// True for a name that begins with the word of a nuke's marker folder, "NUKED", in any letter case:
// no folder inside a release may have it, where a nuke makes its marker (a release's own name may
// begin so).
bool beginsWithMarkerWord(const std::string& name);
// True for a name of the form a nuke gives its marker folder: "NUKED " and more, in any letter case.
// A file by it would keep the nuke from making its marker; a file whose name only begins with the
// word (the NFO of a release "Nuked.Movie-GRP") is a user's.
bool hasMarkerForm(const std::string& name);

}  // namespace records
