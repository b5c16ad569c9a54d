#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// Upper limits of the waits on outside programs, and the poll interval of those waits.
inline constexpr std::chrono::milliseconds kProgramPollInterval{50};
inline constexpr std::chrono::milliseconds kZipWaitLimit{120000};

// An outside program: the copy in the given folder (the checker's script folder, Tolmar's
// externalExePath) when there is one, else the system's.
std::optional<std::string> locateProgram(const std::string& folder, const std::string& name);

}  // namespace platform
