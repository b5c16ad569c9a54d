/*
 * Builds the HELP2 and SCCONF text pages from one table of gated commands, looking up each
 * command's level and enable switch in the site configuration by its word. HELP2 answers either
 * one command's syntax line or the whole framed level table. SCCONF is gated to root and lists
 * each command's allowed levels and its on/off switch. Both pages are assembled row by row with CR
 * LF ends, padded so the frame columns line up, and sent in one reply.
 */
#include "release_commands/site_pages.h"

#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/program_version.h"
#include "site_frame/site_helpers.h"

namespace tolmar {

namespace {

// The gated commands in the order both pages list them, with HELP2's description and syntax line.
// Their level and enable keys are the lower-case word and "UserLevel" / "Allowed".
struct PageRow {
  // Upper-case, so HELP2's upper-cased argument compares equal to it; also the key handed to the
  // level and enable lookups.
  const char* word;
  const char* description;
  // Sent whole, with a CR LF added, as the answer to "HELP2 <command>".
  const char* syntax;
};

// The row order here is the row order of both pages, so a row added here appears in both.
const PageRow kPageRows[] = {
    {"REQUEST", "Make a request", " Syntax: SITE REQUEST <request>: View/Add requests."},
    {"REQFILLED", "Mark a request as filled", " Syntax: SITE REQFILLED <#>: Mark a request as filled."},
    {"REQLOG", "Display filled request log",
     " Syntax: SITE REQLOG [number] [string]: View request log [for last <number> of days] [only entries matching this string]"},
    {"MSG", "Send a message", " Syntax: SITE MSG <username> <message>: View/send message(s)"},
    {"ALERT", "Make an incoming release alert", " Syntax: SITE ALERT <wildcard>: Make an alert"},
    {"NFO", "View NFO(s) within a zip", " Syntax: SITE NFO <zipfile> [nfofile]: Display NFO(s) from zip file."},
    {"LASTON", "Show infos of last users online", " Syntax: SITE LASTON: Display a BBS style LASTONLINE listing."},
    {"ZIPCHK", "Verify zip integrity", " Syntax: SITE ZIPCHK <filename>: Check zip integrity."},
    {"ZIPLIST", "View file listing of zip", " Syntax: SITE ZIPLIST <filename>: View contents of a zip file."},
    {"SEEN", "See when a user was last on", " Syntax: SITE SEEN <username>: Show last time a user logged on."},
    {"TIME", "Show local time", " Syntax: SITE TIME: Show current local time."},
    {"SEARCH", "Locate a DIR on the site", " Syntax: SITE SEARCH <searchstr>: Find a directory on the site."},
    {"INVITE", "Invite to irc channel", " Syntax: SITE INVITE <irc nickname>: Invite user to irc channel."},
    {"NUKE", "Nuke a directory & credits", " Syntax:  SITE NUKE <directory> <factor> <reason>: Nuke directory & credits."},
    {"UNNUKE", "UnNuke a directory & credits", " Syntax:  SITE UNNUKE <directory> <comment>: UnNuke directory & credits."},
    {"NUKES", "Show Nukes", " Syntax:  SITE NUKES <num>: Show nukes from today/yesterday."},
    {"UNNUKES", "Show UnNukes", " Syntax:  SITE UNNUKES <num>: Show UnNukes from today/yesterday."},
    {"WIPENUKES", "Wipe all nuked directories", " Syntax:  SITE WIPENUKES: Wipe all nuked directories in current dir."},
    {"WIPE", "Wipe a directory", " Syntax:  SITE WIPE <directory>: Wipe a directory."},
    {"IMDB", "Retrieve movie info from IMDb", " Syntax:  SITE IMDB [options] <title>: Retrieve movie info from IMDb."},
    {"UNDUPE", "Undupe file or directory", " Syntax:  SITE UNDUPE <file or directory>: Undupe file or directory from dupelist."},
    {"DUPE", "Search dupe database", " Syntax:  SITE DUPE [-max <num>] <searchstr>: Search dupe database."},
    {"RECHECK", "Retest a file for CRC check", " Syntax:  SITE RECHECK <file>: Retest a file for CRC check."},
};

constexpr const char* kCrLf = "\r\n";

// A command with no level set shows as level 0, which is root only ("r---").
std::int16_t levelOf(const SiteRun& run, const char* word) {
  return levelSetting(run.config, word).value_or(0);
}

// A command with no switch set shows as Off.
bool enabledOf(const SiteRun& run, const char* word) {
  return enableSetting(run.config, word).value_or(false);
}

std::string helpTable(const SiteRun& run) {
  std::string page;
  // Each call appends one CR LF-ended row, so rows come out in call order.
  auto line = [&](const std::string& text) { page += text + kCrLf; };
  line(" .--<<<  S I T E  H E L P 2  >>>---------------------------------------.");
  line(" | Site Command             - Description                      / Level |");
  line(" |-------------------------------------------------------------|-------|");
  line(" | SITE SCCONF              - View conf status                 | r---  |");
  // For example, REQUEST at level 2 gets "rsn-" in the Level column.
  for (const PageRow& row : kPageRows) {
    line(" | SITE " + padRight(row.word, 19) + " - " + padRight(row.description, 33) + "| " +
         padRight(levelFlags(levelOf(run, row.word)), 4) + "  |");
  }
  line(" |---------------------------------------------------------------------|");
  line(" | Levels: r=root s=superusers n=normal g=guest                        |");
  line(" `---------------------------------------------------------------------'");
  line("        `-----( Type SITE HELP2 <command> for syntax help )-----'");
  line("");
  // The version is padded to 20 so the closing brackets sit at a fixed column.
  line("       ..[ Using Quarnel's Tolmar v" + padRight(versionText(), 20) + " ]..");
  return page;
}

}  // namespace

std::string levelFlags(std::int16_t level) {
  static const char* const flags[] = {"r---", "rs--", "rsn-", "rsng"};
  // Any level outside 0 to 3, negative included, gives an empty cell instead of indexing past the
  // table.
  return level >= 0 && level <= 3 ? flags[level] : "";
}

std::string levelNames(std::int16_t level) {
  static const char* const names[] = {"root", "root, super", "root, super, normal", "root, super, normal, guest"};
  return level >= 0 && level <= 3 ? names[level] : "";
}

std::string onOffText(bool flag) { return flag ? "On " : "Off"; }

void siteHelp2(SiteRun& run) {
  const auto& words = run.context.commandWords;
  // With no argument, or with one that matches no row, the full table is sent instead.
  if (words.size() > 1) {
    // Upper-cased so that "help2 msg" finds the row "MSG".
    std::string asked = platform::upperCase(words[1]);
    for (const PageRow& row : kPageRows) {
      if (asked == row.word) {
        run.reply(std::string(row.syntax) + kCrLf);
        return;
      }
    }
  }
  run.reply(helpTable(run));
}

void siteScConf(SiteRun& run) {
  // Root only, and no enable switch: the page shows every switch, its own included.
  if (!levelGate(run, 0)) return;
  std::string page;
  auto line = [&](const std::string& text) { page += text + kCrLf; };
  line(" .--<<<  S T A T U S  >>>---------------------------------.");
  line(" | Commands         / User levels                / Status |");
  line(" |------------------|----------------------------|--------|");
  // For example, NUKE at level 1 with its switch on gives "root, super" and "On ".
  for (const PageRow& row : kPageRows) {
    line(" | SITE " + padRight(row.word, 11) + " | " + padRight(levelNames(levelOf(run, row.word)), 26) + " | " +
         onOffText(enabledOf(run, row.word)) + "    |");
  }
  line(" `--------------------------------------------------------'");
  // The version is padded to 15 here, narrower than HELP2's, to fit this page's frame.
  line("   ..[ Using Quarnel's Tolmar v" + padRight(versionText(), 15) + " ]..");
  run.reply(page);
}

}  // namespace tolmar
