/*
 * Holds one process-wide hook; killPoint passes each point's name to it when one is set.
 */
#include "platform/kill_point.h"

namespace platform {

namespace {
KillPointHook killPointHook = nullptr;
}

void setKillPointHook(KillPointHook hook) { killPointHook = hook; }

void killPoint(const char* point) {
  if (killPointHook) killPointHook(point);
}

}  // namespace platform
