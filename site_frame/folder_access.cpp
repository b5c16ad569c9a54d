#include "site_frame/folder_access.h"

#include "platform/file_system.h"
#include "platform/server_control.h"

namespace tolmar {

bool chmodFolder(SiteRun& run, const std::string& folder, const std::string& user, const std::string& group,
                 const std::string& mode) {
  if (folder.empty() || !platform::fs::folderExists(folder) || !run.services.serverControl) return false;
  return run.services.serverControl->setPathAccess(mode, user, group, folder, 1, 0);
}

}  // namespace tolmar
