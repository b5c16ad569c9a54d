#pragma once

#include "upload_check/run_context.h"

#include <cstdint>
#include <string>

namespace race {

// The 72-column frame of the release .message boxes. The FTP server shows the file as it is, so every
// line keeps exactly this width: " | " + text + "|" or a 13-column label + 57-column value + " |".
inline constexpr const char* kCrLf = "\r\n";
inline constexpr const char* kFramedBlankLine = " |                                                                     |";
inline constexpr const char* kReleaseBoxTop = " .--<<<  R E L E A S E  >>>--------------------------------------------.";
inline constexpr const char* kMusicBoxTop = " .--<<<  M U S I C  >>>------------------------------------------------.";
inline constexpr const char* kRaceInfoTitle = " | Race Information                                                    |";
inline constexpr const char* kRaceInfoUnderline = " | ----------------                                                    |";
inline constexpr const char* kCompleteStatusLine = " | Status  : COMPLETE - [100.0%]                                       |";
inline constexpr const char* kNameLabel = " | RlsName : ";
inline constexpr const char* kStatusLabel = " | Status  : ";
inline constexpr const char* kFilesLabel = " | #Files  : ";
inline constexpr const char* kFileLabel = " | #File   : ";  // a release of one file (or none)
inline constexpr const char* kProgressLabel = " | Progress: ";
inline constexpr const char* kSizeLabel = " | RlsSize : ";

// A label, the value padded or cut to 57 columns, " |" and CR LF.
std::string valueLine(const std::string& label, const std::string& value);
// The head box's bottom: " `", 48 hyphens, the version banner, "-'" and CR LF.
std::string headBoxBottomLine();
// "files/total files present", or "file present" for a total of 1 or less.
std::string filesPresentText(int files, int total);

// The Race Information section: eight framed lines, each ended by CR LF. The status says COMPLETE
// only when every expected file is counted (files == total, total above 0): the percent text is
// rounded, so it can read 100.0 while a file is still missing. Otherwise it shows the percent text
// with "." as decimal mark. Throws std::invalid_argument when the percent text is not a number.
std::string raceInfoBlock(const std::string& releaseName, const std::string& percentText, int total, int files,
                          std::uint64_t bytes);

// The .message footer of G6/BulletProof mode: msgFooter with "$SiteName" and "$FullName" (any letter
// case) filled in, then CR LF twice. Empty in RaidenFTPD mode, where the server adds its own.
std::string siteFooter(const brenvik::RunContext& context);

}  // namespace race
