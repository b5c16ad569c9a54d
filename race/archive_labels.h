#pragma once

#include "race/race_state.h"

#include <optional>
#include <string>

namespace race {

// The release description names tried in a release folder, in this order, each in any letter case; the
// first that exists is the release's DIZ.
inline constexpr const char* kDizFileNames[] = {"file_id.diz", "file.id.diz", "file-id.diz", "fileid.diz"};

// The path of the release's DIZ in dirPath (ending in "/"), nothing when none of the names exists.
std::optional<std::string> findDizFile(const std::string& dirPath);

// The disk total a DIZ text announces, as a whole number text without leading zeros ("05" gives "5"):
// "1" when the text gives no count at all, "0" when its first notation has an unreadable total.
std::string diskCount(const std::string& dizText);

// The ISO tag label of a RAR compression method code (0x30 store .. 0x35 best): "- NORMAL " and the
// like, the empty text for any other code.
std::string compressionLabel(int methodCode);

// The compression label of the uploaded file: empty for .SFV, .NFO and .MP3 uploads and for files
// that are no readable RAR archive.
std::string uploadCompressionLabel(const std::string& filePath, const std::string& fileExt);

// The MP3 details of a file whose tag or stream names no genre, year or bit rate.
inline constexpr const char* kNoGenre = "no genre";
inline constexpr const char* kNoYear = "no year";
inline constexpr const char* kUnknownBitRate = "unknown ";

// Sets the MP3 details (genre, year, bit-rate texts) from state.mp3Info; without it (a file the reader
// could not read) the "no genre", "no year" and "unknown " texts.
void setMp3Details(RaceState& state);

// The MP3 tag label from the MP3 details: "- ROCK 2024 - 192KBPS " and the like; "- " and a blank
// when the details are empty. Always ends in a blank.
std::string mp3Label(const std::string& genre, const std::string& year, const std::string& bitRate);

}  // namespace race
