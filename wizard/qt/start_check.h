#pragma once

#include "platform/display_server.h"

#include <optional>

// Ardwyn's checks before Qt starts: whether the platform Qt would start can show the wizard. Qt itself
// would abort where it cannot, or serve the window where nobody can reach it.
namespace wizard::qt {

struct StartCheck {
  // Set where the wizard cannot be shown (the reason is on stderr): the code Ardwyn ends with.
  std::optional<int> exitCode;
  // The check's own connection to the X server Qt will use, open until Qt has made its own: closed
  // earlier, it would be the server's last client and the server would reset under Qt.
  platform::DisplayConnection display;
};

// Reads Qt's platform and display as Qt reads them (its arguments, QT_QPA_PLATFORM, DISPLAY) and tries
// them; the offscreen platform is only warned about.
StartCheck checkPlatform(int argc, const char* const* argv);

}  // namespace wizard::qt
