/*
 * Finds an outside program, taking the given folder's copy before searching PATH.
 */
#include "platform/outside_programs.h"

#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

std::optional<std::string> locateProgram(const std::string& folder, const std::string& name) {
  // folder is joined to name without a separator, so it must end in "/".
  if (!folder.empty() && fs::fileExists(folder + name)) return folder + name;
  return findInPath(name);
}

}  // namespace platform
