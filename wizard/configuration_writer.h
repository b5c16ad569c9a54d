#pragma once

#include "wizard/settings_model.h"

#include <string>

namespace wizard {

// Writes every configuration file of the chosen server from `settings` (the apply page's Finish):
// RaidenFTPD: raidenftpd.ini, the .ftpd file, Tolmar.ini, Brenvik.ini; G6: ftpsrv.ini, Brenvik.ini;
// then, with the sitebot on, the head of qBot.tcl. All or nothing: what can refuse the whole (a script
// folder the server's command line cannot carry, a file without a path, a missing bot script) is
// checked first, then every file's new text is written in full beside it (through a link, beside the
// file it leads to; the link stays), and only when all are written do they go into place, one rename
// each. A failure before that leaves every file as it was, returns false and names the file in
// `failure` when given; a rename that fails part-way (a file changed meanwhile) names the files that
// were written and those that were not. Tolmar.ini (it holds the partyline password) is made owner-only.
// `ScriptPath` is the folder of the programs without a trailing "/" (for example "/srv/site/bin");
// an empty one fails. Paths may be typed with "\", which is read as "/".
bool applyConfiguration(const ScriptSettings& settings, std::string* failure = nullptr);

}  // namespace wizard
