#pragma once

#include "site_frame/site_run.h"

#include <cstdint>
#include <string_view>

namespace tolmar {

inline constexpr std::string_view kNoAccessReply = " You do not have access to this command.";
inline constexpr std::string_view kDisabledReply = " This command has been disable.";

// The caller's level (run.context.userLevel read as a number) is at most the level key. A level text
// that is no number never passes.
bool levelAdmits(const SiteRun& run, std::int16_t levelKey);

// The level test alone: false after writing kNoAccessReply (no line end) to the command's reply file,
// unless the level admits the caller or `alsoAdmitted` (NUKE's extend lists) is true.
bool levelGate(SiteRun& run, std::int16_t levelKey, bool alsoAdmitted = false);
// The enable test alone: false after writing `disabledReply` when the enable key is off.
bool enableGate(SiteRun& run, bool enableKey, std::string_view disabledReply = kDisabledReply);

// The command gate every standard handler begins with: the level test, then the enable test. A
// caller failing both gets only the level refusal. Nothing else is written and nothing changes.
//   if (!commandGate(run, run.config.seenUserLevel, run.config.seenAllowed)) return;
bool commandGate(SiteRun& run, std::int16_t levelKey, bool enableKey, bool alsoAdmitted = false,
                 std::string_view disabledReply = kDisabledReply);

}  // namespace tolmar
