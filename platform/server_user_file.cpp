#include "platform/server_user_file.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"

namespace platform {

std::vector<std::string> splitUserLines(const std::string& text) {
  std::vector<std::string> result;
  for (std::string& line : splitText(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) result.push_back(std::move(line));
  }
  return result;
}

std::optional<std::vector<std::string>> readUserLines(const std::string& userFile) {
  auto text = fs::readPrefix(userFile, kUserFileReadLimit);
  if (!text) return std::nullopt;
  return splitUserLines(*text);
}

std::string userNameOf(const std::string& line) {
  std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

std::string userField(const std::string& line, std::size_t index) {
  std::vector<std::string> fields = splitText(line, ":");
  return index < fields.size() ? fields[index] : std::string();
}

std::optional<std::string> findUserLine(const std::vector<std::string>& lines, const std::string& user) {
  for (const auto& line : lines) {
    if (line.find(':') != std::string::npos && equalsNoCase(userNameOf(line), user)) return line;
  }
  return std::nullopt;
}

bool userLineInGroup(const std::string& line, const std::string& group) {
  return upperCase(line).find(":" + upperCase(group) + ":") != std::string::npos;
}

}  // namespace platform
