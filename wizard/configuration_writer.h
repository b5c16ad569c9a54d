#pragma once

#include "wizard/settings_model.h"

#include <string>

namespace wizard {

// Writes every configuration file of the chosen server from `settings` (the apply page's Finish):
// RaidenFTPD: raidenftpd.ini, the .ftpd file, Tolmar.ini, Brenvik.ini; G6: ftpsrv.ini, Brenvik.ini;
// then, with the sitebot on, the head of qBot.tcl. What can refuse the whole (a script folder the
// server's command line cannot carry, a file without a path, a missing bot script) is checked before
// the first write, which leaves every file as it was. Otherwise it stops at the first failing write and
// returns false, with what failed in `failure` when given; files written before that step stay written.
// Each file is replaced whole through a temporary file, so the file of the failing step keeps its old
// content. Tolmar.ini (it holds the partyline password) is made owner-only.
// `ScriptPath` is the folder of the programs without a trailing "/" (for example "/srv/site/bin");
// an empty one fails. Paths may be typed with "\", which is read as "/".
bool applyConfiguration(const ScriptSettings& settings, std::string* failure = nullptr);

}  // namespace wizard
