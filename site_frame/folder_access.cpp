/*
 * Sets a folder's owner, group and mode through the server control, skipping paths that name no
 * existing folder.
 */
#include "site_frame/folder_access.h"

#include "platform/file_system.h"
#include "records/server_control.h"

namespace tolmar {

bool chmodFolder(records::ServerControl* control, const std::string& folder, const std::string& user,
                 const std::string& group, const std::string& mode) {
  // An empty or absent folder counts as success without calling the server control. Only an
  // existing folder can make the call fail.
  if (folder.empty() || !platform::fs::folderExists(folder)) return true;
  return control && control->setPathAccess(mode, user, group, folder, 1, 0);
}

bool chmodFolder(SiteRun& run, const std::string& folder, const std::string& user, const std::string& group,
                 const std::string& mode) {
  return chmodFolder(run.services.serverControl, folder, user, group, mode);
}

}  // namespace tolmar
