#pragma once

#include "site_frame/site_run.h"

#include <cstdint>
#include <string>

namespace tolmar {

// HELP2: the framed table of every command with its description and the levels that may run it, or,
// for "HELP2 <command>", that command's syntax line. For every user, enabled or not.
void siteHelp2(SiteRun& run);
// SCCONF: the status page of every command's levels and switch, for root (level 0) only.
void siteScConf(SiteRun& run);

// "r---", "rs--", "rsn-", "rsng" for the levels 0 to 3 (root, super, normal, guest); empty otherwise.
std::string levelFlags(std::int16_t level);
// "root", "root, super", "root, super, normal", "root, super, normal, guest"; empty otherwise.
std::string levelNames(std::int16_t level);
// "On " (with its blank, so both texts are three wide) or "Off".
std::string onOffText(bool flag);

}  // namespace tolmar
