#pragma once

#include "tests/support/message_files.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsite {

// Makes a ZIP at `archive` (a path) of the files (paths), stored without compression and without
// folder names, then lengthens its archive comment so that the archive is exactly `size` bytes: a race
// over such archives has sizes that are easy to state. Throws when zip fails or the archive is larger.
void makeZipOfSize(const std::string& archive, const std::vector<std::string>& files, std::size_t size);

// Writes a RAR 4 archive of exactly `size` bytes at `path`: marker, archive header, one file header
// naming `inner` whose method byte is `method` (0x30 store up to 0x35 best), the file's bytes (all
// `fill`, kept as they are) and the end block. Only the headers carry meaning for a reader of the
// method; the bytes are not packed by any method.
void makeRarVolume(const std::string& path, const std::string& inner, int method, std::size_t size, char fill);

// Makes an MP3 at `mp3Path` with lame from one second of 16-bit stereo noise at 44.1 kHz (a WAV
// written beside it), constant bit rate `kbps`, with the tags (an empty value is left out of the tag).
// A whole second lets the tag reader see the bit rate exactly; `seed` makes the noise, so tracks differ.
void makeMp3AtBitRate(const std::string& mp3Path, const Mp3Tags& tags, int kbps, unsigned seed);

// The size text of a byte count as the tag folders show it: up to 999999 bytes kilobytes with one
// decimal and "KB", beyond that megabytes with two decimals and "MB"; halves rounded away from zero,
// worked out in whole numbers so that it does not share the program's formatting.
std::string tagSize(std::uint64_t bytes);
// The same number as the announce lines show it: the unit follows a bold code ("10.0^BKB").
std::string announceSize(std::uint64_t bytes);

// Writes an executable bash script that puts its arguments, one a line, into `outputPath` (written
// beside it and renamed into place, so that a reader never sees half of it).
void writeArgumentRecorder(const std::string& scriptPath, const std::string& outputPath);

// The text of a file a program started in the background writes: polled until it exists or `limit`
// has passed; empty when it never came.
std::string waitForFile(const std::string& path, std::chrono::milliseconds limit);

// The subfolders of a folder whose names end as every status tag folder ends, ") - [" site "]".
std::vector<std::string> tagFolders(const std::string& folder, const std::string& siteName);

// Bold and colour codes shown as ^B and ^C, CR LF as a line break: for failure messages.
std::string readable(const std::string& text);

}  // namespace testsite
