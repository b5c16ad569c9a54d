#pragma once

#include <optional>
#include <string>

// Ardwyn's checks before Qt starts: whether the platform Qt would start can show the wizard. Qt itself
// would abort where it cannot, or serve the window where nobody can reach it.
namespace wizard::qt {

// Says on stderr why the wizard cannot be shown and returns the exit code Ardwyn ends with; nothing
// when Qt may start (the offscreen platform is only warned about).
std::optional<int> checkPlatform(int argc, const char* const* argv);

}  // namespace wizard::qt
