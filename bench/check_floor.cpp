// What an upload check must write and lock, and nothing else: the first volume of a new release
// answered with the server's CRC, as Brenvik answers it in bench/run.sh, through the same platform
// calls (locked appends and rewrites, files replaced by rename, the release's use and hold). Left
// out is everything a check does to decide what to write: the argument line, the section tables, the
// tests of names and placeholders, the race tables, the texts. bench/run.sh times it beside Brenvik,
// so the start-up figures show how much of a check's time is the work it cannot leave out.
//
//   check_floor <site folder>/ftp/iso/<release>/bench.rar   in the site's tolmar/ folder
//
// With --section, what a check must do more in a section of many releases, and nothing else: the
// kept incomplete marker's row changed to another uploader in the section's control record (the
// record locked, looked through once for the row's name, the new record written beside it with
// everything else copied from file to file by the kernel, renamed into place) and the marker given
// the check's time. bench/run.sh times it for each section size: what it costs more in a larger
// section is what a check cannot avoid there.
//
//   check_floor --section <section folder>/<release>.--INCOMPLETE <uploader>

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/folder_lock.h"
#include "platform/locked_file.h"
#include "records/checker_files.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

namespace fs = platform::fs;

constexpr const char* kVolume = "bench.rar";
constexpr const char* kSfv = "bench.sfv";
constexpr const char* kReply =
    "1\r\n\r\n > bench.rar accepted...\r\n > bench.sfv loaded...\r\n > on the fly CRC check... file is GOOD...\r\n";
constexpr const char* kRecordLine = "alice|bench.rar|0|Racers|850|1:3|00000000\r\n";
constexpr const char* kAnnounceLine = "DemoSite .:UPDATE:. -ISO- Bench-GRP [Expecting 10F] Updated by alice/Racers\r\n";
constexpr const char* kOldTag = "[....................] - ( 0.0KB - 0F oF 10F - 0% COMPLETE ) - [DEMO]";
constexpr const char* kNewTag = "[#..................] - ( 64.0KB - 1F oF 10F - 10% COMPLETE ) - [DEMO]";

std::string read(const std::string& path) { return fs::readPrefix(path, 1024 * 1024).value_or(""); }

// The marker's row in the section's record given to `uploader`, and the marker stamped.
bool changeMarkerRow(const std::string& marker, const std::string& uploader) {
  const std::string name = fs::nameOf(marker) + "\t";
  std::optional<std::uint64_t> start;
  std::uint64_t end = 0, size = 0;  // the row's line ends at `end`, before its CR LF
  platform::RewriteSteps steps;
  steps.changeInPieces = [&](const platform::HeldFile& held) {
    size = held.size;
    // Pieces of 64 KiB, each with the name's length of the one before, looked through for the name.
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece(kPiece + name.size(), '\0');
    for (std::uint64_t offset = 0; offset < size; offset += kPiece) {
      const std::uint64_t from = offset < name.size() ? 0 : offset - name.size();
      const ssize_t got = ::pread(held.descriptor, piece.data(), piece.size(), static_cast<off_t>(from));
      if (got <= 0) return false;
      const void* hit = ::memmem(piece.data(), static_cast<std::size_t>(got), name.data(), name.size());
      if (hit) start = from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - piece.data());
    }
    char line[4096];
    const ssize_t got = start ? ::pread(held.descriptor, line, sizeof line, static_cast<off_t>(*start)) : -1;
    const void* lineEnd = got > 0 ? std::memchr(line, '\r', static_cast<std::size_t>(got)) : nullptr;
    if (!lineEnd) return false;
    end = *start + static_cast<std::uint64_t>(static_cast<const char*>(lineEnd) - line);
    return true;
  };
  steps.writePieces = [&](const fs::PieceWriter& write, const platform::HeldStretchCopier& copy) {
    return copy(0, *start) && write(name + uploader + "\tRacers\t544\t0") && copy(end, size - end);
  };
  return platform::rewriteLockedInSteps(fs::folderOf(marker) + ".raidenftpd.acl", steps) &&
         records::stampEmptyMarker(marker, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--section") return changeMarkerRow(argv[2], argv[3]) ? 0 : 1;
  const std::string upload = argc == 2 ? argv[1] : "";
  const std::size_t section = upload.rfind("/ftp/iso/");
  if (section == std::string::npos || fs::nameOf(upload) != kVolume) {
    std::fprintf(stderr, "usage: check_floor <site folder>/ftp/iso/<release>/%s\n"
                         "       check_floor --section <section folder>/<release>.--INCOMPLETE <uploader>\n", kVolume);
    return 2;
  }
  const std::string site = upload.substr(0, section + 1);
  const std::string release = fs::folderOf(upload);
  const std::string name = fs::nameOf(release.substr(0, release.size() - 1));
  const std::string reply = site + "raiden/Output/ask-onFileUploaded.204";
  bool ok = !read(site + "bin/Brenvik.ini").empty();

  // The release used and held, the upload marked as checked.
  platform::FolderUse use(release);
  platform::FileUse checked(release + kVolume);
  platform::FolderLock hold(release);
  ok = ok && use.used() && hold.held();

  // The SFV read, the .message read for its status, the upload's size.
  ok = ok && !read(release + kSfv).empty() && !read(release + ".message").empty() && fs::fileSize(release + kVolume);

  // The server's record of the release changed once: the upload marked good, the placeholder's row out.
  ok = ok && platform::rewriteLocked(release + ".raidenftpd.acl", [](const std::string& old) -> std::optional<std::string> {
         return old.substr(old.find('\n') + 1) + std::string(kVolume) + "\talice\tRacers\t766\t1\r\n";
       });
  ok = ok && fs::removeFile(release + kVolume + "-missing");

  // The upload record's line, and the record read to count the race.
  const std::string record = site + "check/" + name + ".crc";
  ok = ok && platform::appendRecordWithin(record, kRecordLine) == platform::RecordAppend::kAppended;
  ok = ok && !read(record).empty();

  // The answer, the .message, the announce line said once per race and the list of those said.
  ok = ok && platform::appendLocked(reply, kReply);
  ok = ok && fs::replaceByRename(release + ".message", read(release + ".message"));
  const auto said = [](const std::string& old) -> std::optional<std::string> { return old + "UPDATE\r\n"; };
  ok = ok && platform::rewriteRecordLocked(site + "check/" + name + ".announced", said);
  ok = ok && platform::appendLocked(site + "sitebot/announce.txt", kAnnounceLine);

  // The status tag: the old one out, the new one in.
  ok = ok && ::rmdir((release + kOldTag).c_str()) == 0 && fs::createOneFolder(release + kNewTag);
  return ok ? 0 : 1;
}
