#include "event_hooks/pelvane.h"

#include "event_hooks/dupe_tables.h"
#include "platform/file_system.h"
#include "platform/forced_names.h"
#include "platform/formatting.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "site_frame/database_statements.h"

namespace hooks {

const char* const kArchiveNamePattern =
    R"((\.ok\.|\.good\.|\.)(\d{2}|r(a|\d{1})|zi|mp)((r|\d{1}|p)\.ok|(r|\d{1}|p)\.good|r|\d{1}|p)$)";

namespace {

constexpr const char* kBypassAllowed = "1\r\n File allowed (bypassing dupescript)\r\n";
constexpr const char* kRootDenied = "0\r\n File denied in this directory\r\n";
constexpr const char* kOverwriteDenied = "0\r\n Enforce over a valid file denied by dupescript\r\n";
constexpr const char* kReservedDenied = "0\r\n File denied: this name is reserved by dupescript\r\n";

// The status the server control gives a file it holds as marked good.
constexpr long double kMarkedGood = 1;

std::string allowedAnswer(HookRun& run) {
  run.timer.StopTimer();
  return "1\r\n File allowed by dupescript (checks in " + checkSeconds(run) + "s)\r\n";
}

// The dupe test with its new row. The answer, or nothing when the test could not be made.
std::string dupeTest(HookRun& run, const std::string& releaseName) {
  const std::string fileName = run.field(3);
  std::optional<DupeRecord> dupe;
  bool tested = run.databaseStep("Tolmar", [&] {
    platform::Database& database = run.database.database();
    // The look-ups and the new row in one write transaction: of simultaneous uploads of one name only
    // the first finds no row, so exactly one is allowed and recorded.
    tolmar::Transaction transaction(database, tolmar::Transaction::Kind::write,
                                    "the dupe test and new dupelistfile row of " + platform::shownValue(fileName));
    std::int64_t directoryId = dupeDirectoryId(database, releaseName);
    dupe = findDupeFile(database, fileName);
    if (!dupe) {
      addDupeFile(database, run.userName(), run.group, directoryId, fileName,
                  platform::format::isoText(run.now()));
    }
    transaction.commit();
  });
  if (!tested) {
    // A failure is no dupe: refusing would name the uploader himself, and saying nothing leaves the
    // server without an answer.
    run.log("the dupe check of " + fileName + " could not be made; the upload is allowed");
    return allowedAnswer(run);
  }
  if (dupe) return dupeAnswer("This file looks like a dupe!!", *dupe, run.now());
  return allowedAnswer(run);
}

std::string overwriteTest(HookRun& run) {
  std::string target = overwriteTarget(run.eventPath, run.field(3));
  std::optional<std::string> status;
  if (run.services.serverControl) {
    run.services.serverControl->selectPath(target);
    run.timer.StopTimer();
    status = run.services.serverControl->pathStatus();
  }
  // A status that cannot be read counts as good: a valid file is never overwritten on a guess.
  auto number = status ? platform::format::parseNumber(*status) : std::nullopt;
  if (!number || *number == kMarkedGood) return kOverwriteDenied;
  return allowedAnswer(run);
}

}  // namespace

std::optional<ArchiveName> archiveName(const std::string& fileName) {
  static const platform::Regex pattern(kArchiveNamePattern, true, false);
  auto matches = pattern.execute(fileName);
  if (matches.empty()) return std::nullopt;
  return ArchiveName{platform::forcedSuffix(matches.front().text).has_value(), matches.front().text};
}

std::string overwriteTarget(const std::string& eventPath, const std::string& fileName) {
  // Only the file's own name may change: the folders above it are not the upload's to rename.
  if (fileName.empty() || platform::fs::nameOf(eventPath) != fileName) return eventPath;
  // The suffix that ends the name decides, as in the upload checker that will replace the file.
  std::string matched;
  if (auto archive = archiveName(fileName)) {
    matched = archive->suffix;
  } else {
    // Any other file marked at its end (x.nfo.ok) guards the file without the mark.
    for (const std::string mark : {".ok", ".good"}) {
      if (platform::endsWithNoCase(fileName, mark)) matched = fileName.substr(fileName.size() - mark.size());
    }
  }
  auto suffix = platform::forcedSuffix(matched);
  return suffix ? platform::withForcedSuffix(eventPath, matched.size(), *suffix) : eventPath;
}

void runPelvane(HookRun& run) {
  const HookSection& section = run.sectionEntry();
  // The suite's marks are known by their names: an upload by one would be read as the mark, or be
  // replaced or deleted by the mark's writer. In every section, checked or not: the checker runs in all.
  const std::string fileName = platform::fs::nameOf(run.eventPath);
  if (records::isReservedFileName(fileName, siteMarkNames(checkerSettings(run, records::kSiteMarkSections))) || records::hasMarkerForm(fileName)) {
    run.timer.StopTimer();
    run.answer(kReservedDenied);
    return;
  }
  if (!section.dupeCheck) {
    run.timer.StopTimer();
    run.answer(kBypassAllowed);
    return;
  }
  if (run.relativePath.find('/') == std::string::npos) {
    run.answer(kRootDenied);
    return;
  }
  std::string releaseName = releaseNameOf(datedRelativePath(run.relativePath));
  std::optional<ArchiveName> archive;
  run.step([&] { archive = archiveName(run.field(3)); });
  run.answer(archive && !archive->forced ? dupeTest(run, releaseName) : overwriteTest(run));
}

}  // namespace hooks
