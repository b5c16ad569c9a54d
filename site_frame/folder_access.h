#pragma once

#include "site_frame/site_run.h"

#include <string>

namespace tolmar {

// Tells the server the owner, group and access mode of a folder (its mode texts: "000", "444",
// "766", "776" ...). Does nothing (false) for an empty path, a path that is not an existing folder,
// or a run without a server control.
bool chmodFolder(SiteRun& run, const std::string& folder, const std::string& user, const std::string& group,
                 const std::string& mode);

}  // namespace tolmar
