#include "upload_check/section_dispatch.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/folder_lock.h"
#include "platform/folder_tree.h"
#include "platform/forced_names.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/server_control.h"
#include "upload_check/announce.h"
#include "upload_check/bad_upload.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/reply_file.h"
#include "upload_check/run_frame.h"
#include "upload_check/text_helpers.h"
#include "upload_check/user_credits.h"
#include "upload_check/zip_check.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace brenvik {

namespace {

// Names that mark a forced re-upload in the ISO and MP3 sections; only a match that holds ".ok" or
// ".good" forces. The match must end the file name: a release folder named like a forced volume
// (Rel.r00.ok-GRP) would otherwise force every upload in it onto another user's file.
constexpr const char* kIsoForcedPattern = R"((?:(\.ok\.|\.good\.|\.)(\d{2}|r(a|\d{1}))((r|\d{1})\.ok|(r|\d{1})\.good|r|\d{1}))$)";
constexpr const char* kMp3ForcedPattern = R"((?:(\.ok\.|\.good\.|\.)(mp)(3\.ok|3\.good|3))$)";

// The forced ZIP names of the RIP sections, in the order they are tested: the upload's extension or
// name ending, how many characters the target loses, and what it gets instead.
struct ZipForcedName {
  bool byExtension;
  const char* ending;
  std::size_t cut;
  const char* replacement;
};
constexpr ZipForcedName kZipForcedNames[] = {
    {true, ".GOOD", 5, ""}, {true, ".OK", 3, ""}, {false, "..ZIP", 5, ".zip"}, {false, ".OK.ZIP", 7, ".zip"},
    {false, ".GOOD.ZIP", 9, ".zip"},
};

bool takesUpload(const std::string& folder, const std::string& dirPath) {
  return dirPath.size() >= folder.size() && upperCase(dirPath.substr(0, folder.size())) == upperCase(folder);
}

bool isRoot(const std::string& folder, const std::string& dirPath) { return upperCase(folder) == upperCase(dirPath); }

// Whether the upload's folder, every link on its way followed, lies in a section: a link that stays
// in the site. It is refused all the same, and the answer says what it is.
bool linkStaysInSections(const RunContext& context) {
  std::optional<std::string> target = platform::fs::canonicalPath(context.dirPath);
  if (!target) return false;
  const std::string folder = withTrailingSlash(*target);
  const auto& config = context.config;
  for (const auto* table : {&config.ripPaths, &config.isoPaths, &config.mp3Paths}) {
    for (const SectionEntry& entry : *table) {
      if (entry.sectionFolder.empty()) continue;
      std::optional<std::string> section = platform::fs::canonicalPath(entry.sectionFolder);
      if (section && folder.starts_with(withTrailingSlash(*section))) return true;
    }
  }
  return false;
}

bool endsWithNoCase(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && upperCase(text.substr(text.size() - ending.size())) == ending;
}

std::string cutEnd(const std::string& text, std::size_t count) {
  return text.substr(0, text.size() >= count ? text.size() - count : 0);
}


void deleteUpload(RunContext& context) {
  platform::fs::removeFile(context.filePath);
  recordRemoved(context, context.filePath);
}

// A refused upload that leaves nothing behind: neither the credits the server gave for it nor the
// dupe row the pre-upload hook made for its name, which would name a file the site never keeps.
void discardRefusedUpload(RunContext& context) {
  removeRefusedUpload(context);
  recordRemoved(context, context.filePath);
  if (context.config.raidenFTPd) removeDupeFileRow(context, context.uploadName);
}

void rootSectionDeny(RunContext& context, const std::string& sectionName) {
  if (context.config.raidenFTPd) {
    writeReply(context, " > " + context.uploadName + " not accepted here... deleting...\r\n > this directory is a root section.\r\n");
  }
  deleteUpload(context);
  if (context.config.allowSiteBot) {
    const std::string bold(1, kBold);
    announce(context, context.config.FullName + " .:BAD DIRECTORY:. " + bold + "Hey " + context.userName + "!" + bold +
                          " you are uploading " + bold + context.uploadName + bold + " in -" + bold + sectionName + bold +
                          "- root directory... deleting...");
  }
}

// Replaces the target with the forced upload, unless the target is marked good. Ends the run when the
// upload is refused or cannot replace its target; otherwise the run goes on with the target.
void forcedUpload(RunContext& context, const std::string& target, const std::string& newName, const std::string& newExt) {
  if (platform::fs::fileExists(target)) {
    if (!context.config.raidenFTPd) {
      deleteUpload(context);
      throw RunEnded{};
    }
    if (isMarkedGood(context, target)) {
      writeReply(context, " > enforce upload detected...\r\n > file already exists and marked as GOOD...\r\n > " +
                              context.uploadName + " denied... deleting...\r\n\r\n");
      discardRefusedUpload(context);
      throw RunEnded{};
    }
  }
  if (context.config.raidenFTPd) {
    writeReply(context, " > " + context.uploadName + " accepted...\r\n > renaming file to " + newName);
  }
  if (!platform::fs::copyByRename(context.filePath, target)) {
    // The upload is all there is of the file: keep it rather than lose it.
    if (context.config.raidenFTPd) {
      writeReply(context, " > " + newName + " could not be replaced... " + context.uploadName + " kept...");
    }
    throw RunEnded{};
  }
  if (context.config.raidenFTPd) chmodWritable(context, target);
  deleteUpload(context);
  context.filePath = target;
  context.uploadName = newName;
  context.fileExt = newExt;
}

// The check uses its release, the folder right below the section (and day) folder, for the rest of
// the run: a NUKE, UNNUKE or WIPE of the release waits for it, also when the upload went into a
// folder inside the release (CD1).
void useRelease(RunContext& context, int start) {
  const std::string& folder = context.dirPath;
  std::size_t end = start < 0 ? std::string::npos : folder.find('/', static_cast<std::size_t>(start));
  context.releaseUse = std::make_shared<platform::FolderUse>(end == std::string::npos ? folder : folder.substr(0, end + 1));
  context.uploadUse = std::make_shared<platform::FileUse>(context.filePath);
}

// The ZIP road of a RIP entry: forced names, then root refusal or the ZIP check.
void zipRoad(RunContext& context, int index, const SectionEntry& entry) {
  const ZipForcedName* forced = nullptr;
  for (const auto& name : kZipForcedNames) {
    bool applies = name.byExtension ? upperCase(context.fileExt) == name.ending : endsWithNoCase(context.uploadName, name.ending);
    if (applies) {
      forced = &name;
      break;
    }
  }
  if (forced) {
    forcedUpload(context, cutEnd(context.filePath, forced->cut) + forced->replacement,
                 cutEnd(context.uploadName, forced->cut) + forced->replacement, ".ZIP");
  } else if (upperCase(context.fileExt) == ".ZIP" && context.config.raidenFTPd) {
    writeReply(context, " > " + context.uploadName + " accepted...");
  }
  if (entry.isPreSection) context.config.allowSiteBot = false;
  if (isRoot(entry.sectionFolder, context.dirPath)) {
    rootSectionDeny(context, entry.sectionName);
    return;
  }
  context.ripIndex = index;
  context.announcePath = releaseAnnouncePath(context.dirPath, static_cast<int>(entry.sectionFolder.size()));
  useRelease(context, context.ripStart);
  zipCheck(context);
  throw RunEnded{};
}

// Where the release's own path begins in dirPath (after the day folder of a dated section: without
// it the record, the marker and the flat name would lose their day folder).
int datedStart(const RunContext& context, const std::string& sectionFolder, bool dated) {
  return static_cast<int>(records::releaseStart(context.dirPath, sectionFolder, dated, context.config.daylength));
}

enum class Outcome { NotTaken, Finished };

// The forced-name pattern of the section kind, compiled when a run first needs it: a run checks one
// upload, of one kind.
const platform::Regex& forcedPattern(bool mp3) {
  if (mp3) {
    static const platform::Regex mp3Forced(kMp3ForcedPattern, true, true);
    return mp3Forced;
  }
  static const platform::Regex isoForced(kIsoForcedPattern, true, true);
  return isoForced;
}

Outcome ripTable(RunContext& context) {
  const auto& config = context.config;
  for (std::size_t index = 0; index < config.ripPaths.size(); ++index) {
    const SectionEntry entry = config.ripPaths[index];
    if (entry.sectionFolder.empty()) continue;
    context.ripStart = datedStart(context, entry.sectionFolder, config.DaylyRiPStructure);
    if (!takesUpload(entry.sectionFolder, context.dirPath)) continue;
    // Only the server's own upper-case extensions take the ZIP road.
    if (context.fileExt == ".ZIP" || context.fileExt == ".OK" || context.fileExt == ".GOOD") {
      zipRoad(context, static_cast<int>(index), entry);
      return Outcome::Finished;
    }
    if (upperCase(context.fileExt) == ".NFO") {
      if (config.raidenFTPd) {
        writeReply(context, " > " + context.uploadName + " not accepted... deleting...\r\n > will be extracted from zipfile\r\n");
      }
      deleteUpload(context);
      return Outcome::Finished;
    }
    if (isRoot(entry.sectionFolder, context.dirPath)) {
      rootSectionDeny(context, entry.sectionName);
      return Outcome::Finished;
    }
  }
  return Outcome::NotTaken;
}

Outcome sfvTable(RunContext& context, bool mp3) {
  const auto& config = context.config;
  const auto& table = mp3 ? config.mp3Paths : config.isoPaths;
  for (std::size_t index = 0; index < table.size(); ++index) {
    const SectionEntry entry = table[index];
    if (entry.sectionFolder.empty()) continue;
    int start = static_cast<int>(entry.sectionFolder.size());
    if (mp3) {
      context.mp3Start = datedStart(context, entry.sectionFolder, config.DaylyMP3Structure);
    } else {
      context.isoStart = start;
    }
    if (!takesUpload(entry.sectionFolder, context.dirPath)) continue;
    if (entry.isPreSection) context.config.allowSiteBot = false;
    if (isRoot(entry.sectionFolder, context.dirPath)) {
      rootSectionDeny(context, entry.sectionName);
      return Outcome::Finished;
    }
    std::vector<platform::RegexMatch> matches;
    runStep(context, "", [&] { matches = forcedPattern(mp3).execute(platform::fs::nameOf(context.filePath)); });
    if (!matches.empty()) {
      const std::string& match = matches.front().text;
      if (auto suffix = platform::forcedSuffix(match)) {
        forcedUpload(context, platform::withForcedSuffix(context.filePath, match.size(), *suffix),
                     platform::withForcedSuffix(context.uploadName, match.size(), *suffix), upperCase(*suffix));
      }
    }
    context.sectionKind = mp3 ? "MP3" : "iSO";
    (mp3 ? context.mp3Index : context.isoIndex) = static_cast<int>(index);
    context.announcePath = releaseAnnouncePath(context.dirPath, start);
    useRelease(context, mp3 ? context.mp3Start : context.isoStart);
    isoCheck(context);
    throw RunEnded{};
  }
  return Outcome::NotTaken;
}

// The server passes the path as the user named it. ".." parts would let a path that begins with a
// section's folder act outside it (rename, .message, control record, announce), so both paths are
// resolved before any section looks at them. A path whose own name resolves away ("." or "..") names
// no upload.
bool resolveUploadPaths(RunContext& context) {
  std::string file = platform::fs::lexicallyResolved(context.filePath);
  if (platform::fs::nameOf(file) != platform::fs::nameOf(context.filePath)) return false;
  context.filePath = file;
  context.dirPath = platform::fs::lexicallyResolved(context.dirPath);
  return true;
}

// The section that takes the upload's folder: the first listed that does; a section listed later lies
// inside it or elsewhere.
const SectionEntry* sectionTaking(const RunContext& context) {
  const auto& config = context.config;
  for (const auto* table : {&config.ripPaths, &config.isoPaths, &config.mp3Paths}) {
    for (const SectionEntry& entry : *table) {
      if (!entry.sectionFolder.empty() && takesUpload(entry.sectionFolder, context.dirPath)) return &entry;
    }
  }
  return nullptr;
}

// Whether a folder between the upload's section and the upload is a link. Such a release leads out of
// the site: nothing may be renamed, made or deleted below it.
bool uploadBelowLink(const RunContext& context) {
  const SectionEntry* section = sectionTaking(context);
  return section && platform::fs::linkBelow(section->sectionFolder, context.dirPath);
}

// An upload whose name holds TAB, CR or LF: the server's record cannot give it a row (no owner for a
// nuke to charge), and the upload record and reply lines cannot carry it either. It is refused.
void refuseUnrecordableName(RunContext& context) {
  if (context.config.raidenFTPd) {
    writeReply(context, " > " + platform::blankedChars(context.uploadName, "\t\r\n") +
                            " not accepted... deleting...\r\n > its name holds a tab or a line break.\r\n");
  }
  discardRefusedUpload(context);
}

}  // namespace

void sectionDispatch(RunContext& context) {
  if (!resolveUploadPaths(context)) return;
  if (uploadBelowLink(context)) {
    if (context.config.raidenFTPd) {
      const char* why = linkStaysInSections(context) ? "the folder is a link" : "the folder leads out of the site";
      writeReply(context, " > " + context.uploadName + " not accepted here... " + why + ".\r\n");
    }
    return;
  }
  if (sectionTaking(context) && !records::recordableName(platform::fs::nameOf(context.filePath))) {
    refuseUnrecordableName(context);
    return;
  }
  if (ripTable(context) == Outcome::Finished) return;
  if (sfvTable(context, false) == Outcome::Finished) return;
  sfvTable(context, true);
}

}  // namespace brenvik
