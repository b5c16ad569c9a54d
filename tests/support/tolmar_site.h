#pragma once

#include "tests/support/site_fixture.h"

#include <string>
#include <vector>

namespace testsite {

// Who runs a SITE command, as the server's argument line names them.
struct SiteCaller {
  std::string user = "alice";
  std::string group = "Racers";
  std::string level = "0";  // 0 root, 1 super, 2 normal, 3 guest
  std::string tagline = "no tagline";
  std::string eventId = "4711";
  std::string currentDir;  // empty: the site's ftp/ folder
};

// A complete Tolmar.ini for a site at `root` (ending in "/"): every command on at level 2 (root, super
// and normal users), the server folder raiden/, sections ftp/apps and ftp/mp3 (Path1, Path2), requests
// in ftp/requests, the announce file sitebot/announce.txt.
IniSections tolmarSettings(const std::string& root);

// A temporary site with Tolmar installed: bin/Tolmar beside a complete bin/Tolmar.ini (every command
// on, level 2 = root, super and normal users), the server's raiden/ folder with Output/ and the user
// file users.txt, sections ftp/apps and ftp/mp3 (Path1, Path2), ftp/requests, sitebot/announce.txt
// as the announce file, and the database folder tolmar/ with Tolmar.mdb and dupeDB.mdb made from the
// schema. Tolmar runs with tolmar/ as its current folder, where it opens the databases and record
// files (msg.dat, request.dat, nukes.dat ...) by bare name.
class TolmarSite : public TemporarySite {
 public:
  TolmarSite();

  // The sections and keys the fixture writes, for tests that write a changed file with iniText.
  IniSections defaultSettings() const { return tolmarSettings(root()); }
  // Changes one Tolmar.ini key, keeping the others.
  void setting(const std::string& section, const std::string& key, const std::string& value) const;

  // The server's argument line: seven quoted fields joined by "|".
  std::string argumentLine(const std::string& commandText, const SiteCaller& caller = {}) const;
  // Runs Tolmar with the argument vector (the line as one argument), in tolmar/.
  ProgramRun runTolmar(const std::vector<std::string>& arguments) const;
  // Runs the SITE command and returns the text of its reply file raiden/Output/site-<WORD>.<eventId>
  // (empty when there is none). A reply file of the same name left by an earlier call is removed first.
  std::string siteCommand(const std::string& commandText, const SiteCaller& caller = {}) const;
  // What the last siteCommand wrote on stderr and its exit code.
  const ProgramRun& lastRun() const { return lastRun_; }

  // A reply file of an event ("site-SEEN", "ask-onPreCwd") and whether it exists.
  std::string reply(const std::string& replyName, const std::string& eventId = "4711") const;
  bool hasReply(const std::string& replyName, const std::string& eventId = "4711") const;

  // The databases in tolmar/.
  std::string databasePath(const std::string& name = "Tolmar.mdb") const { return path("tolmar/" + name); }
  platform::Database database(const std::string& name = "Tolmar.mdb") const { return openDatabase(databasePath(name)); }

 private:
  mutable ProgramRun lastRun_;
};

}  // namespace testsite
