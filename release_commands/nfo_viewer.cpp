#include "release_commands/nfo_viewer.h"

#include "platform/archive_extract.h"
#include "platform/file_system.h"
#include "platform/media_reader.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "platform/work_folder.h"
#include "release_commands/zip_commands.h"
#include "site_frame/error_box.h"

#include <optional>

namespace tolmar {

namespace {

constexpr int kPathNotFound = 76;
constexpr int kCannotRun = 53;

bool isNfoName(const std::string& name) {
  auto dot = name.find_last_of('.');
  return dot != std::string::npos && platform::upperCase(name.substr(dot)) == ".NFO";
}

// Unpacks the archive's NFO members (names matched without regard to case) into the folder with the
// upload checker's reader, its bound per member and the run's bound for all of them: a member stated
// or found larger than what is left stays in the archive, so no archive can fill the disk however
// much its members unpack to.
void extractNfos(const std::string& archive, const std::string& folder) {
  if (!platform::mediaReaderPath()) throw StepFailure(kCannotRun, "the archive reader is missing");
  platform::extractByEnding(archive, folder, {".nfo"}, platform::kExtractedEntryLimit, kNfoViewLimit);
}

}  // namespace

bool isNfoInfoLine(const std::string& text) {
  static const platform::Regex keywords(kNfoKeywordPattern, true, false);
  return keywords.test(text);
}

void siteNfo(SiteRun& run) {
  auto request = testedArchive(run, run.config.nfoUserLevel, run.config.nfoAllowed, " Syntax:  SITE NFO <filename>\r\n");
  if (!request) return;
  const std::string& name = request->name;
  if (!request->good) {
    run.reply(" File " + name + " is BAD, cannot read nfo.\r\n");
    return;
  }

  // A work folder of this run's own: another user's NFO run at the same time has its own.
  std::optional<platform::WorkFolder> work;
  run.step([&] {
    work = platform::WorkFolder::create(run.services.programFolder + kNfoWorkParent, "nfo-" + run.context.eventId + "-");
    if (!work) throw StepFailure(kPathNotFound, "the work folder cannot be made");
  });
  if (work) run.step([&] { extractNfos(request->path, work->path()); });

  std::string answer = " NFO(s) of " + name + "\r\n";
  std::size_t shown = 0;
  run.step([&] {
    auto files = work ? platform::fs::listFiles(work->path()) : std::nullopt;
    if (!files) throw StepFailure(kPathNotFound, "Path not found");
    for (const auto& file : *files) {
      if (!isNfoName(file)) continue;
      std::string path = work->path() + file;
      run.step([&] {
        // Never through a link: a member stored as a link must not show a file of the server.
        auto text = platform::fs::readPrefix(path, platform::fs::kNfoReadLimit);
        if (!text || text->size() > kNfoViewLimit - shown || !isNfoInfoLine(*text)) return;
        answer += *text + "\r\n";
        shown += text->size();
      });
      platform::fs::removeFile(path);
    }
  });
  answer += "(end of '" + name + "')\r\n";
  run.reply(answer);
  // The work folder goes with everything left in it (members unpacked into subfolders) as `work` ends.
}

}  // namespace tolmar
