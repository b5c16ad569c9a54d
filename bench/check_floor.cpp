// What an upload check must write and lock, and nothing else: the first volume of a new release
// answered with the server's CRC, as Brenvik answers it in bench/run.sh, through the same platform
// calls (locked appends and rewrites, files replaced by rename, the release's use and hold). Left
// out is everything a check does to decide what to write: the argument line, the section tables, the
// tests of names and placeholders, the race tables, the texts. bench/run.sh times it beside Brenvik,
// so the start-up figures show how much of a check's time is the work it cannot leave out.
//
//   check_floor <site folder>/ftp/iso/<release>/bench.rar   in the site's tolmar/ folder

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/folder_lock.h"
#include "platform/locked_file.h"

#include <cstdio>
#include <optional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  const std::string upload = argc == 2 ? argv[1] : "";
  const std::size_t section = upload.rfind("/ftp/iso/");
  if (section == std::string::npos || fs::nameOf(upload) != kVolume) {
    std::fprintf(stderr, "usage: check_floor <site folder>/ftp/iso/<release>/%s\n", kVolume);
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
