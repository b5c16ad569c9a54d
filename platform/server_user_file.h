#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The FTP server's user file: one user a line, fields joined by ":". Field 0 is the user name,
// field 7 the ratio text, field 15 the credits in megabytes. The upload checker and Tolmar change
// credits in it; Tolmar and the hooks read names, groups and ratios. Reading lives here once.
namespace platform {

inline constexpr std::size_t kUserNameField = 0;
inline constexpr std::size_t kUserRatioField = 7;
inline constexpr std::size_t kUserCreditsField = 15;
// The user file is the server's, but a huge file by that name is still not loaded whole.
inline constexpr std::size_t kUserFileReadLimit = 16 * 1024 * 1024;

// The file's lines, LF or CR LF ended, without their line ends; empty lines dropped.
std::vector<std::string> splitUserLines(const std::string& text);
// The lines of the user file, read up to kUserFileReadLimit; nothing when it cannot be read.
std::optional<std::vector<std::string>> readUserLines(const std::string& userFile);
// The text before the first ":" of a line; empty for a line without ":" (no user).
std::string userNameOf(const std::string& line);
// Field `index` of a line (fields joined by ":"); empty when the line has fewer fields.
std::string userField(const std::string& line, std::size_t index);
// The first line whose user name equals `user` without regard to case.
std::optional<std::string> findUserLine(const std::vector<std::string>& lines, const std::string& user);
// A line belongs to a group when it holds ":" group ":" anywhere, compared upper-cased.
bool userLineInGroup(const std::string& line, const std::string& group);

}  // namespace platform
