#pragma once

#include "site_frame/site_run.h"

#include <string>

namespace tolmar {

// LASTON: the server's login and logout events ("LASTON LOGIN", "LASTON LOGOUT") keep the user's one
// row of table laston; a logout also drops the user's read messages from msg.dat. SITE LASTON lists
// the ten latest logins.
void siteLaston(SiteRun& run);

// msg.dat without the user's read records (those holding "|0|" & user & "|", letter case counting):
// every line trimmed of blanks and ended by CR LF, in the old order.
std::string withoutReadMessages(const std::string& store, const std::string& userName);

}  // namespace tolmar
