#include "event_hooks/hook_program.h"

#include "event_hooks/corvek.h"
#include "event_hooks/mirrat.h"
#include "event_hooks/pelvane.h"
#include "event_hooks/sundrel.h"
#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "records/server_control.h"

#include <cstdio>
#include <malloc.h>
#include <string>

namespace hooks {

namespace {

// How much freed memory a hook keeps (bytes) instead of returning it to the system.
constexpr int kKeptFreeMemory = 64 << 20;

}  // namespace

HookWork hookWork(HookId id) {
  switch (id) {
    case HookId::Corvek: return runCorvek;
    case HookId::Pelvane: return runPelvane;
    case HookId::Sundrel: return runSundrel;
    case HookId::Mirrat: return runMirrat;
  }
  return nullptr;
}

int hookProgram(HookId id, int argc, char** argv) {
  // A run is short: memory freed on the way is kept for the next database rather than handed back and
  // touched afresh.
  mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
  const std::string argumentText = platform::argumentText(argc, argv);

  const HookDefinition& hook = hookDefinition(id);
  platform::StderrMessageSink messages;
  records::AclFileServerControl serverControl;
  HookServices services;
  services.messages = &messages;
  services.serverControl = &serverControl;
  services.programFolder = platform::fs::programFolder();
  services.programPath = platform::fs::programFile(hook.name);
  return runHook(hook, hookWork(id), argumentText, services, stdout);
}

}  // namespace hooks
