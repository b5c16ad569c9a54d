#pragma once

// Points on the roads that must hold however a run ends (a SITE command the server or an operator
// kills): between two of them the files and what records them agree, or the next run puts them right.
// A test stops a run at one of them as a kill would; nothing happens at them otherwise.
namespace platform {

using KillPointHook = void (*)(const char* point);
// The hook called at every point reached (tests only); nullptr: none.
void setKillPointHook(KillPointHook hook);
void killPoint(const char* point);

}  // namespace platform
