#include "race/completion_actions.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/ini_store.h"
#include "platform/locked_file.h"
#include "platform/process.h"
#include "race/archive_labels.h"
#include "records/checker_files.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <exception>
#include <optional>

namespace race {

namespace {

constexpr const char* kPreFolder = "pre/";
constexpr const char* kPreExtension = ".pre";
// The companion file addPreSize locks: its own name, fitted apart from the pre info file's, so a pre
// info file at the name limit still has one.
constexpr const char* kPreLockExtension = ".pre.lock";
constexpr const char* kPreSection = "PRE";
constexpr const char* kPreSizeKey = "filesize";

bool listSwitch(const brenvik::BrenvikConfig& config, ReleaseKind kind) {
  switch (kind) {
    case ReleaseKind::Rip: return config.AllowRipList;
    case ReleaseKind::Iso: return config.AllowiSOList;
    case ReleaseKind::Mp3: return config.AllowMP3List;
  }
  return false;
}

std::int16_t listCount(const brenvik::BrenvikConfig& config, ReleaseKind kind) {
  switch (kind) {
    case ReleaseKind::Rip: return config.listNewRip;
    case ReleaseKind::Iso: return config.listNewiSO;
    case ReleaseKind::Mp3: return config.listNewMP3;
  }
  return 0;
}

const char* kindDigit(ReleaseKind kind) { return kind == ReleaseKind::Mp3 ? "1" : "0"; }

// One field of a companion command line: the programs split their argument on "|".
std::string commandField(const std::string& text) { return platform::withoutChars(text, "|\r\n"); }

std::string joinFields(const std::vector<std::string>& fields) {
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i > 0 ? "|" : "") + commandField(fields[i]);
  return joined;
}

// A program in the script folder, named so that it is never looked up in PATH.
std::string programPath(const brenvik::BrenvikConfig& config, const std::string& name) {
  std::string path = config.scriptPath + name;
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// Adds the byte total to filesize of section PRE. The read and the write happen under one lock, so
// that two CD folders of a release completing at once both count.
void addPreSize(const std::string& path, const std::string& lockPath, std::uint64_t bytesTotal) {
  auto add = [&] {
    platform::IniStore store;
    store.load(path);  // a missing file starts empty; the write creates it
    std::string stored = store.read(kPreSection, kPreSizeKey, "");
    long double total = static_cast<long double>(bytesTotal);
    if (!stored.empty()) {
      auto number = platform::format::parseNumber(stored);
      if (!number) throw brenvik::StepError(13, "Type mismatch: " + std::string(kPreSizeKey) + "=" + stored);
      total += *number;
    }
    if (!store.write(kPreSection, kPreSizeKey, platform::format::fixed(total, 0))) {
      throw brenvik::StepError(brenvik::kFileAccessErrorNumber, brenvik::kFileAccessError.description + ": " + path);
    }
  };
  // The lock is held on a companion file that goes away with the lock: the pre info file itself is
  // rewritten (renamed into place) by the write, which takes its own lock.
  bool ran = false;
  std::exception_ptr failure;
  platform::rewriteLocked(lockPath, [&](const std::string&) -> std::optional<std::string> {
    ran = true;
    try {
      add();
    } catch (...) {
      failure = std::current_exception();  // rethrown once the lock is given back
    }
    return std::nullopt;
  });
  if (failure) std::rethrow_exception(failure);
  // Without the lock (another run holding it past the wait limit) the size still counts.
  if (!ran) add();
}

std::string preInfoName(const brenvik::RunContext& context, ReleaseKind kind) {
  std::string name = context.flatReleaseName;
  if (kind != ReleaseKind::Rip) name = context.releasePath.substr(0, context.releasePath.find('/'));
  name = brenvik::replaceAll(name, "/", "-");
  if (name.empty() || name == "." || name == "..") {
    throw brenvik::StepError(52, "Bad file name or number: pre info file of \"" + name + "\"");
  }
  return name;
}

}  // namespace

std::string preInfoPath(const brenvik::RunContext& context, ReleaseKind kind) {
  // Named as the new-directory hook names it, also where the name must be fitted to the limit.
  return context.config.scriptPath + kPreFolder + records::checkerFileName(preInfoName(context, kind), kPreExtension);
}

void writePreInfoFile(const brenvik::RunContext& context, const RaceState& state, ReleaseKind kind,
                      const std::string& sizeText) {
  std::string path = preInfoPath(context, kind);
  // A full file takes nothing more, and the release's other completion steps still run.
  if (records::preInfoFull(path)) {
    brenvik::logError(context, "writePreInfoFile", {brenvik::kFileAccessErrorNumber, "the pre info file is full: " + path});
    return;
  }
  if (kind == ReleaseKind::Iso) {
    addPreSize(path,
               context.config.scriptPath + kPreFolder + records::checkerFileName(preInfoName(context, kind), kPreLockExtension),
               state.bytesTotal);
    return;
  }
  std::string lines = "filesize=" + sizeText + "\r\n" + "nbfilesup=" + std::to_string(state.filesTotal) + "\r\n";
  if (kind == ReleaseKind::Mp3) {
    // The MP3 details come from the uploaded file's tag: one line each, whatever the tag holds.
    lines += "genre=" + brenvik::stripNewlines(state.mp3Genre) + "\r\n" +
             "year=" + brenvik::stripNewlines(state.mp3Year) + "\r\n" +
             "bitrate=" + brenvik::stripNewlines(state.mp3BitRate) + "\r\n";
  }
  // Only into an existing pre/ folder: the pre tool outside this program owns it.
  if (!platform::appendLocked(path, lines)) throw brenvik::StepError(76, "Path not found: " + path);
}

void mp3GroupAccess(brenvik::RunContext& context, const RaceState& state) {
  if (!context.config.raidenFTPd) return;
  // Only an upload that is no MP3 file leaves the genre empty; a tag without one gives its "no genre".
  if (state.mp3Genre.empty()) return;
  std::string folder = context.dirPath.empty() ? std::string() : context.dirPath.substr(0, context.dirPath.size() - 1);
  if (!platform::fs::folderExists(folder)) return;
  brenvik::chmodWritableGroup(context, folder, brenvik::stripNewlines(state.mp3Genre));
}

bool vantrelWanted(const brenvik::BrenvikConfig& config, ReleaseKind kind) {
  return listSwitch(config, kind) || config.logToDB;
}

bool felbrinWanted(const brenvik::BrenvikConfig& config) { return config.logToDB; }

std::vector<std::string> vantrelCommand(const brenvik::RunContext& context, const RaceState& state, ReleaseKind kind,
                                        const std::string& releaseTotal) {
  const auto& config = context.config;
  const auto& section = brenvik::matchedSection(context);
  std::vector<std::string> fields = {section.sectionName,
                                     config.logToDB ? "1" : "0",
                                     listSwitch(config, kind) ? "1" : "0",
                                     kindDigit(kind),
                                     releaseTotal,
                                     state.bytesTotalText,
                                     context.releasePath,
                                     context.userName,
                                     context.groupName};
  if (kind == ReleaseKind::Mp3) {
    fields.insert(fields.end(), {state.mp3Genre, state.mp3Year, state.mp3BitRate});
  }
  return {programPath(config, "Vantrel"), joinFields(fields)};
}

std::vector<std::string> felbrinCommand(const brenvik::RunContext& context, ReleaseKind kind) {
  const auto& config = context.config;
  const auto& section = brenvik::matchedSection(context);
  std::vector<std::string> fields = {section.sectionFolder, section.sectionName,
                                     std::to_string(listCount(config, kind)), kindDigit(kind)};
  return {programPath(config, "Felbrin"), joinFields(fields)};
}

void startCompanion(const std::vector<std::string>& command) {
  if (command.empty() || !platform::fs::fileExists(command.front())) {
    throw brenvik::StepError(53, "File not found: " + (command.empty() ? std::string() : command.front()));
  }
  if (!platform::startDetached(command)) throw brenvik::StepError(5, "Invalid procedure call: " + command.front());
}

}  // namespace race
