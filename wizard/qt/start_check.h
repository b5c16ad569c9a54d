#pragma once

#include <optional>
#include <string>

// Ardwyn's checks before Qt starts: whether the platform Qt would start can show the wizard. Qt itself
// would abort where it cannot, or serve the window where nobody can reach it.
namespace wizard::qt {

// The platform and the X display Qt takes, read as Qt reads them: the last "-platform" argument
// (also "--platform") over QT_QPA_PLATFORM, the last "-display" over DISPLAY.
struct QtStartChoice {
  std::string platform;  // empty: none named
  std::string display;
};
QtStartChoice qtStartChoice(int argc, const char* const* argv);

// Says on stderr why the wizard cannot be shown and returns the exit code Ardwyn ends with; nothing
// when Qt may start (the offscreen platform is only warned about).
std::optional<int> checkPlatform(int argc, const char* const* argv);

}  // namespace wizard::qt
