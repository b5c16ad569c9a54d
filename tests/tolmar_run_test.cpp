#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

SiteCaller withLevel(const std::string& level) {
  SiteCaller caller;
  caller.level = level;
  return caller;
}

TEST(TolmarRun, VersionAndPlaceholderAnswerEveryUser) {
  TolmarSite site;
  for (const char* level : {"0", "3"}) {
    EXPECT_EQ(site.siteCommand("SCVER", withLevel(level)), " Quarnel's Tolmar v1.0.315\r\n") << level;
    EXPECT_EQ(site.siteCommand("scver extra words", withLevel(level)), " Quarnel's Tolmar v1.0.315\r\n") << level;
    EXPECT_EQ(site.siteCommand("PRE some.release", withLevel(level)), " Under construction.") << level;
  }
  EXPECT_EQ(site.lastRun().exitCode, 0);
  EXPECT_EQ(site.lastRun().err, "");
}

TEST(TolmarRun, GatesOfTheCommandWords) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    const char* level;
    const char* command;
    const char* reply;
  };
  const std::string noAccess = " You do not have access to this command.";
  const std::string disabled = " This command has been disable.";
  const std::vector<Case> cases = {
      {"a guest above the level", "SEEN", "seenUserLevel", "2", "3", "SEEN bob", noAccess.c_str()},
      {"a disabled command", "SEEN", "seenAllowed", "0", "0", "SEEN bob", disabled.c_str()},
      {"both refusals: only the level one", "TIME", "timeAllowed", "0", "3", "TIME", noAccess.c_str()},
      {"level 10 is above level 9", "NUKES", "nukesUserLevel", "9", "10", "NUKES", noAccess.c_str()},
      {"ALERT's own disabled text", "ALERT", "alertAllowed", "0", "0", "ALERT *foo*",
       " This command has been disable. (not yet implemented)"},
      {"SCCONF for root only", "NUKE", "nukeAllowed", "1", "1", "SCCONF", noAccess.c_str()},
      {"LASTON tests its switch first", "LASTON", "lastonAllowed", "0", "3", "LASTON", disabled.c_str()},
      {"a word in any case", "WIPE", "wipeAllowed", "0", "0", "wIpE dir", disabled.c_str()},
  };
  for (const auto& c : cases) {
    TolmarSite site;
    site.setting(c.section, c.key, c.value);
    EXPECT_EQ(site.siteCommand(c.command, withLevel(c.level)), c.reply) << c.name;
    EXPECT_EQ(site.lastRun().exitCode, 0) << c.name;
  }
}

TEST(TolmarRun, AnUnknownWordLeavesNoReply) {
  TolmarSite site;
  EXPECT_EQ(site.siteCommand("NUKEZ dir 3 bad"), "");
  EXPECT_FALSE(site.hasReply("site-NUKEZ"));
  EXPECT_EQ(site.lastRun().exitCode, 0);
}

}  // namespace
