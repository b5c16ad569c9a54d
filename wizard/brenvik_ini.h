#pragma once

#include "wizard/value_forms.h"

#include <string>
#include <string_view>

namespace wizard {

// The keys the wizard sets in Brenvik.ini (both servers), in the order written: SITE, RAIDENFTPD,
// SCRIPT, NEWDAY, NFO, RIP, ISO, MP3, RACEMESSAGE, DB, SITEBOT. The RaidenFTPD paths only for
// RaidenFTPD; SiteNFO only when one is chosen; the SITEBOT keys after allowSiteBot only with the bot on.
IniEntries brenvikIniEntries(const ScriptSettings& settings);

// A section table entry: the folder in folder form, the section name and the pre-section flag 0.
std::string sectionTableEntry(std::string_view item);

}  // namespace wizard
