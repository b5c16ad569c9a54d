/*
 * Builds and drives a temporary site for Brenvik. BrenvikSite's constructor installs the program,
 * its folders, the sample Brenvik.ini with @SITE@ replaced by the site root, the users file and a
 * new Tolmar.mdb, while installBrenvikBeside adds a smaller set to an existing site. The free
 * helpers write an upload and run Brenvik on a raiden argument line, store or read a file's owner
 * in the server's per-file record, and read users' credits. checkInThisProcess runs Brenvik's Main
 * inside the test process, with services the caller may replace.
 */
#include "tests/support/brenvik_site.h"

#include "platform/archive_tester.h"
#include "platform/database.h"
#include "platform/ini_store.h"
#include "platform/message_sink.h"
#include "platform/text_helpers.h"
#include "race/race_engine.h"
#include "records/server_control.h"
#include "records/server_user_file.h"
#include "upload_check/run_frame.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsite {

BrenvikSite::BrenvikSite() {
  installProgram("Brenvik");
  for (const char* folder : {"script", "check", "ftp/apps", "ftp/iso", "ftp/mp3", "raiden/Output", "tolmar", "sitebot"}) {
    makeFolder(folder);
  }
  writeSampleIni(*this, "bin/Brenvik.ini", platform::replaceAll(exampleFile("Brenvik.ini.in"), "@SITE@", root()));
  write("raiden/users.txt", exampleFile("users.txt"));
  write("script/demosite.nfo_", exampleFile("demosite.nfo_"));
  // A failed database creation throws, so no test runs on a site without the dupe database.
  if (!platform::createDatabase(path("tolmar/Tolmar.mdb"))) throw std::runtime_error("cannot make Tolmar.mdb");
}

void installBrenvikBeside(const TemporarySite& site) {
  site.installProgram("Brenvik");
  // Unlike the constructor, this makes a work folder and installs no users file or Tolmar
  // database, and it writes the ini with site.write instead of writeSampleIni.
  for (const char* folder : {"script", "check", "ftp/iso", "work"}) site.makeFolder(folder);
  site.write("bin/Brenvik.ini", platform::replaceAll(exampleFile("Brenvik.ini.in"), "@SITE@", site.root()));
  site.write("script/demosite.nfo_", exampleFile("demosite.nfo_"));
}

void BrenvikSite::addDupeFileRow(const std::string& fileName, const std::string& owner) const {
  platform::Database database = openDatabase(path("tolmar/Tolmar.mdb"));
  // Only name and owner are bound as parameters; group, date and dirID are fixed, so every added
  // row is a Racers file in directory 0.
  if (!database.execute("INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) "
                        "VALUES (?, ?, 'Racers', '2026-12-14 10:00:00', 0)",
                        {fileName, owner})) {
    throw std::runtime_error("cannot add a dupe row");
  }
}

std::vector<std::string> BrenvikSite::dupeFileNames() const {
  std::vector<std::string> names;
  auto rows = openDatabase(path("tolmar/Tolmar.mdb")).query("SELECT fileName FROM dupelistfile ORDER BY fileID");
  if (!rows) throw std::runtime_error("cannot read the dupe rows");
  // A NULL fileName reads as an empty string, so the list keeps one entry per row.
  for (const auto& row : *rows) names.push_back(row.at(0).value_or(""));
  return names;
}

// Records alice/Racers as the uploader, passing good so the entry gets status 1.
void BrenvikSite::markGood(const std::string& relative) const { recordUploader(*this, relative, "alice", "Racers", true); }

void BrenvikSite::setting(const std::string& section, const std::string& key, const std::string& value) const {
  platform::IniStore ini;
  ini.load(path("bin/Brenvik.ini"));
  // A false return from write becomes an exception, so a test never goes on with the old setting.
  if (!ini.write(section, key, value)) throw std::runtime_error("cannot write Brenvik.ini");
}

ProgramRun BrenvikSite::upload(const std::string& relative, const std::string& eventId, const std::string& user,
                               const std::string& group, const std::string& ratio) const {
  return run("Brenvik", {raidenLine(path(relative), user, group, eventId, ratio)});
}

std::string BrenvikSite::credits(const std::string& user) const {
  std::istringstream lines(read("raiden/users.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    // rfind from position 0 tests only a prefix with the colon included, so "al" does not match a
    // line for "alice".
    if (line.rfind(user + ":", 0) != 0) continue;
    std::istringstream fields(line);
    std::string field;
    for (int index = 0; std::getline(fields, field, ':'); ++index) {
      // Colon-separated fields are counted from 0, so this is the sixteenth. A line with fewer
      // fields is passed over and later lines are still searched; no match gives an empty string.
      if (index == 15) return field;
    }
  }
  return {};
}

void checkUpload(const TemporarySite& site, const std::string& relative, const std::string& bytes,
                 const std::string& user, const std::string& group, const std::string& eventId) {
  // The file holds all its bytes before Brenvik starts on its path; the run's result is discarded.
  site.write(relative, bytes);
  site.run("Brenvik", {raidenLine(site.path(relative), user, group, eventId)});
}

void recordUploader(const TemporarySite& site, const std::string& relative, const std::string& owner,
                    const std::string& group, bool good) {
  records::AclFileServerControl::Entry entry;
  entry.owner = owner;
  entry.group = group;
  // Mode 766 is set on every entry; status is set only when good is true, and otherwise keeps the
  // Entry default.
  entry.mode = "766";
  if (good) entry.status = "1";
  if (!records::AclFileServerControl::storeEntry(site.path(relative), entry)) throw std::runtime_error("no server record");
}

std::string recordOwner(const TemporarySite& site, const std::string& relative) {
  auto entry = records::AclFileServerControl::entryOf(site.path(relative));
  // A record that cannot be read gives "(unreadable)", so a comparison fails on a plain value
  // instead of throwing.
  return entry ? entry->owner + "/" + entry->group : "(unreadable)";
}

std::string userCredits(const TemporarySite& site, const std::string& user) {
  auto userLines = records::readUserLines(site.path("raiden/users.txt"));
  auto line = userLines ? records::findUserLine(*userLines, user) : std::nullopt;
  // A users file that cannot be read and a user who is not found both give "(none)".
  return line ? records::userField(*line, records::kUserCreditsField) : "(none)";
}

std::string checkInThisProcess(const TemporarySite& site, const std::string& argumentLine,
                               records::ServerControl* serverControl, platform::ArchiveTester* archiveTester) {
  platform::CollectingMessageSink messages;
  records::AclFileServerControl record;
  record.gatherChanges();
  platform::ZipArchiveTester zipTester;
  race::RaceEngine race;
  brenvik::Services services;
  services.messages = &messages;
  // Services the caller passes replace the defaults. The local record, zip tester and race live
  // only for this call.
  services.serverControl = serverControl ? serverControl : &record;
  services.archiveTester = archiveTester ? archiveTester : &zipTester;
  services.race = &race;
  services.programFolder = site.path("bin/");
  services.programPath = site.path("bin/Brenvik");
  // Main writes its reply to stdout; the sink's messages are returned here, one per line.
  brenvik::Main(argumentLine, services, stdout);
  std::string said;
  for (const auto& message : messages.messages) said += message + "\n";
  return said;
}

void makeZip(const std::string& archive, const std::vector<std::string>& files) {
  std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
  // -q silences zip and -j drops the files' folders, so the archive holds bare names; the
  // archive's own folder is made first.
  std::vector<std::string> argv{"zip", "-q", "-j", archive};
  argv.insert(argv.end(), files.begin(), files.end());
  if (runTool(argv) != 0) throw std::runtime_error("zip failed for " + archive);
}

}  // namespace testsite
