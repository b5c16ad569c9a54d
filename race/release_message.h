#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <cstdint>
#include <functional>
#include <string>

namespace race {

// The race engines' two .message steps: the head (DIZ text or MUSIC box, NFO excerpt, missing
// files) before the race tables, and the report (reply race box with the check time, the .message
// written whole) after them.
void messageHeadStep(brenvik::RunContext& context, RaceState& state);
void reportStep(brenvik::RunContext& context, RaceState& state);

// An MP3 release is the same whichever upload's check completes or tags it: the last track's, or the
// SFV's (uploaded last, sent again, or checked again by SITE RECHECK), or that of another file the SFV
// lists. So a check in an MP3 section whose upload is no track shows the tag and stream values of the
// release's track that counted last, as that track's own check showed them: the MUSIC head, the
// genre, year and bit rate of the tags, the pre info file and the companion programs, the group of
// the release folder and the UPDATE line.

// That track, from the record `record` as the race counts it: the file of its last line that is a
// track (an extension .MP3 or .MPC, upper-cased as the server passes it) and is there as a regular
// file. Empty outside MP3 sections, for an upload that is a track itself (in any letter case: its own
// values show, or none where the server passed its extension in another case), and where no counted
// track is there.
std::string findReleaseTrack(const brenvik::RunContext& context, const std::string& record);

// True when the SFV engine shows a track's tag and stream values: the upload's, when it is an .MP3 or
// .MPC upload (the extension as the server passed it), else the release's track's (state.releaseTrack).
bool showsTrack(const brenvik::RunContext& context, const RaceState& state);

// Writes a whole .message with the text that `build` returns and then, in RaidenFTPD mode, gives it
// mode 766 for the uploader, as every writer of the file does. The text replaces the file by one
// rename (platform::fs::replaceByRename), so the server never shows half a .message and a read-only
// one is replaced as well. When `build` fails or the file cannot be written, the .message stays as it
// was; the mode is set all the same.
void writeMessageFile(brenvik::RunContext& context, const std::string& path, const std::function<std::string()>& build);

}  // namespace race
