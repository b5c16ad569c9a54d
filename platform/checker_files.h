#pragma once

#include <optional>
#include <string>
#include <vector>

// The upload checker keeps three files of a release outside it, in its check folder and named by the
// release's flat name: the upload record (".crc"), the NFO excerpt cache (".nfo") and the list of the
// announce lines said once per race (".announced"); and it puts the incomplete marker beside the
// release. The programs that rename or delete releases find them here, from Brenvik.ini read as the
// checker reads it.
namespace platform {

inline constexpr const char* kDefaultMarkerSuffix = "--INCOMPLETE";
inline constexpr const char* kAnnouncedExtension = ".announced";

// The marker suffix as the checker uses it: the default when none is set; a marker file's suffix gets
// a leading "." unless it already holds one.
std::string incompleteMarkerSuffix(const std::string& configured, bool asFolder);

// Where a release's own path begins in `folder` (which begins with `sectionFolder`): after the section
// folder and, in a dated section, after the day folder of `dayLength` characters and the "/" that
// closes it.
std::size_t releaseStart(const std::string& folder, const std::string& sectionFolder, bool dated, int dayLength);

// The release path with every "/" made "-".
std::string flatReleaseName(const std::string& releasePath);

// A section table entry's third field: a number (0 off) or True or False; nothing for anything else.
std::optional<bool> sectionEntryFlag(const std::string& text);

class CheckerFiles {
 public:
  // Reads Brenvik.ini at `iniPath`; nothing when it cannot be read.
  static std::optional<CheckerFiles> read(const std::string& iniPath);

  // The flat name of a folder below a section of the checker (in its order: RIP, ISO, MP3, the first
  // that takes it); nothing outside every section and for a section or day folder itself.
  std::optional<std::string> flatNameOf(const std::string& folder) const;

  // Where the checker keeps the upload record of the release folder; nothing when it keeps none there
  // (a folder outside its sections, no check folder set).
  std::optional<std::string> uploadRecordOf(const std::string& folder) const;

  // The name the checker gives the incomplete marker of the flat release name.
  std::string markerName(const std::string& flatName) const { return markerPrefix_ + flatName + markerSuffix_; }
  bool markerIsFolder() const { return markerAsFolder_; }

  // Removes the upload record, NFO excerpt cache and announce list of the release folder: a release
  // that is gone must not lend its count to a later release of its name.
  void removeFilesOf(const std::string& folder) const;
  // Gives the upload record, NFO excerpt cache and announce list of a renamed release folder (and of
  // the folders directly inside it, listed at the new name) the new flat names, so the race goes on
  // where the release is. Call it after the rename, holding the release.
  void moveFilesOf(const std::string& from, const std::string& to) const;

 private:
  struct Section {
    std::string folder;  // with "/" and a closing "/"
    bool dated = false;
  };

  std::vector<std::string> filesOf(const std::string& flatName) const;

  std::string checkFolder_;  // ends in "/"; empty when none is set, and then there is nothing to find
  std::vector<Section> sections_;
  int dayLength_ = 0;
  std::string markerPrefix_, markerSuffix_ = kDefaultMarkerSuffix;
  bool markerAsFolder_ = false;
};

}  // namespace platform
