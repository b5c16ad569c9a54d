#pragma once

#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/q_timer.h"
#include "records/checker_files.h"
#include "records/control_record_rows.h"
#include "records/whole_upload.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class FileUse;
class FolderUse;
class MessageSink;
class ArchiveTester;
}  // namespace platform
namespace records {
class ServerControl;
}  // namespace records

namespace brenvik {

using platform::qTimer;

struct RunContext;

// One section of a kind (RIP, ISO, MP3) as Brenvik.ini lists it.
struct SectionEntry {
  std::string sectionFolder;  // ends in "/"; empty for a missing or misconfigured key
  std::string sectionName;
  bool isPreSection = false;
};

// Every Brenvik.ini key, named like the key.
struct BrenvikConfig {
  std::string scriptPath, tempCheck;
  bool deleteBadFiles = false;
  std::string msgFooter;
  bool DaylyRiPStructure = false, DaylyMP3Structure = false;
  std::int16_t daylength = 0;
  std::string SiteName, FullName;
  bool AllowSiteNFO = false;
  std::string SiteNFO;
  bool AllowSiteComment = false;
  std::string SiteComment;
  bool AllowTrashNFO = false;
  std::string NFOList;
  std::int16_t nbripPath = 0, listNewRip = 0;
  std::vector<SectionEntry> ripPaths;
  std::int16_t nbisoPath = 0, listNewiSO = 0;
  std::vector<SectionEntry> isoPaths;
  std::string noCRC;
  std::int16_t nbmp3Path = 0, listNewMP3 = 0;
  std::vector<SectionEntry> mp3Paths;
  bool AllowRipList = false, AllowiSOList = false, AllowMP3List = false;
  std::vector<std::string> RipList, iSOList, MP3List;
  bool logToDB = false, allowExtractNFOInfo = false, AllowMissingFilesInMsg = false, allowAutoM3u = false;
  bool allowSiteBot = false;
  std::string announceFile;
  bool announceHalfway = false;
  std::int16_t halfwayLimit = 0;
  bool announceNewRacer = false, announceFullRace = false;
  std::string multidir, thePattern;
  std::string incompleteTagPrefix, incompleteTagSufix;
  bool incompleteTagAsFolder = false;
  bool raidenFTPd = false;
  std::string raidenPath, userFile, tolmarPath;
};

// What the race engine supplies to the upload checks; the program wires the real one in, tests a fake.
class RaceServices {
 public:
  virtual ~RaceServices() = default;
  // Holds the release folder for the rest of the run, so runs of one release change it one by one.
  virtual void holdRelease(RunContext& context) = 0;
  // Holds the release, then ends the run (throws RunEnded) when its .message already shows it complete.
  virtual void skipIfComplete(RunContext& context) = 0;
  // Holds the release and tells whether its .message already shows it complete (skipIfComplete's test).
  virtual bool showsComplete(RunContext& context) = 0;
  // Runs `wait` holding nothing of the release (neither its hold nor the run's use of it), then takes
  // back what the run held, as holdRelease takes it (the run ends when the release is gone meanwhile):
  // a run that waits for a file that may never come keeps no other run of the release waiting.
  virtual void letGoWhile(RunContext& context, const std::function<void()>& wait) {
    (void)context;
    wait();
  }
  // Tags a RIP release and runs its race.
  virtual void processDIZ(RunContext& context) = 0;
  // Tags an ISO or MP3 release of `totalFiles` SFV entries and runs its race.
  virtual void updateSfvTags(RunContext& context, std::int16_t totalFiles) = 0;
  // Removes the tag folders of an ISO or MP3 release (its incomplete marker stays until a race finds
  // the release complete); sets the release names.
  virtual void delIncompleteiSOTag(RunContext& context) = 0;
  // The .message placeholders written before a race has anything to count.
  virtual void uncheckedMessage(RunContext& context) = 0;
  virtual void sfvMessage(RunContext& context) = 0;
  virtual void nfoMessage(RunContext& context) = 0;
  virtual void addNFOInfo(RunContext& context) = 0;
};

// The outside services a run talks to.
struct Services {
  platform::MessageSink* messages = nullptr;
  records::ServerControl* serverControl = nullptr;
  platform::ArchiveTester* archiveTester = nullptr;
  RaceServices* race = nullptr;
  qTimer::TickSource tick;     // empty: the system tick
  std::string programFolder;  // the folder of Brenvik.ini, ending in "/"
  std::string programPath;    // the running program's own file, as its registration lines show it
  // How long a database statement waits for another program's lock on the file; tests give a short one.
  std::chrono::milliseconds databaseBusyWait = platform::kDatabaseBusyTimeout;
};

// Thrown by a step that ends the run at once; Main catches it and the process ends.
struct RunEnded {};

// The state of one run, read and changed by every step.
struct RunContext {
  Services services;
  BrenvikConfig config;

  std::string filePath, dirPath, fileExt, uploadName, userName, groupName;
  std::string uploadSpeed, requestId, ratioText, serverCrc;
  bool hasServerCrc = false;
  bool askMode = false;
  std::string replyBase, replyText;
  // What the run has answered so far: its whole answer stays in the reply file, or none of it.
  platform::AnswerFile reply;
  // Set once the reply file has failed its bounded tries (and the failure was reported).
  bool replyUnwritable = false;
  // Set once the race box has answered that the upload counted: a release found gone after that was
  // deleted after the count, and the answer stands.
  bool raceAnswered = false;
  std::optional<qTimer> runTimer;
  bool nfoInfoAnnounced = false, nfoInfoOwnFolder = false, sfvRaceDone = false;

  // The release folder as used by this run from the section dispatch on: a NUKE, UNNUKE or WIPE waits
  // until no check uses it (platform::FolderLock).
  std::shared_ptr<platform::FolderUse> releaseUse;
  // The uploaded file as used by this run: a later check of the release tells by it that this file's
  // check has not ended (and will record the file itself).
  std::shared_ptr<platform::FileUse> uploadUse;
  // The release folder the run holds (set by the race engine as it takes the hold, cleared as it lets
  // it go; empty while it holds none) and, once read, its listing: the steps that want the release's
  // files or folders meanwhile (tags, NFO, SFV) take them from one read (release_names.h).
  std::string heldRelease;
  std::optional<platform::fs::FolderListing> heldReleaseListing;
  // The rows of the held release's record as written when the hold was taken, where the hold read
  // them (its release holds a tag folder, a placeholder or the site NFO): the steps that judge the
  // release's own marks by their rows (tags, the complete tag) take them from that one read. Rows of
  // the run's own changes are not among them.
  std::optional<std::unordered_map<std::string, records::ControlRecordEntry>> heldReleaseRows;

  // Set by the section dispatch.
  int ripIndex = 0, isoIndex = 0, mp3Index = 0;
  int ripStart = 0, isoStart = 0, mp3Start = 0;
  std::string sectionKind, announcePath;

  // Set by the per-file check (computeReleaseNames); empty until then.
  std::string releasePath, flatReleaseName;
  // The release folder's path below its section folder, day folder included (computeReleaseNames):
  // what tells two folders of one flat name apart.
  std::string releaseFolderPath;
  // The names of the release's files in tempCheck, found by the first step that wants one of them
  // (release_names.h releaseFileNames), and kept for the run; `releaseFilesClaimed` once a step about
  // to make them has taken the flat name for the folder where none held it (claimReleaseFiles).
  mutable std::optional<records::ReleaseFileNames> releaseFileNames;
  mutable bool releaseFilesClaimed = false;

  // The SFV line parseSfvLine accepted last, and the release's count of SFV entries that race.
  std::string sfvEntryName, sfvEntryCrc;
  std::int16_t sfvCount = 0;
  // An SFV upload's own check reads its SFV once, whole, and marks what it read as checked before it
  // tests anything (sfvUpload): the steps that go through the SFV for it take this reading.
  std::optional<records::WholeUpload> ownSfv;
  // The uploader and group of the check that found the race complete, from its journal (race/
  // race_engines.h journalCompletion): written by this run, or left by a killed one, whose completion
  // this run then makes as that check.
  std::optional<std::pair<std::string, std::string>> completedBy;
  // This run finished the steps of a killed SFV check (finishKilledSfvCheck), whose race it tells.
  bool finishesKilledCheck = false;
};

}  // namespace brenvik
