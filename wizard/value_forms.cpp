/*
 * Turns setting texts into the path forms the configuration files take.
 */
#include "wizard/value_forms.h"

#include "platform/text_helpers.h"

namespace wizard {

// The "/" is appended unconditionally: "D:\ftp\" gives "D:/ftp//".
std::string folderForm(std::string_view path) { return platform::toForwardSlashes(std::string(path)) + "/"; }

std::string scriptFolder(const ScriptSettings& settings) { return platform::toForwardSlashes(settings.text("ScriptPath")); }

std::string scriptFile(const ScriptSettings& settings, std::string_view tail) {
  return scriptFolder(settings) + std::string(tail);
}

std::string raidenFolder(std::string_view pathIni) {
  std::string path = platform::toForwardSlashes(std::string(pathIni));
  // Searched in a lower-cased copy but cut from the path itself, so "RaidenFTPD.INI" keeps the
  // letters before it.
  const auto at = platform::lowerCase(path).find("raidenftpd.ini");
  if (at != std::string::npos) return path.substr(0, at);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace wizard
