/*
 * Finds a program: the file scriptPath plus name, joined without a separator, when it exists, else
 * a search-path lookup.
 */
#include "upload_check/outside_programs.h"

#include "platform/file_system.h"
#include "platform/process.h"

namespace brenvik {

std::optional<std::string> locateProgram(const std::string& scriptPath, const std::string& name) {
  if (!scriptPath.empty() && platform::fs::fileExists(scriptPath + name)) return scriptPath + name;
  return platform::findInPath(name);
}

}  // namespace brenvik
