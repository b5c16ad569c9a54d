#include "wizard/value_forms.h"

#include <algorithm>
#include <cctype>

namespace wizard {

std::string forwardSlashes(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string folderForm(std::string_view path) { return forwardSlashes(path) + "/"; }

std::string scriptFolder(const ScriptSettings& settings) { return forwardSlashes(settings.text("ScriptPath")); }

std::string scriptFile(const ScriptSettings& settings, std::string_view tail) {
  return scriptFolder(settings) + std::string(tail);
}

std::string raidenFolder(std::string_view pathIni) {
  std::string path = forwardSlashes(pathIni);
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("raidenftpd.ini");
  if (at != std::string::npos) return path.substr(0, at);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace wizard
