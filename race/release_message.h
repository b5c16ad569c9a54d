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

// Writes a whole .message with the text that `build` returns and then, in RaidenFTPD mode, gives it
// mode 766 for the uploader, as every writer of the file does. The text replaces the file by one
// rename (platform::fs::replaceByRename), so the server never shows half a .message and a read-only
// one is replaced as well. When `build` fails or the file cannot be written, the .message stays as it
// was; the mode is set all the same.
void writeMessageFile(brenvik::RunContext& context, const std::string& path, const std::function<std::string()>& build);

}  // namespace race
