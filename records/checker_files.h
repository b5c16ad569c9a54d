#pragma once

#include "platform/file_system.h"
#include "records/reserved_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The upload checker keeps five files of a release outside it, in its check folder and named by the
// release's flat name: the upload record (".crc"), the NFO excerpt cache (".nfo"), the list of the
// announce lines said once per race (".announced"), while a check moves the files that waited for
// their SFV the mark of moving files (".moving") and, only after a check could not write its line
// to the record or while a check takes a bad waiting file's line out of it, the mark of the lines kept
// out (".unrecorded"); and it puts the incomplete marker beside the release. The programs that rename
// or delete releases find them here, from Brenvik.ini read as the checker reads it. What the marks
// hold, and the mark of whose a flat name is, have their own files: records/marked_lines.h,
// records/moving_file_marks.h and records/flat_name_claims.h.
namespace platform {
class IniStore;
class IniView;
}  // namespace platform

namespace records {

class ServerControl;

inline constexpr const char* kDefaultMarkerSuffix = "--INCOMPLETE";
inline constexpr const char* kRecordExtension = ".crc";
inline constexpr const char* kExcerptCacheExtension = ".nfo";
// The announce list (`<flat name>.announced` beside the upload record) holds the once-per-race lines
// said so far (UPDATE, HALFWAY), so a count met again (a recheck, a file that comes back good) never
// says one twice. It lives as long as the race's record: a check adds a line under the list's lock
// (race/race_announce.cpp firstTimeSaid); the check that begins a new race (no record yet) removes an
// old list, and the check that finds the race complete removes it with the record (race/
// race_engines.cpp); NUKE and UNNUKE move it with the release and remove what cannot follow
// (moveFilesOf); WIPE, Sundrel and a check that finds its release deleted remove it (removeFilesOf,
// brenvik::endReleaseGone). A list left without its record would silence a later race of the name.
inline constexpr const char* kAnnouncedExtension = ".announced";

// The upload record's lines are "|"-separated fields, the uploaded file's name in this one (a "|" of
// the name written "_"); the checker's record code reads them so too.
inline constexpr std::size_t kRecordFileField = 1;
// The name a file has while it waits for its SFV: kWaitingSuffix (records/reserved_names.h).

// Ends the names of the files a folder names by its own path: no extension of a file named by a flat
// name ends so, so no folder's flat name can give one of these names.
inline constexpr const char* kOwnPathEnd = "#";

// The names of the files the checker keeps for one release folder (a release, or a folder inside one
// that races on its own), in the check folder, and the name its incomplete marker is made from.
struct ReleaseFileNames {
  std::string checkFolder;  // ends in "/"
  std::string flatName;
  std::string folderPath;   // below the section folder, day folder included; no closing "/"
  // The folder holds its flat name (the mark names it, or none does): its files are named as they
  // always were. Otherwise they are named by its own path.
  bool holdsFlatName = true;

  // The file of that extension (kRecordExtension...): checkerFileName(flat name, extension), or, for
  // a folder that does not hold its flat name, checkerFileName(its path with "%" written "%25" and "/"
  // written "%2F", extension) followed by kOwnPathEnd.
  std::string file(const std::string& extension) const;
  // The upload record, NFO excerpt cache, announce list, mark of moving files and mark of unrecorded
  // lines, in this order.
  std::vector<std::string> files() const;
  // The mark that tells whose the files named by the flat name are (records/flat_name_claims.h).
  std::string folderMark() const;
  // What the incomplete marker is named by: the flat name, or for a folder that does not hold it the
  // flat name followed by "~" and 16 hex digits of a digest of its path, the flat name cut on a
  // character boundary where that would pass `room` bytes (markerNameRoom: the marker's prefix and
  // suffix still fit a file name).
  std::string markerName(std::size_t room = platform::fs::kNameLimit) const;
};

// The marker suffix as the checker uses it: the default when none is set; a marker file's suffix gets
// a leading "." unless it already holds one.
std::string incompleteMarkerSuffix(const std::string& configured, bool asFolder);

// Where a release's own path begins in `folder` (which begins with `sectionFolder`): after the section
// folder and, in a dated section, after the day folder of `dayLength` characters and the "/" that
// closes it.
std::size_t releaseStart(const std::string& folder, const std::string& sectionFolder, bool dated, int dayLength);

// The release path with every "/" made "-".
std::string flatReleaseName(const std::string& releasePath);

// The name of a file the checker keeps for a release: the flat name and the extension, while they fit
// a file name (platform::fs::kNameLimit bytes). A longer flat name is cut on a character boundary and followed
// by "~" and 16 hex digits of a digest of the whole flat name, so the file can still be made and two
// releases that only begin alike never share it; the same name always gives the same file.
std::string checkerFileName(const std::string& flatName, const std::string& extension);
// The name cut on a character boundary and followed by "~" and those 16 hex digits of its digest, at
// most `limit` bytes in all: a short form that two names beginning alike never share.
std::string cutWithDigest(const std::string& name, std::size_t limit);

// The size past which the programs add nothing more to a release's pre info file: it holds a few
// lines, and a name made, removed and made again (or a release completed again) must not grow it
// without end, nor make the checker read a large file whole.
inline constexpr std::uint64_t kPreInfoLimit = 64 * 1024;
// True when the pre info file at `path` has reached kPreInfoLimit.
bool preInfoFull(const std::string& path);

// A section table entry's third field: a number (0 off) or True or False; nothing for anything else.
std::optional<bool> sectionEntryFlag(const std::string& text);

// The checker's incomplete marker of a release: in `root` (the day folder of a dated section, else the
// section folder), named by the prefix, the flat release name and the suffix.
std::string incompleteMarkerPath(const std::string& root, const std::string& prefix, const std::string& flatName,
                                 const std::string& suffix);
// The bytes a marker's name (ReleaseFileNames::markerName) may take beside the prefix and suffix.
std::size_t markerNameRoom(const std::string& prefix, const std::string& suffix);

// Removes the incomplete marker at `path` only when it is what the upload checker makes: an empty
// folder or an empty file (never a link, never anything holding data). True when it was removed.
bool removeEmptyMarker(const std::string& path);
// The same for a checker whose settings are known: only the kind it makes (an empty folder when
// `asFolder`, else an empty file); the other kind by that name is a user's.
bool removeEmptyMarker(const std::string& path, bool asFolder);
// Gives the marker at `path` the time of now, as a marker made now has, only when it is the kind the
// checker makes (an empty folder when `asFolder`, else an empty file), never through a link. True
// when it did: a check that keeps its release's marker rather than making it again leaves it so.
bool stampEmptyMarker(const std::string& path, bool asFolder);

// The checker's day folders, told by Brenvik.ini: the RIP and MP3 sections it dates
// (DaylyRiPStructure, DaylyMP3Structure), in its order, and the length of a day folder's name
// (daylength). A program that wants nothing else of the checker (Corvek, refusing a folder beside
// them) reads them alone; CheckerFiles keeps its own.
class DayFolders {
 public:
  // From Brenvik.ini read already, with its sections kSettingsSections.
  static DayFolders read(const platform::IniView& ini);
  // The sections of Brenvik.ini the day folders are told by.
  static constexpr std::string_view kSettingsSections[] = {"NEWDAY", "RIP", "MP3"};

  // True for a day folder: a folder right below a RIP or MP3 section that the checker dates, where
  // the releases lie one level down. Compared as the section folder is written, without regard to
  // case, and with every link resolved.
  bool isDayFolder(const std::string& folder) const;
  // True for a new folder right below a section the checker dates whose name is not a day folder's
  // (daylength characters): the checker would take the first characters of its name for a day.
  bool outsideDayFolders(const std::string& folder) const;

 private:
  friend class CheckerFiles;
  std::vector<std::string> sections_;  // the folders of the sections dated, with "/" and a closing "/"
  int dayLength_ = 0;
};

class CheckerFiles {
 public:
  // Reads Brenvik.ini at `iniPath`; nothing when it cannot be read.
  static std::optional<CheckerFiles> read(const std::string& iniPath);

  // The flat name of a folder below a section of the checker (in its order: RIP, ISO, MP3, the first
  // that takes it); nothing outside every section and for a section or day folder itself.
  std::optional<std::string> flatNameOf(const std::string& folder) const;

  // DayFolders::isDayFolder.
  bool isDayFolder(const std::string& folder) const { return dayFolders_.isDayFolder(folder); }

  // The folder the checker keeps the files of releases in, ending in "/"; empty where none is set.
  const std::string& checkFolder() const { return checkFolder_; }
  // Where the checker keeps the upload record of the release folder; nothing when it keeps none there
  // (a folder outside its sections, no check folder set).
  std::optional<std::string> uploadRecordOf(const std::string& folder) const;
  // The names of the release folder's files as they stand (findReleaseFileNames); nothing where
  // flatNameOf gives nothing. Without a check folder, only the marker's name is of use.
  std::optional<ReleaseFileNames> fileNamesOf(const std::string& folder) const;
  // Where the checker keeps the release folder's mark of moving files (kMovingExtension); nothing as
  // for uploadRecordOf.
  std::optional<std::string> movingMarkOf(const std::string& folder) const;

  // The name the checker gives the incomplete marker of the flat release name.
  std::string markerName(const std::string& flatName) const {
    return incompleteMarkerPath("", markerPrefix_, flatName, markerSuffix_);
  }

  // DayFolders::outsideDayFolders.
  bool outsideDayFolders(const std::string& folder) const { return dayFolders_.outsideDayFolders(folder); }

  // The release that holds a folder below a section: the folder right below the section (and day)
  // folder, which the checker's runs use; no closing "/". Nothing where flatNameOf gives nothing.
  std::optional<std::string> releaseFolderOf(const std::string& folder) const;
  // Where the checker makes the incomplete marker of a folder it races in (a release, or a folder
  // inside one such as CD1, which races on its own): beside the release in its day folder (dated RIP
  // and MP3 sections) or section folder. Nothing where flatNameOf gives nothing.
  std::optional<std::string> incompleteMarkerOf(const std::string& folder) const;
  // The markers of a folder and, when it is there, of the folders directly inside it: what a release
  // that is renamed or deleted leaves behind.
  std::vector<std::string> incompleteMarkersOf(const std::string& folder) const;
  // Removes a marker these give (removeEmptyMarker of the kind the checker makes) and, when it went,
  // its row in the server's record: the record never names a marker that is gone. True when removed.
  bool removeIncompleteMarker(const std::string& marker, ServerControl* server) const;

  // Removes the upload record, NFO excerpt cache, announce list and marks of moving files and of
  // unrecorded lines of the release folder: a release that is gone must not lend its count to a later release of its name.
  void removeFilesOf(const std::string& folder) const;
  // For a release folder that is partly gone (a wipe that an arriving upload stopped part-way): the
  // upload record keeps only the lines of files still in the folder (under their names or waiting as
  // "-not_tested"), rewritten under its lock, and so does the mark of unrecorded lines (a mark left
  // with no line goes); when none of the lines of either is left, the release's files go as
  // removeFilesOf takes them. Call it holding the release. An empty record (a race a full disk kept
  // every line out of) and one that cannot be read or rewritten stay as they are.
  void keepRecordOfWhatIsLeft(const std::string& folder) const;
  // Gives the upload record, NFO excerpt cache, announce list and marks of moving files and of
  // unrecorded lines of a renamed release folder (and of the folders directly inside it, listed where the release is now)
  // the new flat names, so the race goes on where the release is. Call it holding the release, before
  // the rename: a check that then
  // finds the release gone under its old name finds no record of it there to remove. Gives the files
  // that could not take their new names (one the name limit leaves no room for): they are still under
  // the old ones.
  // The mark by which an old path held its flat name goes once none of its files is left under the old
  // names (the files that moved take the new path's names, its flat name where no other folder holds it).
  std::vector<std::string> moveFilesOf(const std::string& from, const std::string& to) const;
  // After the rename of `from` to `to` that moveFilesOf prepared: removes the files it gave as left
  // under the old names (a new release of an old name must not count on them), and with them the
  // marks by which the old paths held their flat names.
  void removeFilesLeftBehind(const std::string& from, const std::string& to, const std::vector<std::string>& left) const;

 private:
  struct Section {
    std::string folder;  // with "/" and a closing "/"
    bool dated = false;
    bool markerInConfiguredFolder = false;  // ISO: the marker lies in the section folder as configured
  };

  // The section of a folder and where the release's own path begins in it ("/" separated, closing
  // "/"); nothing outside every section and for a section or day folder itself.
  struct Place {
    const Section* section;
    std::string path;
    std::size_t start;
  };
  std::optional<Place> placeOf(const std::string& folder) const;
  static CheckerFiles of(const platform::IniStore& ini);
  // The release folder's files in the check folder, in this order: the upload record, the NFO excerpt
  // cache, the announce list, the mark of moving files, the mark of unrecorded lines; nothing without a
  // check folder.
  std::vector<std::string> filesOf(const ReleaseFileNames& names) const;
  // fileNamesOf for a folder whose files are about to be made (claimReleaseFileNames).
  std::optional<ReleaseFileNames> claimedFileNamesOf(const std::string& folder) const;

  std::string checkFolder_;  // ends in "/"; empty when none is set, and then there is nothing to find
  std::vector<Section> sections_;
  DayFolders dayFolders_;
  std::string markerPrefix_, markerSuffix_ = kDefaultMarkerSuffix;
  bool markerAsFolder_ = false;
};

}  // namespace records
