#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>
#include <vector>

namespace race {

// The section kind of the release being tagged: RIP (counted by its file_id.diz), ISO or MP3
// (counted by their SFV).
enum class ReleaseKind { Rip, Iso, Mp3 };

// The actions of a completed release. Each throws when it fails; the tagger decides whether the
// next one still runs.

// The pre info file of the release: scriptPath "pre/" & name & ".pre". The name is the flat release
// name for RIP releases and the release path's first folder for ISO and MP3 releases, so all CD folders
// of one release share one file. The name never holds a "/", so the file always lies in pre/; a name
// that could still lead elsewhere ("", ".", "..") throws. A name too long for a file name with ".pre"
// is fitted as records::checkerFileName fits it.
std::string preInfoPath(const brenvik::RunContext& context, ReleaseKind kind);

// Adds the release's size to its pre info file (the caller tests isPreSection): RIP and MP3 append
// their lines, ISO adds the byte total to filesize of section PRE.
void writePreInfoFile(const brenvik::RunContext& context, const RaceState& state, ReleaseKind kind,
                      const std::string& sizeText);

// Gives a completed MP3 release folder the genre text ("no genre" included) as its group and the
// uploader as its owner (RaidenFTPD mode). A release completed by no MP3 file has an empty genre and
// keeps its group: no call is made with an empty group.
void mp3GroupAccess(brenvik::RunContext& context, const RaceState& state);

// The companion programs are wanted by the kind's list switch or logToDB (Vantrel), logToDB (Felbrin).
bool vantrelWanted(const brenvik::BrenvikConfig& config, ReleaseKind kind);
bool felbrinWanted(const brenvik::BrenvikConfig& config);

// The argument vectors of the companion programs: the program file in scriptPath, then one argument,
// the fields joined by "|". A "|", CR or LF inside a field is dropped, so that a release or user name
// can never add or shift a field.
std::vector<std::string> vantrelCommand(const brenvik::RunContext& context, const RaceState& state, ReleaseKind kind,
                                        const std::string& releaseTotal);
std::vector<std::string> felbrinCommand(const brenvik::RunContext& context, ReleaseKind kind);

// Starts the program of the command without waiting; throws when its file is missing or it cannot
// be started.
void startCompanion(const std::vector<std::string>& command);

}  // namespace race
