#include "release_commands/recheck_launcher.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "release_commands/release_hold.h"
#include "release_commands/zip_commands.h"
#include "site_frame/command_gate.h"
#include "site_frame/error_box.h"

#include <optional>
#include <tuple>

namespace tolmar {

namespace {

constexpr int kCannotRun = 53;
// A first path element up to this long is a day folder ("0512"), not a release.
constexpr std::size_t kMostDayFolderLength = 7;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string recheckRecordName(const std::string& currentDir, const std::vector<PathEntry>& paths) {
  std::string folder = platform::upperCase(platform::toForwardSlashes(currentDir));
  std::string release;
  for (const auto& entry : paths) {
    // An unset entry has no folder; an empty text would match every folder.
    if (entry.sectionFolder.empty()) continue;
    if (folder.find(platform::upperCase(platform::toForwardSlashes(entry.sectionFolder))) == std::string::npos) continue;
    if (entry.sectionFolder.size() <= currentDir.size()) {
      release = platform::toForwardSlashes(currentDir.substr(entry.sectionFolder.size()));
    }
    break;
  }
  if (auto slash = release.find('/'); slash != std::string::npos && slash <= kMostDayFolderLength) {
    release.erase(0, slash + 1);
  }
  for (char& c : release) {
    if (c == '/') c = '-';
  }
  return records::checkerFileName(release, records::kRecordExtension);
}

std::string recheckRecordPath(const SiteRun& run) {
  // The checker keeps the record where its own Brenvik.ini says, by its own section table; the
  // checker's folder is the guess only for a Tolmar without that file beside it.
  if (auto checker = checkerFiles(run)) return checker->uploadRecordOf(run.context.currentDir).value_or("");
  return run.config.BrenvikPath + "check/" + recheckRecordName(run.context.currentDir, run.config.pathEntries);
}

std::string recheckRatio(const std::string& userFile, const std::string& owner) {
  std::string ratio;
  if (auto lines = records::readUserLines(userFile)) {
    if (auto line = records::findUserLine(*lines, owner)) ratio = records::userField(*line, records::kUserRatioField);
  }
  if (ratio == "0") return "Unlimited";
  return ratio.empty() ? "1:3" : ratio;
}

std::string recheckArgumentLine(const std::string& fullPath, const std::string& fileName, const std::string& extension,
                                const std::string& owner, const std::string& group, const std::string& eventId,
                                const std::string& ratio) {
  // Every field quoted, the extension too, as the server quotes its upload lines: Brenvik splits on
  // the quote-bar-quote boundaries and refuses a line that mixes quoted and bare fields.
  return quoted(fullPath) + "|" + quoted(fullPath) + "|" + quoted(extension) + "|" + quoted(fileName) + "|" + quoted(owner) +
         "|" + quoted(group) + "|" + quoted("0") + "|" + quoted(eventId + "+sc") + "|" + quoted(ratio);
}

void siteRecheck(SiteRun& run) {
  if (!commandGate(run, run.config.recheckUserLevel, run.config.recheckAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() <= 1) {
    run.reply("  Syntax:  SITE RECHECK <file>\r\n");
    return;
  }
  std::string name = words[1];
  // Only a file of the caller's own folder: Brenvik would otherwise check (and may rename or delete)
  // any file the argument points at.
  auto file = fileInCurrentFolder(run, name);
  if (!file) {
    run.reply(" No such file.");
    return;
  }
  name = platform::fs::nameOf(*file);  // the checker takes the upload's name as the disk spells it
  const std::string& fullPath = *file;
  if (!run.config.recheckAfterComplete) {
    // The upload record lives while the release's race runs: without it the release is complete.
    if (!platform::fs::fileExists(recheckRecordPath(run))) {
      run.reply(" Recheck of a completed release denied.");
      return;
    }
  }

  std::string owner, group;
  run.step([&] {
    if (records::ServerControl* control = run.services.serverControl) {
      control->selectPath(fullPath);
      std::tie(owner, group) = control->pathOwnerAndGroup();
    }
  });
  std::string ratio = recheckRatio(run.config.userFileName, owner);

  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return;  // no extension: Brenvik's line cannot be formed
  std::string extension = platform::upperCase(name.substr(dot));

  run.step([&] {
    // The program file itself: "Brenvik" has no extension by which a short path could tell it a file.
    std::string program = run.config.BrenvikPath + "Brenvik";
    // A bare name would be looked up in PATH: the checker meant is the one in BrenvikPath.
    if (program.find('/') == std::string::npos) program = "./" + program;
    if (!platform::fs::fileExists(program)) throw StepFailure(kCannotRun, "File not found: " + program);
    std::string line = recheckArgumentLine(fullPath, name, extension, owner, group, run.context.eventId, ratio);
    // Brenvik writes the whole answer into site-RECHECK.<event id>; this run only waits for it. What
    // Brenvik could not write (that answer on a full disk, its records) it says on its standard error,
    // which is this run's: the operator hears of it as of any check.
    if (!runHiddenAndWait({program, line}, kRecheckWaitLimit, true)) throw StepFailure(kCannotRun, "Brenvik could not run");
  });
}

}  // namespace tolmar
