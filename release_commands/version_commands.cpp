/*
 * Answers SCVER with the program's version line and PRE with a fixed notice.
 */
#include "release_commands/version_commands.h"

#include "site_frame/program_version.h"

namespace tolmar {

void siteScVer(SiteRun& run) { run.reply(" Quarnel's Tolmar v" + versionText() + "\r\n"); }

void sitePre(SiteRun& run) { run.reply(" Under construction."); }

}  // namespace tolmar
