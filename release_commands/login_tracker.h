#pragma once

#include "site_frame/site_run.h"

#include <string>

namespace tolmar {

// LASTON: the server's login and logout events ("LASTON LOGIN", "LASTON LOGOUT") keep the user's one
// row of table laston; a logout also drops the user's read messages from msg.dat. SITE LASTON lists
// the ten latest logins.
void siteLaston(SiteRun& run);

// Rewrites the message store without the user's read records (the user's TRASH, as MSG finds it:
// state "0" and the recipient field equal to the name, letter case counting): every other line trimmed of blanks and ended by CR LF, in the old order. The
// store is streamed under its lock into a new file renamed into place, whatever its size, so a store
// grown past the record bound shrinks again. False when it is missing or could not be rewritten.
bool dropReadMessages(const std::string& storeFile, const std::string& userName);

}  // namespace tolmar
