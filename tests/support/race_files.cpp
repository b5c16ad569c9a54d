/*
 * Makes the files a race test uploads, and reads back what the programs under test leave. ZIP
 * archives reach an exact size through comment padding. RAR 4 volumes are built byte by byte with
 * zlib CRCs. One-second MP3s are encoded by lame from generated noise. The size texts expected in
 * tags and announcements are formatted here too. A bash script records its arguments to a file,
 * and waitForFile polls until that file appears. Every multi-byte field is written little-endian
 * through appendLittleEndian.
 */
#include "tests/support/race_files.h"

#include "platform/file_system.h"
#include "tests/support/site_fixture.h"

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <zlib.h>

namespace testsite {

namespace stdfs = std::filesystem;

namespace {

// The end-of-central-directory record closes every ZIP: its signature, and its last two bytes before
// the comment hold the comment's length.
constexpr char kEndRecordSignature[] = "PK\x05\x06";
// The record's length with an empty comment. makeZipOfSize expects the signature exactly this far
// from the end.
constexpr std::size_t kEndRecordLength = 22;
// The comment length field is 16 bits, so padding can add at most 65535 bytes.
constexpr std::size_t kLargestComment = 0xFFFF;

// How often a background program's output file is looked for.
constexpr std::chrono::milliseconds kPollInterval{50};

// A missing or unreadable file reads as empty.
std::string readBytes(const std::string& path) { return platform::fs::readText(path).value_or(""); }

void writeBytes(const std::string& path, const std::string& bytes) {
  if (!platform::fs::writeText(path, bytes)) throw std::runtime_error("cannot write " + path);
}

void appendLittleEndian(std::string& bytes, std::uint32_t value, int width) {
  // Lowest byte first, and bits beyond `width` bytes are dropped: 0x1234 at width 2 gives 0x34 and
  // then 0x12.
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A canonical 44-byte WAV header of 16-bit PCM.
std::string wavHeader(std::uint32_t dataBytes, std::uint32_t channels, std::uint32_t sampleRate) {
  const std::uint32_t blockAlign = channels * 2;
  std::string header = "RIFF";
  // The RIFF size is the 44-byte header less its first 8 bytes, plus the data.
  appendLittleEndian(header, 36 + dataBytes, 4);
  header += "WAVEfmt ";
  appendLittleEndian(header, 16, 4);
  appendLittleEndian(header, 1, 2);  // PCM
  appendLittleEndian(header, channels, 2);
  appendLittleEndian(header, sampleRate, 4);
  // The byte rate is sampleRate × blockAlign: 44100 × 4 = 176400 for 16-bit stereo.
  appendLittleEndian(header, sampleRate * blockAlign, 4);
  appendLittleEndian(header, blockAlign, 2);
  appendLittleEndian(header, 16, 2);
  header += "data";
  appendLittleEndian(header, dataBytes, 4);
  return header;
}

// A whole number of `unit` rounded half away from zero, in `decimals` digits after the mark.
std::string roundedQuotient(std::uint64_t bytes, std::uint64_t unit, int decimals) {
  // Any `decimals` other than 1 is scaled by 100. Example: 1500000 bytes in MB gives (300000000 +
  // 1048576) / 2097152 = 143, shown as "1.43".
  std::uint64_t scale = decimals == 1 ? 10 : 100;
  std::uint64_t scaled = (bytes * scale * 2 + unit) / (unit * 2);
  std::string fraction = std::to_string(scaled % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(scaled / scale) + "." + fraction;
}

// The same cutoff as the message boxes' size column, but MB values here take two decimals.
constexpr std::uint64_t kLargestKilobyteSize = 999999;

std::uint32_t crc32Of(const std::string& bytes) {
  return static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A RAR 4 block: its CRC is the low half of the CRC-32 of everything after the CRC field.
std::string rarBlock(const std::string& afterCrc) {
  std::string block;
  // Only the low 16 bits of the CRC are kept, written ahead of the bytes they cover.
  appendLittleEndian(block, crc32Of(afterCrc) & 0xFFFF, 2);
  return block + afterCrc;
}

constexpr char kRar4Marker[] = "Rar!\x1A\x07\x00";
// The marker's last byte is NUL. Building a string from the array alone would stop before it, so
// the length is passed explicitly.
constexpr std::size_t kRar4MarkerLength = 7;
// 2 bytes of CRC added by rarBlock plus the 30 bytes that makeRarVolume writes into fileHeader.
constexpr std::size_t kRar4FileHeaderLength = 32;  // without the name

}  // namespace

void makeZipOfSize(const std::string& archive, const std::vector<std::string>& files, std::size_t size) {
  stdfs::create_directories(stdfs::path(archive).parent_path());
  std::string temporary = archive + ".making.zip";
  // -0 stores the files without compression and -j drops their folders. The output goes to a
  // temporary name and is rewritten at `archive` once padded.
  std::vector<std::string> argv{"zip", "-q", "-0", "-j", "-X", temporary};
  argv.insert(argv.end(), files.begin(), files.end());
  if (runTool(argv) != 0) throw std::runtime_error("zip failed for " + archive);
  std::string bytes = readBytes(temporary);
  stdfs::remove(temporary);
  if (bytes.size() < kEndRecordLength || bytes.compare(bytes.size() - kEndRecordLength, 4, kEndRecordSignature) != 0) {
    throw std::runtime_error("zip wrote an archive comment already: " + archive);
  }
  // A target smaller than zip's output, or more than 65535 larger, cannot be reached through the
  // comment alone.
  if (bytes.size() > size || size - bytes.size() > kLargestComment) {
    throw std::runtime_error("cannot make " + archive + " " + std::to_string(size) + " bytes: the files need " +
                             std::to_string(bytes.size()));
  }
  std::size_t comment = size - bytes.size();
  // The comment length goes into the record's last two bytes, low byte first, and then that many
  // "z" follow. Example: a 1000-byte zip with size 1500 gets 500 bytes of comment.
  bytes[bytes.size() - 2] = static_cast<char>(comment & 0xFF);
  bytes[bytes.size() - 1] = static_cast<char>(comment >> 8);
  bytes.append(comment, 'z');
  writeBytes(archive, bytes);
}

void makeRarVolume(const std::string& path, const std::string& inner, int method, std::size_t size, char fill) {
  std::string archiveHeader;
  appendLittleEndian(archiveHeader, 0x73, 1);  // archive header
  appendLittleEndian(archiveHeader, 0, 2);     // flags
  appendLittleEndian(archiveHeader, 13, 2);    // its size
  appendLittleEndian(archiveHeader, 0, 2);
  appendLittleEndian(archiveHeader, 0, 4);
  std::string endBlock;
  appendLittleEndian(endBlock, 0x7B, 1);
  appendLittleEndian(endBlock, 0x4000, 2);
  appendLittleEndian(endBlock, 7, 2);

  // Everything but the data. The archive header is 2 CRC bytes + 11, matching its size field of
  // 13. The end block is 2 + 5 = 7. Example: inner "a.txt" gives 7 + 13 + 37 + 7 = 64, so size 100
  // leaves 36 fill bytes.
  const std::size_t frame = kRar4MarkerLength + 2 + archiveHeader.size() + kRar4FileHeaderLength + inner.size() + 2 +
                            endBlock.size();
  // The check comes before size - frame, so a smaller size throws instead of wrapping around.
  if (size < frame) throw std::runtime_error("a RAR volume needs " + std::to_string(frame) + " bytes at least");
  const std::string data(size - frame, fill);

  std::string fileHeader;
  appendLittleEndian(fileHeader, 0x74, 1);    // file header
  appendLittleEndian(fileHeader, 0x8000, 2);  // flags: the data size follows
  appendLittleEndian(fileHeader, static_cast<std::uint32_t>(kRar4FileHeaderLength + inner.size()), 2);
  // The stored data counts as both its packed and unpacked size, and its CRC-32 follows, with
  // `method` written as given.
  appendLittleEndian(fileHeader, static_cast<std::uint32_t>(data.size()), 4);  // packed size
  appendLittleEndian(fileHeader, static_cast<std::uint32_t>(data.size()), 4);  // unpacked size
  appendLittleEndian(fileHeader, 3, 1);                                        // made on Unix
  appendLittleEndian(fileHeader, crc32Of(data), 4);
  appendLittleEndian(fileHeader, 0x5A8C6000, 4);  // a DOS date and time
  appendLittleEndian(fileHeader, 29, 1);          // version 2.9 to unpack
  appendLittleEndian(fileHeader, static_cast<std::uint32_t>(method), 1);
  appendLittleEndian(fileHeader, static_cast<std::uint32_t>(inner.size()), 2);
  appendLittleEndian(fileHeader, 0x20, 4);  // attributes
  fileHeader += inner;

  stdfs::create_directories(stdfs::path(path).parent_path());
  writeBytes(path, std::string(kRar4Marker, kRar4MarkerLength) + rarBlock(archiveHeader) + rarBlock(fileHeader) + data +
                       rarBlock(endBlock));
}

void makeMp3AtBitRate(const std::string& mp3Path, const Mp3Tags& tags, int kbps, unsigned seed) {
  constexpr std::uint32_t kSampleRate = 44100, kChannels = 2;
  // 44100 × 2 channels × 2 bytes = 176400 bytes of samples.
  const std::uint32_t dataBytes = kSampleRate * kChannels * 2;  // one second
  std::string wav = wavHeader(dataBytes, kChannels, kSampleRate);
  // The same seed gives the same samples. Each sample byte is the top byte of the generator state.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t i = 0; i < dataBytes; ++i) {
    state = state * 1664525u + 1013904223u;  // a plain linear congruential noise
    wav += static_cast<char>(state >> 24);
  }
  std::string wavPath = mp3Path + ".wav";
  stdfs::create_directories(stdfs::path(mp3Path).parent_path());
  writeBytes(wavPath, wav);
  std::vector<std::string> argv{"lame", "--quiet", "-b", std::to_string(kbps), "--cbr"};
  const std::pair<const char*, const std::string*> options[] = {
      {"--tt", &tags.title}, {"--ta", &tags.artist}, {"--tl", &tags.album}, {"--ty", &tags.year}, {"--tg", &tags.genre}};
  // Empty tags are left off the command line.
  for (const auto& [option, value] : options) {
    if (value->empty()) continue;
    argv.push_back(option);
    argv.push_back(*value);
  }
  argv.push_back(wavPath);
  argv.push_back(mp3Path);
  int exitCode = runTool(argv);
  // The WAV is removed before the exit code is checked, so it goes whether lame succeeds or not.
  stdfs::remove(wavPath);
  if (exitCode != 0) throw std::runtime_error("lame failed for " + mp3Path);
}

std::string tagSize(std::uint64_t bytes) {
  if (bytes <= kLargestKilobyteSize) return roundedQuotient(bytes, 1024, 1) + "KB";
  return roundedQuotient(bytes, 1024 * 1024, 2) + "MB";
}

std::string announceSize(std::uint64_t bytes) {
  std::string text = tagSize(bytes);
  // "\x02" goes before the two-letter unit: "1.43MB" becomes "1.43\x02MB".
  return text.insert(text.size() - 2, "\x02");
}

void writeArgumentRecorder(const std::string& scriptPath, const std::string& outputPath) {
  // Each argument is printed on a line of its own into a ".part" file, which is renamed to
  // outputPath only after printf succeeds. A reader polling for outputPath therefore finds the
  // whole list or nothing.
  writeBytes(scriptPath, "#!/bin/bash\nprintf '%s\\n' \"$@\" > '" + outputPath + ".part' && mv '" + outputPath +
                             ".part' '" + outputPath + "'\n");
  // Owner read, write and execute; group and others read and execute.
  stdfs::permissions(scriptPath, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                     stdfs::perms::others_read | stdfs::perms::others_exec);
}

std::string waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A file already present is read at once, even with a zero limit. A timeout returns empty, the
  // same as an empty file.
  while (!platform::fs::fileExists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kPollInterval);
  }
  return readBytes(path);
}

std::vector<std::string> tagFolders(const std::string& folder, const std::string& siteName) {
  // Keeps only folder names ending in ") - [siteName]". A folder that cannot be listed gives no
  // names.
  const std::string ending = ") - [" + siteName + "]";
  std::vector<std::string> tags;
  for (const auto& name : platform::fs::listFolders(folder).value_or(std::vector<std::string>{})) {
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      tags.push_back(name);
    }
  }
  return tags;
}

std::string readable(const std::string& text) {
  std::string shown;
  for (char c : text) {
    // "\x02" and "\x03" become "^B" and "^C", and every CR is dropped, so CR LF text compares as
    // LF lines.
    if (c == '\x02') {
      shown += "^B";
    } else if (c == '\x03') {
      shown += "^C";
    } else if (c != '\r') {
      shown += c;
    }
  }
  return shown;
}

}  // namespace testsite
