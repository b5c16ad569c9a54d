/*
 * Builds and drives a temporary Tolmar site for tests. The constructor works in a fixed order: it
 * lays out the folders, writes Tolmar.ini from tolmarSettings, copies the example user file, then
 * creates both databases. Tests change single keys through setting. siteCommand turns a command
 * text into the server's argument line, runs the program in tolmar/ and reads back the reply file
 * named from the command's first word and the caller's event id. The last run's result sits in a
 * mutable member, so the const command methods can still record it.
 */
#include "tests/support/tolmar_site.h"

#include "platform/database.h"
#include "platform/ini_store.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace testsite {

namespace {

// The commands with the standard enable and level pair.
const char* const kStandardSections[] = {"REQFILLED", "REQLOG", "MSG",  "ALERT",     "NFO",  "LASTON", "ZIPCHK",
                                         "ZIPLIST",   "SEEN",   "TIME", "SEARCH",    "NUKE", "UNNUKE", "NUKES",
                                         "UNNUKES",   "WIPENUKES", "WIPE", "IMDB",   "UNDUPE", "DUPE", "RECHECK"};

}  // namespace

TolmarSite::TolmarSite() {
  installProgram("Tolmar");
  // raiden/Output must exist for the reply files that siteCommand reads, and tolmar/ must exist
  // for the databases made below.
  for (const char* folder : {"raiden/Output", "tolmar", "ftp/apps", "ftp/mp3", "ftp/requests", "sitebot", "tools"}) {
    makeFolder(folder);
  }
  // The file is written from the same sections that defaultSettings returns, so a test that edits
  // those sections starts from exactly what is on disk.
  write("bin/Tolmar.ini", iniText(defaultSettings()));
  write("raiden/users.txt", exampleFile("users.txt"));
  // A database that cannot be made throws from the constructor, so the fixture fails before any
  // test body runs.
  for (const char* database : {"Tolmar.mdb", "dupeDB.mdb"}) {
    if (!platform::createDatabase(databasePath(database))) throw std::runtime_error(std::string("cannot make ") + database);
  }
}

// `root` is joined to each relative path with no separator, so it must end in "/"; root "/tmp/s/"
// gives raidenPath "/tmp/s/raiden/".
IniSections tolmarSettings(const std::string& root) {
  auto path = [&](const std::string& relative) { return root + relative; };
  IniSections sections = {
      {"TOLMAR",
       {{"raidenPath", path("raiden/")},
        {"userFileName", path("raiden/users.txt")},
        {"externalExePath", path("tools/")},
        {"stealthUsers", "ghost"},
        {"debug", "0"}}},
      {"REQUEST",
       {{"requestAllowed", "1"},
        {"requestMakeDir", "1"},
        {"requestAnnounce", "1"},
        {"requestPath", path("ftp/requests")},
        {"requestMax", "10"},
        {"requestUserLevel", "2"}}},
      {"EGGDROP",
       {{"siteName", "DEMO"},
        {"eggdropHost", "127.0.0.1"},
        {"eggdropPort", "3333"},
        {"eggdropLogin", "tolmar"},
        {"eggdropPasswd", "secret"},
        {"inviteChannel", "demo"}}},
      {"INVITE", {{"inviteAllowed", "1"}, {"inviteAnnounce", "1"}, {"inviteUserLevel", "2"}}},
  };
  // Each standard command gets a section of its own with lowercased keys; for example, ZIPCHK
  // becomes zipchkAllowed=1 and zipchkUserLevel=2.
  for (const char* section : kStandardSections) {
    std::string lower = section;
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sections.push_back({section, {{lower + "Allowed", "1"}, {lower + "UserLevel", "2"}}});
  }
  // Appends the keys to the first section of that name, or else adds the section at the end. So
  // NUKE keeps its Allowed and UserLevel keys first, while PATHS and TOLMARNEWDIR become new
  // sections. Repeated keys are not checked for.
  auto add = [&](const std::string& section, std::vector<std::pair<std::string, std::string>> keys) {
    for (auto& entry : sections) {
      if (entry.first == section) {
        entry.second.insert(entry.second.end(), keys.begin(), keys.end());
        return;
      }
    }
    sections.push_back({section, std::move(keys)});
  };
  add("NUKE", {{"maxNukeFactor", "10"}, {"emptyDirNukeBytes", "1048576"}, {"nukeAnnounce", "1"},
               {"nukeExtendGroupList", ""}, {"nukeExtendUserList", ""}});
  add("UNNUKE", {{"unnukeAnnounce", "1"}});
  add("NUKES", {{"nukesClearUserLevel", "0"}});
  add("UNNUKES", {{"unnukesClearUserLevel", "0"}});
  add("WIPENUKES", {{"wipenukesCRCFiles", "1"}});
  add("WIPE", {{"wipeCRCFiles", "1"}, {"protectedSubDirs", "apps,mp3"}});
  add("UNDUPE", {{"undupeExtendGroupList", ""}, {"undupeExtendUserList", ""}, {"publicUndupeUserLevel", "0"}});
  add("DUPE", {{"dupeMax", "50"}, {"dupeDefault", "10"}});
  add("RECHECK", {{"recheckAfterComplete", "0"}, {"BrenvikPath", path("bin/")}});
  add("PATHS", {{"nbPaths", "2"},
                {"Path1", path("ftp/apps") + "|/apps|APPS|3|1|0"},
                {"Path2", path("ftp/mp3") + "|/mp3|MP3|3|1|0"}});
  add("IMDB", {{"imdbHost", "127.0.0.1"}});
  add("TOLMARNEWDIR", {{"allowSiteBot", "1"}, {"FullName", "\"Demo Site\""}, {"announceFile", path("sitebot/announce.txt")}});
  return sections;
}

// Reloads the file on each call, so successive calls build on one another; a failed write throws.
void TolmarSite::setting(const std::string& section, const std::string& key, const std::string& value) const {
  platform::IniStore ini;
  ini.load(path("bin/Tolmar.ini"));
  if (!ini.write(section, key, value)) throw std::runtime_error("cannot write Tolmar.ini");
}

std::string TolmarSite::argumentLine(const std::string& commandText, const SiteCaller& caller) const {
  // An empty currentDir becomes root + "ftp", with no trailing "/".
  std::string folder = caller.currentDir.empty() ? path("ftp") : caller.currentDir;
  return serverLine({caller.user, caller.group, caller.level, caller.tagline, caller.eventId, folder, commandText});
}

ProgramRun TolmarSite::runTolmar(const std::vector<std::string>& arguments) const {
  return run("Tolmar", arguments, "tolmar");
}

std::string TolmarSite::siteCommand(const std::string& commandText, const SiteCaller& caller) const {
  // With no space, find gives npos and the whole text is taken. The word is uppercased, so "invite
  // bob" reads site-INVITE.<eventId>.
  std::string word = commandText.substr(0, commandText.find(' '));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string replyName = "site-" + word;
  // The old reply is removed so that a run which writes none is not mistaken for one, by reading a
  // file left by an earlier call.
  std::filesystem::remove(path("raiden/Output/" + replyName + "." + caller.eventId));
  // Kept before the reply is read, so lastRun describes this command even when no reply file
  // exists.
  lastRun_ = runTolmar({argumentLine(commandText, caller)});
  return reply(replyName, caller.eventId);
}

std::string TolmarSite::reply(const std::string& replyName, const std::string& eventId) const {
  return read("raiden/Output/" + replyName + "." + eventId);
}

bool TolmarSite::hasReply(const std::string& replyName, const std::string& eventId) const {
  return exists("raiden/Output/" + replyName + "." + eventId);
}

}  // namespace testsite
