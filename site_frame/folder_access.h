#pragma once

#include "site_frame/site_run.h"

#include <string>

namespace records {
class ServerControl;
}

namespace tolmar {

// Sets owner, group and mode of a folder through the server control (never the real permissions):
// the request board gives its folders "766", NUKE "000" and "444", UNNUKE "776". Nothing happens
// for an empty path or one that names no folder. False when there is no server control or it
// refused the change.
bool chmodFolder(records::ServerControl* control, const std::string& folder, const std::string& user,
                 const std::string& group, const std::string& mode);
// The same through the run's server control.
bool chmodFolder(SiteRun& run, const std::string& folder, const std::string& user, const std::string& group,
                 const std::string& mode);

}  // namespace tolmar
