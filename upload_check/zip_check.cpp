#include "upload_check/zip_check.h"

#include "platform/archive_extract.h"
#include "platform/archive_tester.h"
#include "platform/entry_owner.h"
#include "platform/file_system.h"
#include "platform/outside_programs.h"
#include "platform/process.h"
#include "records/reserved_names.h"
#include "upload_check/announce.h"
#include "upload_check/bad_upload.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/site_nfo.h"
#include "upload_check/text_helpers.h"
#include "upload_check/user_credits.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

namespace {

// The tester's answer for an archive that is sound but drew warnings.
constexpr int kArchiveGoodWithWarnings = 526;

std::string ripSectionName(const RunContext& context) {
  const auto& table = context.config.ripPaths;
  return context.ripIndex >= 0 && static_cast<std::size_t>(context.ripIndex) < table.size()
             ? table[static_cast<std::size_t>(context.ripIndex)].sectionName
             : std::string();
}

[[noreturn]] void badArchive(RunContext& context) {
  const auto& config = context.config;
  // The archive is dealt with before the reply is written, so that the reply tells what happened.
  const BadUploadFate fate = disposeOfBadUpload(context, {});
  recordRemoved(context, context.filePath);
  if (config.raidenFTPd) {
    writeReply(context, std::string(" > CRC check... file is BAD... ") + (fate.renamed ? "renaming...\r\n" : "deleting...\r\n"));
    removeDupeFileRow(context, context.uploadName);
  }
  if (config.allowSiteBot) announce(context, badFileLine(context, ripSectionName(context)));
  if (!fate.gone && config.raidenFTPd) writeReply(context, " > file is locked by the system... aborting...");
  throw RunEnded{};
}

struct ReleaseScan {
  bool nfo = false, diz = false;
};

ReleaseScan scanRelease(RunContext& context) {
  ReleaseScan found;
  for (const auto& name : releaseFiles(context, context.dirPath).value_or(std::vector<std::string>{})) {
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos) continue;
    std::string extension = lowerCase(name.substr(dot));
    found.nfo = found.nfo || extension == ".nfo";
    found.diz = found.diz || extension == ".diz";
    if (found.nfo && found.diz) break;
  }
  return found;
}

// The most one check unpacks, all descriptions together: a DIZ and an NFO, each up to the entry
// limit. An archive of many description members leaves the rest packed.
constexpr std::uint64_t kDescriptionsTotal = 2 * platform::kExtractedEntryLimit;

void unpackDescriptions(RunContext& context) {
  const auto& config = context.config;
  // Unpacked by our own reader rather than an outside unzip: an entry stored as a link is never made
  // into one (its target's text would land in the .message), and an entry larger than any
  // description stays packed (an archive of a few kilobytes can hold gigabytes).
  platform::extractByEnding(context.filePath, context.dirPath, {".diz", ".nfo"}, platform::kExtractedEntryLimit,
                            kDescriptionsTotal);
  if (config.AllowTrashNFO) trashDumbNFO(context);
  if (config.raidenFTPd) {
    chmodWritable(context, context.dirPath + "*.diz");
    chmodWritable(context, context.dirPath + "*.nfo");
  }
}

void addSiteNfo(RunContext& context) {
  const auto& config = context.config;
  std::string siteNfo = config.scriptPath + config.SiteNFO;
  writeSiteNfo(context, siteNfo);
  // Waited for, so that the race reads the archive's final size. zip writes the archive anew: it keeps
  // its uploader's owner and group.
  if (auto zip = platform::locateProgram(config.scriptPath, "zip")) {
    platform::fs::keepOwnerThrough(context.filePath, [&] {
      platform::runAndWait({*zip, "-q", "-j", context.filePath, siteNfo}, platform::kProgramPollInterval,
                           platform::kZipWaitLimit);
    });
  }
}

void goodArchive(RunContext& context) {
  const auto& config = context.config;
  if (config.raidenFTPd) {
    writeReply(context, " > CRC check... file is GOOD...\r\n");
    chmodWritable(context, context.filePath);
  }
  platform::fs::removeFile(context.filePath + records::kBadSuffix);
  recordRemoved(context, context.filePath + records::kBadSuffix);
  ReleaseScan found = scanRelease(context);
  if (!(found.nfo && found.diz)) unpackDescriptions(context);
  if (config.AllowSiteNFO) addSiteNfo(context);
  // What was unpacked and stamped is read by the steps after.
  releaseListingChanged(context);
  if (context.services.race) {
    context.services.race->skipIfComplete(context);
    context.services.race->processDIZ(context);
  }
}

}  // namespace

bool archiveIsGood(RunContext& context, const std::string& path) {
  if (!context.services.archiveTester) return false;
  int result = context.services.archiveTester->test(path);
  return result == platform::kArchiveGood || result == kArchiveGoodWithWarnings;
}

void zipCheck(RunContext& context) {
  bool good = archiveIsGood(context, context.filePath);
  // The test runs without the hold, side by side with the race's other archives; what its verdict
  // leads to is done holding the release, once it is confirmed still there.
  if (context.services.race) context.services.race->holdRelease(context);
  if (!good) badArchive(context);
  goodArchive(context);
}

void trashDumbNFO(RunContext& context) {
  const std::string& list = context.config.NFOList;
  if (list.empty()) return;
  for (const auto& name : splitText(list, ",")) {
    std::string path = platform::fs::entryPath(context.dirPath, name + ".nfo");
    if (platform::fs::fileExists(path) && !platform::fs::removeFile(path)) {
      logError(context, "trashDumbNFO", {errno, std::strerror(errno)});
    }
    recordRemoved(context, path);
  }
}

}  // namespace brenvik
