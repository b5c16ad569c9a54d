#include "release_commands/zip_commands.h"

#include "platform/archive_tester.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/process.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <limits>

namespace tolmar {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::size_t kLocalHeaderSize = 30;
// A size field of this value defers to the ZIP64 extra field (header id 1).
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// The error numbers the error box is given (it shows only the description).
constexpr int kFileNotFound = 53;
constexpr int kBadRecord = 321;  // a file whose content does not fit its format
constexpr int kOverflow = 6;

std::uint16_t little16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t little64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(little32(bytes)) | (static_cast<std::uint64_t>(little32(bytes + 4)) << 32);
}

// Reads `count` bytes at `position`; false when the file ends before.
bool readAt(std::ifstream& file, std::uint64_t position, char* into, std::size_t count) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(position));
  if (!file) return false;
  file.read(into, static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(file.gcount()) == count;
}

// The real sizes of an entry whose local header holds the ZIP64 marker: the extra field's ZIP64
// block carries the uncompressed, then the compressed size, each only when its header field is the
// marker (a local header has both).
void readZip64Sizes(const std::string& extra, std::uint64_t& uncompressed, std::uint64_t& compressed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    std::uint16_t id = little16(bytes + at);
    std::size_t size = little16(bytes + at + 2);
    std::size_t data = at + 4;
    if (data + size > extra.size()) return;
    if (id == kZip64ExtraId) {
      std::size_t field = data;
      if (uncompressed == kZip64Marker && field + 8 <= data + size) {
        uncompressed = little64(bytes + field);
        field += 8;
      }
      if (compressed == kZip64Marker && field + 8 <= data + size) compressed = little64(bytes + field);
      return;
    }
    at = data + size;
  }
}

// Upper-case hexadecimal without leading zeros (0 for 0).
std::string hexText(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

std::string countText(std::size_t count) { return std::to_string(count) + (count <= 1 ? " file" : " files"); }

std::string commandSyntax(const std::string& word) { return " Syntax:  SITE " + word + " <filename>"; }

}  // namespace

// --- Shared ------------------------------------------------------------------------------------

std::optional<int> runHiddenAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                    bool passMessages) {
  platform::ProcessOutcome outcome = platform::runAndWait(argv, kHiddenRunPollInterval, limit, passMessages);
  if (!outcome.started || outcome.timedOut) return std::nullopt;
  return outcome.exitCode;
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::optional<std::string> fileInCurrentFolder(const SiteRun& run, const std::string& name) {
  // Without the caller's folder the name would be looked for at the root of the file system.
  if (!isPlainFileName(name) || run.context.currentDir.empty()) return std::nullopt;
  std::string path = platform::fs::entryPath(run.context.currentDir + "/", name);
  if (!platform::fs::fileExists(path)) return std::nullopt;
  return path;
}

std::optional<std::string> checkedArchive(SiteRun& run, const std::string& replyName) {
  const auto& words = run.context.commandWords;
  std::string name = words.size() > 1 ? words[1] : std::string();
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || platform::upperCase(name.substr(dot)) != ".ZIP") {
    run.appendReply(" '" + name + "' is not a zip file.\r\n", replyName);
    return std::nullopt;
  }
  // A link is no archive of the folder: read through it, any file of the server could be shown.
  auto path = fileInCurrentFolder(run, name);
  if (path && !platform::fs::isRealFile(*path)) path.reset();
  if (!path) run.appendReply(" '" + name + "' do not exist in this dir.\r\n", replyName);
  return path;
}

bool archiveIsGood(SiteRun& run, const std::string& archivePath) {
  int result = platform::kArchiveTestFailed;
  run.step([&] {
    if (!run.services.archiveTester) throw StepFailure(kFileNotFound, "the archive tester is missing");
    result = run.services.archiveTester->test(archivePath);
    if (result == platform::kArchiveTestFailed) throw StepFailure(kBadRecord, "the archive tester could not run");
  });
  return result == platform::kArchiveGood;
}

// --- The lister --------------------------------------------------------------------------------

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

int compressionRatio(std::uint64_t uncompressed, std::uint64_t compressed) {
  if (uncompressed == 0 || uncompressed < compressed) return 0;
  return static_cast<int>(static_cast<double>(uncompressed - compressed) / static_cast<double>(uncompressed) * 100.0);
}

std::string listZip(const std::string& path) {
  auto fileSize = platform::fs::fileSize(path);
  std::ifstream file(path, std::ios::binary);
  if (!fileSize || !file) throw StepFailure(kFileNotFound, "File not found");
  const std::uint64_t size = *fileSize;

  std::string text =
      "  Length     Size    Ratio   CRC-32   Name\r\n"
      " --------  --------  -----  --------  ----\r\n";
  std::size_t count = 0;
  std::uint64_t sumUncompressed = 0, sumCompressed = 0;
  std::uint64_t position = 0;
  std::array<unsigned char, kLocalHeaderSize> header{};
  // Every header moves the position on by at least its own 30 bytes and nothing is read beyond the
  // file's end, so the walk ends after at most size / 30 headers even without the entry cap.
  while (position <= size && size - position >= kLocalHeaderSize &&
         readAt(file, position, reinterpret_cast<char*>(header.data()), kLocalHeaderSize) &&
         little32(header.data()) == kLocalHeaderSignature) {
    if (count == kMostListedEntries) throw StepFailure(kOverflow, "the archive holds too many entries to list");
    std::uint32_t crc = little32(header.data() + 14);
    std::uint64_t compressed = little32(header.data() + 18);
    std::uint64_t uncompressed = little32(header.data() + 22);
    std::size_t nameLength = little16(header.data() + 26);
    std::size_t extraLength = little16(header.data() + 28);

    std::uint64_t nameStart = position + kLocalHeaderSize;
    if (size - nameStart < nameLength + extraLength) {
      throw StepFailure(kBadRecord, "an entry's header runs past the end of the archive");
    }
    std::string name(nameLength, '\0');
    std::string extra(extraLength, '\0');
    if (!readAt(file, nameStart, name.data(), nameLength) ||
        !readAt(file, nameStart + nameLength, extra.data(), extraLength)) {
      throw StepFailure(kBadRecord, "an entry's header cannot be read");
    }
    if (compressed == kZip64Marker || uncompressed == kZip64Marker) readZip64Sizes(extra, uncompressed, compressed);

    std::uint64_t dataStart = nameStart + nameLength + extraLength;
    if (compressed > size - dataStart) throw StepFailure(kBadRecord, "an entry's data runs past the end of the archive");
    if (sumUncompressed > std::numeric_limits<std::uint64_t>::max() - uncompressed) {
      throw StepFailure(kOverflow, "Overflow");
    }
    sumUncompressed += uncompressed;
    sumCompressed += compressed;  // bounded by the file's size

    text += " " + padLeft(std::to_string(uncompressed), 8) + "  " + padLeft(std::to_string(compressed), 8) + "  " +
            padLeft(std::to_string(compressionRatio(uncompressed, compressed)), 3) + "%   " + hexText(crc) +
            "  " + name + " \r\n";
    ++count;
    position = dataStart + compressed;
  }
  text += " --------  --------  -----            -------\r\n";
  text += " " + padLeft(std::to_string(sumUncompressed), 8) + "  " + padLeft(std::to_string(sumCompressed), 8) + "  " +
          padLeft(std::to_string(compressionRatio(sumUncompressed, sumCompressed)), 3) + "%" + std::string(13, ' ') +
          countText(count);
  return text;
}

// --- The handlers ------------------------------------------------------------------------------

std::optional<ArchiveRequest> testedArchive(SiteRun& run, std::int16_t levelKey, bool enableKey,
                                           const std::string& syntax) {
  if (!commandGate(run, levelKey, enableKey)) return std::nullopt;
  if (run.context.commandWords.size() <= 1) {
    run.reply(syntax);
    return std::nullopt;
  }
  auto archive = checkedArchive(run, run.replyName());
  if (!archive) return std::nullopt;
  return ArchiveRequest{platform::fs::nameOf(*archive), *archive, archiveIsGood(run, *archive)};
}

void siteZipChk(SiteRun& run) {
  auto archive = testedArchive(run, run.config.zipchkUserLevel, run.config.zipchkAllowed, commandSyntax("ZIPCHK"));
  if (archive) run.reply(" File " + archive->name + (archive->good ? " is GOOD.\r\n" : " is BAD.\r\n"));
}

void siteZipList(SiteRun& run) {
  auto archive = testedArchive(run, run.config.ziplistUserLevel, run.config.ziplistAllowed, commandSyntax("ZIPLIST"));
  if (!archive) return;
  const std::string& name = archive->name;
  if (!archive->good) {
    run.reply(" File " + name + " is BAD, cannot list files.\r\n");
    return;
  }
  // A listing that cannot be made is reported in the error box and answers nothing.
  run.step([&] {
    std::string listing = listZip(archive->path);
    run.reply(" Listing of " + name + "\r\n\r\n" + listing + "\r\n\r\n (end of '" + name + "')\r\n");
  });
}

}  // namespace tolmar
