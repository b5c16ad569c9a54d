#pragma once

#include "event_hooks/hook_frame.h"

namespace hooks {

// The work of a hook after its section lookup.
HookWork hookWork(HookId id);

// A hook program's whole main: the argument text is argv[1..] joined by one blank (the server may
// pass the line whole or split at blanks), the real message sink and server control, Tolmar.ini
// beside the program.
int hookProgram(HookId id, int argc, char** argv);

}  // namespace hooks
