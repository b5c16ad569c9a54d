#pragma once

#include "wizard/value_forms.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The entries that make the FTP server start the system's programs with their event argument lines.
namespace wizard {

// A program file as the server's command line names it: its real path, in double quotes when it holds
// a blank (the server takes the program up to the first blank otherwise). Nothing when the path holds
// a double quote or a control character, which no quoting can carry, or a "%", which the server
// expands in these lines.
std::optional<std::string> commandPath(std::string_view path);

// scheme, program, and for programs that take fields one blank and the fields, each in double quotes,
// joined by "|".
std::string registrationLine(std::string_view scheme, std::string_view program, const std::vector<std::string>& fields);

// raidenftpd.ini [DEFAULTS].
IniEntries raidenDefaultsEntries();

// The server file (.ftpd) [FTPD]: the ten event keys naming the programs in the script folder, then
// the server settings the system relies on. Nothing when the script folder cannot be named (above).
std::optional<IniEntries> raidenServerFileEntries(const ScriptSettings& settings);

// ftpsrv.ini of G6 FTP Server: OnFileUploaded, OnFileUploadFailed, OnEvery05mins. Nothing when the
// script folder or the script host cannot be named.
std::optional<IniEntries> g6ServerEntries(const ScriptSettings& settings);

}  // namespace wizard
