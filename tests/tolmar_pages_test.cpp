/*
 * Checks the HELP2 and SCCONF pages byte for byte against fixed text, lines joined with CRLF by
 * crlfLines. Each test gets a fresh TolmarSite whose SetUp changes three settings before any
 * command runs. Both expected pages depend on those values: NUKE shows "rs--" in the help table
 * and "root, super" on the status page, and WIPE shows no level and "Off". HELP2 is checked with
 * and without an argument. SCCONF is checked for the default caller and for callers at levels 1 to
 * 3.
 */
#include "tests/support/message_files.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsite::crlfLines;
using testsite::SiteCaller;
using testsite::TolmarSite;

// The whole HELP2 table with every level at 2, NUKE at 1 and WIPE at 7.
const std::string kHelpTable = crlfLines({
    " .--<<<  S I T E  H E L P 2  >>>---------------------------------------.",
    " | Site Command             - Description                      / Level |",
    " |-------------------------------------------------------------|-------|",
    " | SITE SCCONF              - View conf status                 | r---  |",
    " | SITE REQUEST             - Make a request                   | rsn-  |",
    " | SITE REQFILLED           - Mark a request as filled         | rsn-  |",
    " | SITE REQLOG              - Display filled request log       | rsn-  |",
    " | SITE MSG                 - Send a message                   | rsn-  |",
    " | SITE ALERT               - Make an incoming release alert   | rsn-  |",
    " | SITE NFO                 - View NFO(s) within a zip         | rsn-  |",
    " | SITE LASTON              - Show infos of last users online  | rsn-  |",
    " | SITE ZIPCHK              - Verify zip integrity             | rsn-  |",
    " | SITE ZIPLIST             - View file listing of zip         | rsn-  |",
    " | SITE SEEN                - See when a user was last on      | rsn-  |",
    " | SITE TIME                - Show local time                  | rsn-  |",
    " | SITE SEARCH              - Locate a DIR on the site         | rsn-  |",
    " | SITE INVITE              - Invite to irc channel            | rsn-  |",
    " | SITE NUKE                - Nuke a directory & credits       | rs--  |",
    " | SITE UNNUKE              - UnNuke a directory & credits     | rsn-  |",
    " | SITE NUKES               - Show Nukes                       | rsn-  |",
    " | SITE UNNUKES             - Show UnNukes                     | rsn-  |",
    " | SITE WIPENUKES           - Wipe all nuked directories       | rsn-  |",
    " | SITE WIPE                - Wipe a directory                 |       |",
    " | SITE IMDB                - Retrieve movie info from IMDb    | rsn-  |",
    " | SITE UNDUPE              - Undupe file or directory         | rsn-  |",
    " | SITE DUPE                - Search dupe database             | rsn-  |",
    " | SITE RECHECK             - Retest a file for CRC check      | rsn-  |",
    " |---------------------------------------------------------------------|",
    " | Levels: r=root s=superusers n=normal g=guest                        |",
    " `---------------------------------------------------------------------'",
    "        `-----( Type SITE HELP2 <command> for syntax help )-----'",
    "",
    "       ..[ Using Quarnel's Tolmar v1.0.315              ]..",
});

class TolmarPagesTest : public ::testing::Test {
 protected:
  // The NUKE level of 1 gives the "rs--" and "root, super" columns. The WIPE level of 7 with
  // wipeAllowed at 0 gives the blank WIPE level and its "Off" row. Changing any of these three
  // values changes both expected pages.
  void SetUp() override {
    site.setting("NUKE", "nukeUserLevel", "1");
    site.setting("WIPE", "wipeUserLevel", "7");
    site.setting("WIPE", "wipeAllowed", "0");
  }
  TolmarSite site;
};

// HELP2 must answer a level-3 caller. With an argument, it answers either with one syntax line or
// with the whole table.
TEST_F(TolmarPagesTest, HelpTable) {
  SiteCaller guest;
  guest.level = "3";  // HELP2 has no gate
  std::string table = site.siteCommand("HELP2", guest);
  EXPECT_EQ(table, kHelpTable);
  // Walks the reply one CRLF-terminated line at a time. start moves past the two-byte terminator,
  // so any text after the last CRLF is never visited.
  for (std::size_t start = 0, end; (end = table.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = table.substr(start, end - start);
    // rfind(prefix, 0) == 0 is a starts-with test. Only the box lines opening with " |", " ." or "
    // `" are checked; the hint and tagline lines below the box start with more blanks and are
    // skipped.
    bool framed = line.rfind(" |", 0) == 0 || line.rfind(" .", 0) == 0 || line.rfind(" `", 0) == 0;
    if (framed) {
      // Every box line must be exactly 72 characters, so the right border stays in one column for
      // every row.
      EXPECT_EQ(line.size(), 72u) << line;
    }
  }

  struct Case {
    const char* command;
    std::string reply;
  };
  // The command word after HELP2 is matched without regard to case, and words after it are
  // ignored. A word that names no documented command falls back to the full table, including
  // SCCONF, HELP2 itself and the empty word. The syntax lines are compared verbatim, so the two
  // blanks after "Syntax:" for NUKE and the one blank for SEEN both matter.
  const std::vector<Case> cases = {
      {"HELP2 nuke", " Syntax:  SITE NUKE <directory> <factor> <reason>: Nuke directory & credits.\r\n"},
      {"HELP2 NUKES more words", " Syntax:  SITE NUKES <num>: Show nukes from today/yesterday.\r\n"},
      {"help2 Seen", " Syntax: SITE SEEN <username>: Show last time a user logged on.\r\n"},
      {"HELP2 reqlog",
       " Syntax: SITE REQLOG [number] [string]: View request log [for last <number> of days] [only entries matching this "
       "string]\r\n"},
      {"HELP2 scconf", kHelpTable},
      {"HELP2 HELP2", kHelpTable},
      {"HELP2 foo", kHelpTable},
      {"HELP2  nuke", kHelpTable},        // the double blank leaves an empty second word
      {"HELP2 nuke%20x", kHelpTable},     // "%20" is read as a blank only in the tagline
  };
  // Every case runs as the same level-3 caller; the streamed command names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(site.siteCommand(c.command, guest), c.reply) << c.command;
}

// A caller given no level reaches the status page. Levels 1, 2 and 3 are each refused with the
// same one-line answer, which carries no CRLF.
TEST_F(TolmarPagesTest, StatusPageForRootOnly) {
  const std::string page = crlfLines({
      " .--<<<  S T A T U S  >>>---------------------------------.",
      " | Commands         / User levels                / Status |",
      " |------------------|----------------------------|--------|",
      " | SITE REQUEST     | root, super, normal        | On     |",
      " | SITE REQFILLED   | root, super, normal        | On     |",
      " | SITE REQLOG      | root, super, normal        | On     |",
      " | SITE MSG         | root, super, normal        | On     |",
      " | SITE ALERT       | root, super, normal        | On     |",
      " | SITE NFO         | root, super, normal        | On     |",
      " | SITE LASTON      | root, super, normal        | On     |",
      " | SITE ZIPCHK      | root, super, normal        | On     |",
      " | SITE ZIPLIST     | root, super, normal        | On     |",
      " | SITE SEEN        | root, super, normal        | On     |",
      " | SITE TIME        | root, super, normal        | On     |",
      " | SITE SEARCH      | root, super, normal        | On     |",
      " | SITE INVITE      | root, super, normal        | On     |",
      " | SITE NUKE        | root, super                | On     |",
      " | SITE UNNUKE      | root, super, normal        | On     |",
      " | SITE NUKES       | root, super, normal        | On     |",
      " | SITE UNNUKES     | root, super, normal        | On     |",
      " | SITE WIPENUKES   | root, super, normal        | On     |",
      " | SITE WIPE        |                            | Off    |",
      " | SITE IMDB        | root, super, normal        | On     |",
      " | SITE UNDUPE      | root, super, normal        | On     |",
      " | SITE DUPE        | root, super, normal        | On     |",
      " | SITE RECHECK     | root, super, normal        | On     |",
      " `--------------------------------------------------------'",
      "   ..[ Using Quarnel's Tolmar v1.0.315         ]..",
  });
  // No caller is passed, so the default SiteCaller is used.
  EXPECT_EQ(site.siteCommand("SCCONF"), page);
  for (const char* level : {"1", "2", "3"}) {
    SiteCaller caller;
    caller.level = level;
    EXPECT_EQ(site.siteCommand("SCCONF", caller), " You do not have access to this command.") << level;
  }
}

}  // namespace
