/*
 * Binds every command word to its handler and starts the program with the production services.
 * runTolmar builds the message sink on stderr, the ACL-file server control and the zip archive
 * tester as locals, and fills a Services record with their addresses and the program location. It
 * then hands that record, stdout and the command table to Main. Because the services are stack
 * objects, nothing Main receives stays valid after runTolmar returns.
 */
#include "release_commands/command_table.h"

#include "platform/archive_tester.h"
#include "platform/message_sink.h"
#include "records/server_control.h"
#include "release_commands/alert_commands.h"
#include "release_commands/directory_search.h"
#include "release_commands/dupe_commands.h"
#include "release_commands/imdb_lookup.h"
#include "release_commands/invite.h"
#include "release_commands/login_tracker.h"
#include "release_commands/nfo_viewer.h"
#include "release_commands/nuke.h"
#include "release_commands/nuke_log.h"
#include "release_commands/recheck_launcher.h"
#include "release_commands/request_board.h"
#include "release_commands/seen_time.h"
#include "release_commands/site_messages.h"
#include "release_commands/site_pages.h"
#include "release_commands/unnuke.h"
#include "release_commands/version_commands.h"
#include "release_commands/wipes.h"
#include "release_commands/zip_commands.h"
#include "site_frame/site_main.h"

#include <cstdio>

namespace tolmar {

namespace {

// The array has internal linkage and static storage, so the span that commandTable returns stays
// valid for the whole run; adding a command means adding its word and handler here.
const CommandEntry kCommands[] = {
    {"SCVER", siteScVer},         {"SCCONF", siteScConf},   {"REQUEST", siteRequest}, {"REQFILLED", siteReqFilled},
    {"REQLOG", siteReqLog},       {"MSG", siteMsg},         {"ALERT", siteAlert},     {"NFO", siteNfo},
    {"LASTON", siteLaston},       {"ZIPCHK", siteZipChk},   {"ZIPLIST", siteZipList}, {"SEEN", siteSeen},
    {"TIME", siteTime},           {"SEARCH", siteSearch},   {"HELP2", siteHelp2},     {"INVITE", siteInvite},
    {"NUKE", siteNuke},           {"UNNUKE", siteUnnuke},   {"NUKES", siteNukes},     {"UNNUKES", siteUnnukes},
    {"WIPENUKES", siteWipeNukes}, {"WIPE", siteWipe},       {"IMDB", siteImdb},       {"UNDUPE", siteUndupe},
    {"DUPE", siteDupe},           {"RECHECK", siteRecheck}, {"PRE", sitePre},
};

}  // namespace

// The array converts to a span covering every entry, without copying it.
std::span<const CommandEntry> commandTable() { return kCommands; }

int runTolmar(const std::string& argumentLine, const std::string& programFolder, const std::string& programPath) {
  // Messages go to stderr so they never mix with the reply text that Main writes to stdout.
  platform::StderrMessageSink messages;
  // Tolmar's record changes (a release renamed in its section, a marker locked) also take the copies
  // killed writers left of the records they change.
  records::AclFileServerControl serverControl(platform::LeftCopies::kSwept);
  platform::ZipArchiveTester archiveTester;
  // Services holds non-owning pointers to the locals above; they are valid only until this
  // function returns.
  Services services;
  services.messages = &messages;
  services.serverControl = &serverControl;
  services.archiveTester = &archiveTester;
  services.programFolder = programFolder;
  services.programPath = programPath;
  // Main's result is passed back unchanged as the program's result.
  return Main(argumentLine, services, stdout, commandTable());
}

}  // namespace tolmar
